// The platform layer on Windows: wide-character APIs, UTF-8 everywhere else.
#include <aclapi.h>
#include <shellapi.h>
#include <windows.h>

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/long_path.h"
#include "platform/platform.h"
#include "workbook_reader/text.h"

namespace quorvine::platform {
namespace {

using workbook_reader::utf16_to_utf8;

std::wstring wide(const std::string& text) {
  const std::u16string units = workbook_reader::utf8_to_utf16(text);
  return std::wstring(units.begin(), units.end());
}

// Paths with unpaired surrogates have no UTF-8 form; they come back with U+FFFD in their place.
std::string narrow(const wchar_t* text, std::size_t length) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Opens a file or directory (backup semantics) without reading its data.
std::expected<Handle, IoError> open_for_metadata(const std::string& path) {
  HANDLE handle = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(IoError::last_os_error());
  return Handle(handle);
}

// Opens a file for reading its data and its owner, as a workbook is read; nothing when the
// system refuses (a directory cannot be opened so).
std::optional<Handle> open_for_reading(const std::string& path) {
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  return Handle(handle);
}

// The handle through which canonical_file read a file, kept for the file_facts call that the
// link tree makes next for a file it has not met, so that each new workbook is opened once (on
// a network share every open is a round trip). At most one is kept; the next canonical_file
// replaces it.
struct KeptHandle {
  std::string canonical_path;
  Handle handle;
};
KeptHandle& kept_handle() {
  static KeptHandle kept;
  return kept;
}

// The account name of an owner SID, looked up once per SID.
std::expected<std::string, IoError> account_name(PSID sid) {
  static std::unordered_map<std::string, std::string> known;
  const auto* sid_bytes = static_cast<const char*>(sid);
  std::string key(sid_bytes, GetLengthSid(sid));
  if (auto it = known.find(key); it != known.end()) return it->second;

  DWORD name_length = 0, domain_length = 0;
  SID_NAME_USE use{};
  LookupAccountSidA(nullptr, sid, nullptr, &name_length, nullptr, &domain_length, &use);
  std::string name(name_length, '\0'), domain(domain_length, '\0');
  if (!LookupAccountSidA(nullptr, sid, name.data(), &name_length, domain.data(), &domain_length,
                         &use)) {
    const DWORD code = GetLastError();
    if (code == ERROR_NONE_MAPPED) return std::unexpected(IoError::NoAccount{});
    return std::unexpected(IoError::AccountLookup{code});
  }
  name.resize(std::min<std::size_t>(name.find('\0'), name.size()));
  return known.emplace(std::move(key), workbook_reader::utf8_lossy(name)).first->second;
}

bool write_handle(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

// A FILETIME counts 100-nanosecond steps since 1601-01-01 UTC.
UtcDateTime from_file_time(FILETIME time) {
  const std::uint64_t ticks = (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  return UtcDateTime{static_cast<std::int64_t>(ticks / 10000000) - kSeconds1601To1970,
                     static_cast<std::uint32_t>(ticks % 10000000) * 100};
}

// The canonical path of the file open as `handle`: its final path name, in the plain
// drive-letter form where that can express it.
std::expected<std::string, IoError> final_path(HANDLE handle) {
  std::wstring buffer(MAX_PATH, L'\0');
  // The first call may find the buffer short and tell the length needed; a rename in between
  // can only need one more round.
  for (int round = 0; round < 3; ++round) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::unexpected(IoError::last_os_error());
    if (length < buffer.size()) return strip_long_path_prefix(narrow(buffer.data(), length));
    buffer.resize(length);
  }
  return std::unexpected(IoError::from_os(ERROR_INSUFFICIENT_BUFFER));
}

// The account that owns the file open as `handle`.
std::expected<std::string, IoError> file_owner(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD status = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                       nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return std::unexpected(IoError::SecurityInfo{status});
  auto name = account_name(owner);
  LocalFree(descriptor);
  return name;
}

// Whether the listing's name for an entry of the canonical folder `folder` gives the entry's
// canonical path as it stands: the final path name keeps every component's stored letter case,
// as the listing does. Not so for a reparse point (a link, which canonicalisation resolves), a
// name with an unpaired surrogate (it has no UTF-8 form), or a name that would turn a plain
// drive path into its long-path form.
bool listed_name_is_canonical(const std::string& folder, const WIN32_FIND_DATAW& entry,
                              const std::string& name) {
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
  if (wide(name) != entry.cFileName) return false;
  return folder.starts_with(R"(\\?\)") || is_plain_component(name);
}

// A folder the walk has opened, with the folders above it: each is open without delete
// sharing, so none of them can be renamed or replaced while the walk lists them or their
// folders wait to be listed.
struct OpenFolder {
  Handle handle;
  std::shared_ptr<OpenFolder> parent;
};

// Opens the folder at `path` for the walk, below the open folder `parent`, never through a
// reparse point: a symbolic link or junction put in a listed folder's place is opened as
// itself and refused, as is anything that is no longer a folder.
std::shared_ptr<OpenFolder> open_walk_folder(const std::string& path,
                                             std::shared_ptr<OpenFolder> parent) {
  HANDLE handle = CreateFileW(wide(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  Handle owned(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return nullptr;
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return nullptr;
  return std::make_shared<OpenFolder>(OpenFolder{std::move(owned), std::move(parent)});
}

}  // namespace

std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(narrow(arguments[i], wcslen(arguments[i])));
  LocalFree(arguments);
  return result;
}

std::expected<std::string, IoError> canonicalize(const std::string& path) {
  auto handle = open_for_metadata(path);
  if (!handle) return std::unexpected(handle.error());
  return final_path(handle->get());
}

std::expected<CanonicalFile, IoError> canonical_file(const std::string& path) {
  kept_handle() = {};
  auto readable = open_for_reading(path);
  auto handle = readable ? std::move(*readable) : open_for_metadata(path);
  if (!handle) return std::unexpected(handle.error());
  auto canonical = final_path(handle->get());
  if (!canonical) return std::unexpected(canonical.error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle->get(), &info))
    return std::unexpected(IoError::last_os_error());
  if (readable) kept_handle() = {*canonical, std::move(*handle)};
  return CanonicalFile{std::move(*canonical),
                       FileId{info.dwVolumeSerialNumber,
                              (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow}};
}

std::expected<FileKind, IoError> file_kind(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(IoError::last_os_error());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory : FileKind::Regular;
}

std::expected<FileFacts, IoError> file_facts(const std::string& path) {
  // Opened for reading like a workbook, so the one handle gives the times and the owner; the
  // handle canonical_file kept for this path is that handle already.
  KeptHandle& kept = kept_handle();
  std::optional<Handle> handle;
  if (kept.handle && kept.canonical_path == path) handle = std::move(kept.handle);
  kept = {};
  if (!handle) handle = open_for_reading(path);
  if (!handle) {
    // A file that cannot be opened so (a directory cannot): its metadata, when readable, come
    // first, as they would for a file that opens.
    const IoError open_error = IoError::last_os_error();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
      return std::unexpected(IoError::last_os_error());
    return std::unexpected(open_error);
  }
  HANDLE raw = handle->get();
  if (GetFileType(raw) != FILE_TYPE_DISK)
    return std::unexpected(IoError::from_os(ERROR_ACCESS_DENIED));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(raw, &info)) return std::unexpected(IoError::last_os_error());
  auto owner = file_owner(raw);
  if (!owner) return std::unexpected(owner.error());
  const std::uint64_t size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
  const auto source = workbook_reader::borrowed_file_source(raw, size);
  return FileFacts{from_file_time(info.ftLastWriteTime), std::move(*owner),
                   workbook_reader::read_small(*source).value_or(std::nullopt)};
}

void walk_directory(const std::string& root, int max_depth,
                    const std::function<void(const WalkEntry& entry)>& visit) {
  // The root is canonical, and so is every entry the listing spells canonically below a
  // canonical folder: those are not opened again to learn their canonical paths (on a network
  // share every open is a round trip).
  visit(WalkEntry{root, true});
  struct Folder {
    std::shared_ptr<OpenFolder> parent;
    std::string path;
    int depth;
    bool canonical;
  };
  std::vector<Folder> pending{{nullptr, root, 0, true}};
  while (!pending.empty()) {
    Folder folder = std::move(pending.back());
    pending.pop_back();
    // Listed by path once opened: the folder and those above it are held in place meanwhile.
    auto opened = open_walk_folder(folder.path, std::move(folder.parent));
    if (!opened) continue;  // unreadable or no longer a folder: skipped without a message
    const std::string prefix = folder.path.ends_with('\\') ? folder.path : folder.path + '\\';
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(wide(prefix + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) continue;  // unreadable: skipped without a message
    do {
      const std::wstring_view wide_name = entry.cFileName;
      if (wide_name == L"." || wide_name == L"..") continue;
      const std::string name = narrow(wide_name.data(), wide_name.size());
      WalkEntry found{prefix + name,
                      folder.canonical && listed_name_is_canonical(folder.path, entry, name)};
      visit(found);
      // Symbolic links and junctions are reparse points: reported, never followed.
      const bool folder_entry = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      if (folder_entry && folder.depth + 1 < max_depth)
        pending.push_back({opened, std::move(found.path), folder.depth + 1, found.canonical});
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
}

std::expected<OutputFile, IoError> OutputFile::create(const std::string& path) {
  HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(IoError::last_os_error());
  return OutputFile(reinterpret_cast<std::intptr_t>(handle), true);
}

OutputFile OutputFile::standard_output() {
  return OutputFile(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)), false);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : handle_(other.handle_), owned_(std::exchange(other.owned_, false)) {}

OutputFile::~OutputFile() {
  if (owned_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<void, IoError> OutputFile::write_all(std::string_view bytes) {
  if (!write_handle(reinterpret_cast<HANDLE>(handle_), bytes))
    return std::unexpected(IoError::last_os_error());
  return {};
}

void write_stdout(std::string_view text) { write_handle(GetStdHandle(STD_OUTPUT_HANDLE), text); }
void write_stderr(std::string_view text) { write_handle(GetStdHandle(STD_ERROR_HANDLE), text); }
bool stderr_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace quorvine::platform
