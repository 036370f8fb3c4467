# Sourced by the test scripts that run Node.js: `npm_packages FOLDER` installs the npm packages
# pinned by FOLDER's package-lock.json when they are missing or older than the lock file, and
# leaves the shell in FOLDER. Exits 77 (a skip for CTest) when Node.js or npm is not installed.
npm_packages() {
  if ! command -v node > /dev/null || ! command -v npm > /dev/null; then
    echo "SKIP: node and npm are not installed"
    exit 77
  fi
  cd "$1"
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
}
