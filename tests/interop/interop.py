#!/usr/bin/env python3
"""Interop tier: workbooks made by real spreadsheet software, mapped by the real program.

LibreOffice (headless) converts flat OpenDocument spreadsheets whose formulas refer to cells of
other workbook files into .xlsx (relative link targets, and absolute file URIs with the profile
setting that turns relative saving off) and into .xls. The tier then checks:
  - that LibreOffice really wrote the links (externalLink parts, SupBook records) and what it
    wrote as targets;
  - that independent readers accept the files: openpyxl the .xlsx ones, xlrd the .xls ones;
  - the trees the program builds: `Direct` links to the right files (a sibling, a sub-folder, a
    parent folder, a folder with a space, non-ASCII names, a name with "&"), `Broken` for a
    missing target, `Cyclic` for a cycle; one tree from the top workbook, and a recursive walk
    of the whole share;
  - with --windows, the same under Wine with the Windows build;
  - the link report (--report) of the .xlsx share, opened by LibreOffice (converted to .xlsx)
    and read back by openpyxl: the same cells as the CSV file holds, non-ASCII paths included;
  - the cells of a legacy workbook with numbers, strings, booleans and formulas, written by
    LibreOffice and rewritten by Gnumeric's ssconvert (where installed): the values the
    library reads (tests/interop/xls_cells.cpp, built beside the program) agree with xlrd's,
    and its formula texts are the expected ones.

Usage: interop.py <quorvine> [--windows <quorvine.exe>] [--keep]
Prints one line per check and closes with "interop: N passed, N failed"; exits 1 on a failure.
"""

import argparse
import csv
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
from urllib.parse import quote, unquote

# The share: each workbook (path without extension) and the workbooks its formulas refer to.
# "Missing" is referred to but never made.
SHARE = {
    "Top": ["Sibling", "sub/Child", "My Folder/Spaced", "Données/Élève", "R&D", "Missing",
            "CycleA"],
    "Sibling": [],
    "sub/Child": ["Parent"],  # "../Parent": a parent folder
    "Parent": [],
    "My Folder/Spaced": [],
    "Données/Élève": [],
    "R&D": [],
    "CycleA": ["CycleB"],
    "CycleB": ["CycleA"],
}

# The tree of Top, as (type, workbook, children); children are None where the JSON has no refs.
EXPECTED_TOP = ("Direct", "Top", [
    ("Direct", "Sibling", []),
    ("Direct", "sub/Child", [("Direct", "Parent", [])]),
    ("Direct", "My Folder/Spaced", []),
    ("Direct", "Données/Élève", []),
    ("Direct", "R&D", []),
    ("Broken", "Missing", None),
    ("Direct", "CycleA", [("Direct", "CycleB", [("Cyclic", "CycleA", None)])]),
])

# name: (extension, LibreOffice filter, link targets saved as absolute file URIs)
FLAVOURS = {
    "xlsx": ("xlsx", "xlsx", False),
    "xlsx-absolute": ("xlsx", "xlsx", True),
    "xls": ("xls", "xls:MS Excel 97", False),
}

# The legacy workbook of the cells check: two sheets of values and formulas, each cell a value
# type and its value, or a formula (OpenFormula) with the type and value of its result.
CELLS = {
    "Numbers": [
        [("float", "1.5"), ("float", "42"), ("float", "-3.25e10"), ("=[.A1]*2", "float", "3")],
        [("string", "hello"), ("string", "Données ü 中文"), ("boolean", "true"),
         ("=SUM([.A1:.B1])", "float", "43.5")],
        [("float", "0.1"), ('=IF([.A1]>1;"big";"small")', "string", "big"),
         ("=1/0", "float", "0"), ('=[$Text.A1]&"x"', "string", "ax")],
        [("=ROUND(-[.A1];1)+NA()", "float", "0"), ("float", "100000"), ("boolean", "false")],
    ],
    "Text": [[("string", "a")]],
}


def cells_tables():
    """CELLS as table elements of a flat OpenDocument spreadsheet."""
    from xml.sax.saxutils import escape, quoteattr
    value_attribute = {"float": "office:value", "boolean": "office:boolean-value",
                       "string": "office:string-value"}
    tables = []
    for name, rows in CELLS.items():
        xml_rows = []
        for row in rows:
            cells = []
            for cell in row:
                formula = ""
                if len(cell) == 3:
                    formula = f" table:formula={quoteattr('of:' + cell[0])}"
                    cell = cell[1:]
                kind, value = cell
                cells.append(f"<table:table-cell{formula} office:value-type=\"{kind}\" "
                             f"{value_attribute[kind]}={quoteattr(value)}>"
                             f"<text:p>{escape(value)}</text:p></table:table-cell>")
            xml_rows.append("<table:table-row>" + "".join(cells) + "</table:table-row>")
        tables.append(f"<table:table table:name={quoteattr(name)}>" + "".join(xml_rows)
                      + "</table:table>")
    return "".join(tables)


# The formula texts the library renders for CELLS, by sheet and (row, column).
EXPECTED_FORMULAS = {
    "Numbers": {
        (0, 3): "A1*2",
        (1, 3): "SUM($A$1:$B$1)",
        (2, 1): 'IF(A1>1,"big","small")',
        (2, 2): "1/0",
        (2, 3): 'Text!$A$1&"x"',
        (3, 0): "ROUND(-A1,1)+NA()",
    },
    "Text": {},
}

RELATIONSHIPS_NS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, ok, what, detail=""):
        if ok:
            self.passed += 1
            print(f"ok: {what}")
        else:
            self.failed += 1
            print(f"FAIL: {what}")
            if detail:
                print("    " + str(detail).replace("\n", "\n    "))
        return ok

    def equal(self, got, want, what):
        return self.check(got == want, what, f"got:  {got!r}\nwant: {want!r}")


# --- LibreOffice -----------------------------------------------------------------------------

def libreoffice_version():
    """Major.minor of the installed LibreOffice ("7.4"), or None."""
    out = subprocess.run(["soffice", "--version"], capture_output=True, text=True, timeout=60)
    found = re.search(r"(\d+)\.(\d+)\.", out.stdout)
    return f"{found.group(1)}.{found.group(2)}" if found else None


def make_profile(folder, absolute_urls, version):
    """A private LibreOffice user profile, so that runs never share state with a user's own
    instance (nor with each other), and work where HOME is not writable or is root's."""
    items = []
    if version:
        # Without the last-run version on record LibreOffice takes every start for a first
        # start after an upgrade and runs its graphics self-tests, about ten seconds each time.
        items.append('<item oor:path="/org.openoffice.Setup/Product"><prop '
                     'oor:name="ooSetupLastVersion" oor:op="fuse"><value>'
                     f"{version}</value></prop></item>")
    if absolute_urls:
        # Tools > Options > Load/Save > General: "Save URLs relative to file system" off.
        items.append('<item oor:path="/org.openoffice.Office.Common/Save/URL"><prop '
                     'oor:name="FileSystem" oor:op="fuse"><value>false</value></prop></item>')
    user = os.path.join(folder, "user")
    os.makedirs(user)
    with open(os.path.join(user, "registrymodifications.xcu"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<oor:items '
                'xmlns:oor="http://openoffice.org/2001/registry" '
                'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                + "\n".join(items) + "\n</oor:items>\n")
    return "file://" + quote(folder)


def fods_text(link_urls):
    """A flat OpenDocument spreadsheet: one sheet, one row per link, each cell a formula that
    adds 1 to cell A1 of Sheet1 of the linked file (cached value 1)."""
    from xml.sax.saxutils import quoteattr
    rows = []
    for url in link_urls:
        formula = f"of:=['{url}'#$Sheet1.A1]+1"
        rows.append(f"<table:table-row><table:table-cell table:formula={quoteattr(formula)} "
                    'office:value-type="float" office:value="1"><text:p>1</text:p>'
                    "</table:table-cell></table:table-row>")
    if not rows:
        rows.append('<table:table-row><table:table-cell office:value-type="float" '
                    'office:value="7"><text:p>7</text:p></table:table-cell></table:table-row>')
    return fods_tables('<table:table table:name="Sheet1">' + "".join(rows) + "</table:table>")


def fods_tables(tables):
    """A flat OpenDocument spreadsheet around the given table elements."""
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet>' + tables
            + "</office:spreadsheet></office:body></office:document>\n")


def run_bounded(command, timeout, **kwargs):
    """Runs a command in its own process group and ends that group if it outlives `timeout`."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, start_new_session=True, **kwargs)
    try:
        out, _ = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        return 124, out
    return process.returncode, out


def convert(sources, outdir, lo_filter, profile_url, env):
    os.makedirs(outdir, exist_ok=True)
    command = ["soffice", f"-env:UserInstallation={profile_url}", "--headless", "--norestore",
               "--nolockcheck", "--convert-to", lo_filter, "--outdir", outdir, *sources]
    return run_bounded(command, 180, env=env)


def build_share(work, flavour, profiles, env, checks):
    """Writes the .fods sources of one flavour and converts them next to each other in the share
    folder, one LibreOffice run per output folder (its relative targets are computed from
    there). Returns the share folder."""
    ext, lo_filter, absolute = FLAVOURS[flavour]
    share = os.path.join(work, flavour, "share")
    sources = os.path.join(work, flavour, "fods")
    by_folder = {}
    for name, links in SHARE.items():
        urls = ["file://" + quote(os.path.join(share, f"{link}.{ext}")) for link in links]
        source = os.path.join(sources, name + ".fods")
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "w", encoding="utf-8") as f:
            f.write(fods_text(urls))
        by_folder.setdefault(os.path.dirname(name), []).append(source)
    for folder, files in sorted(by_folder.items()):
        status, out = convert(files, os.path.join(share, folder), lo_filter,
                              profiles[absolute], env)
        made = all(os.path.isfile(os.path.join(share, folder,
                                               os.path.basename(f)[:-5] + "." + ext))
                   for f in files)
        checks.check(status == 0 and made,
                     f"{flavour}: LibreOffice converts {len(files)} file(s) in '{folder or '.'}'",
                     f"status {status}\n{out}")
    return share


# --- What LibreOffice wrote, read by us and by independent readers ----------------------------

def xlsx_targets(path):
    """The external-link targets of an .xlsx file, from its parts: (externalReference count,
    the Target of every relationship of externalLink1..n)."""
    with zipfile.ZipFile(path) as package:
        workbook = ET.fromstring(package.read("xl/workbook.xml"))
        count = sum(1 for e in workbook.iter() if e.tag.rsplit("}", 1)[-1] == "externalReference")
        targets = []
        for n in range(1, count + 1):
            rels = ET.fromstring(package.read(f"xl/externalLinks/_rels/externalLink{n}.xml.rels"))
            targets += [r.get("Target", "") for r in rels.iter(RELATIONSHIPS_NS + "Relationship")]
            package.getinfo(f"xl/externalLinks/externalLink{n}.xml")
    return count, targets


def check_xlsx_files(share, flavour, checks, seen_targets):
    absolute = FLAVOURS[flavour][2]
    try:
        import openpyxl
    except ImportError:
        openpyxl = None
        print("note: openpyxl is not installed (Debian package python3-openpyxl); skipped")
    for name, links in SHARE.items():
        path = os.path.join(share, name + ".xlsx")
        try:
            count, targets = xlsx_targets(path)
        except (KeyError, zipfile.BadZipFile, ET.ParseError) as error:
            checks.check(False, f"{flavour}: {name}.xlsx holds its externalLink parts", error)
            continue
        folder = os.path.dirname(os.path.join(share, name))
        if absolute:
            want = ["file://" + os.path.join(share, link + ".xlsx") for link in links]
        else:
            want = [os.path.relpath(os.path.join(share, link + ".xlsx"), folder) for link in links]
        checks.equal((count, [unquote(t) for t in targets]), (len(links), want),
                     f"{flavour}: {name}.xlsx has {len(links)} externalLink part(s) with the "
                     "expected targets (URI-decoded)")
        seen_targets.update(targets)
        if openpyxl:
            try:
                book = openpyxl.load_workbook(path, read_only=True, keep_links=True)
                theirs = [link.file_link.Target for link in book._external_links]
                sheets = book.sheetnames
                book.close()
            except Exception as error:  # any failure to read is the finding
                checks.check(False, f"{flavour}: openpyxl opens {name}.xlsx", repr(error))
                continue
            checks.equal((sheets, theirs), (["Sheet1"], targets),
                         f"{flavour}: openpyxl opens {name}.xlsx and reads the same links")


def check_xls_files(share, checks):
    try:
        import xlrd
        import xlrd.book
    except ImportError:
        print("note: xlrd is not installed (Debian package python3-xlrd); skipped")
        return
    for name, links in SHARE.items():
        path = os.path.join(share, name + ".xls")
        try:
            book = xlrd.open_workbook(path)
            cell = book.sheet_by_index(0).cell(0, 0)
            # LibreOffice recalculates on export: a formula over a file it did not load caches
            # the error #N/A, which reads as an error cell; a leaf keeps its number.
            value = cell.value if cell.ctype == xlrd.XL_CELL_NUMBER else cell.ctype
            # SupBook kinds as xlrd sorts them; LibreOffice writes no sheet names into the
            # records of linked files, so xlrd files those under DDE/OLE rather than external.
            kinds = list(getattr(book, "_supbook_types", []))
            linked = sum(1 for k in kinds
                         if k in (xlrd.book.SUPBOOK_EXTERNAL, xlrd.book.SUPBOOK_DDEOLE))
        except Exception as error:  # any failure to read is the finding
            checks.check(False, f"xls: xlrd opens {name}.xls", repr(error))
            continue
        checks.equal((book.sheet_names(), value, linked),
                     (["Sheet1"], xlrd.XL_CELL_ERROR if links else 7.0, len(links)),
                     f"xls: xlrd opens {name}.xls (sheet, cell A1, {len(links)} SupBook)")


# --- Cells of a legacy workbook, the library's against xlrd's --------------------------------

def xlrd_cells(path, skip):
    """Every non-empty cell xlrd reads, as {(sheet, row, column): [kind, value]}, leaving out
    the positions in `skip` (formula cells, whose cached values the library does not keep)."""
    import xlrd
    kinds = {xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_TEXT: "string",
             xlrd.XL_CELL_BOOLEAN: "bool", xlrd.XL_CELL_ERROR: "error"}
    cells = {}
    book = xlrd.open_workbook(path)
    for sheet in book.sheets():
        for row in range(sheet.nrows):
            for column in range(sheet.ncols):
                cell = sheet.cell(row, column)
                key = (sheet.name, row, column)
                if cell.ctype not in kinds or key in skip:
                    continue
                value = cell.value
                if cell.ctype == xlrd.XL_CELL_BOOLEAN:
                    value = bool(value)
                elif cell.ctype == xlrd.XL_CELL_ERROR:
                    value = xlrd.error_text_from_code[value]
                cells[key] = [kinds[cell.ctype], value]
    return cells


def check_xls_cells(work, program, profile, env, checks):
    try:
        import xlrd  # noqa: F401
    except ImportError:
        print("note: xlrd is not installed (Debian package python3-xlrd); cells not compared")
        return
    reader = os.path.join(os.path.dirname(program), "xls_cells")
    folder = os.path.join(work, "cells")
    os.makedirs(folder)
    source = os.path.join(folder, "cells.fods")
    with open(source, "w", encoding="utf-8") as f:
        f.write(fods_tables(cells_tables()))
    status, out = convert([source], folder, "xls:MS Excel 97", profile, env)
    files = {"LibreOffice": os.path.join(folder, "cells.xls")}
    if not checks.check(status == 0 and os.path.isfile(files["LibreOffice"]),
                        "cells: LibreOffice writes cells.xls", f"status {status}\n{out}"):
        return
    if shutil.which("ssconvert"):
        files["Gnumeric"] = os.path.join(folder, "gnumeric.xls")
        status, out = run_bounded(["ssconvert", "-T", "Gnumeric_Excel:excel_biff8",
                                   files["LibreOffice"], files["Gnumeric"]], 180, env=env)
        if not checks.check(status == 0 and os.path.isfile(files["Gnumeric"]),
                            "cells: ssconvert rewrites cells.xls", f"status {status}\n{out}"):
            del files["Gnumeric"]
    else:
        print("note: ssconvert is not installed (Debian package gnumeric); skipped")
    for writer, path in files.items():
        status, out = run_bounded([reader, path], 120, env=env)
        try:
            document = json.loads(out)
        except ValueError:
            checks.check(False, f"cells: the library reads the {writer} file", out)
            continue
        ours, formulas = {}, {}
        for sheet in document["sheets"]:
            formulas[sheet["name"]] = {(r, c): text for r, c, text in sheet["formulas"]}
            for r, c, kind, value in sheet["values"]:
                ours[(sheet["name"], r, c)] = [kind, value]
        skip = {(name, r, c) for name, texts in formulas.items() for (r, c) in texts}
        checks.equal(ours, xlrd_cells(path, skip),
                     f"cells: {writer}'s .xls, the library's values agree with xlrd's")
        checks.equal(formulas, EXPECTED_FORMULAS, f"cells: {writer}'s .xls, formula texts")


# --- The program's trees ---------------------------------------------------------------------

class Platform:
    """How to run one build of the program and how its paths map back to share names."""

    def __init__(self, name, command, to_native, from_native):
        self.name = name
        self.command = command
        self.to_native = to_native
        self.from_native = from_native

    def run(self, args, out_path, env):
        status, text = run_bounded([*self.command, "-o", self.to_native(out_path),
                                    *[self.to_native(a) if a.startswith("/") else a
                                      for a in args]], 600, env=env)
        try:
            with open(out_path, encoding="utf-8") as f:
                return status, text, json.load(f)
        except (OSError, ValueError) as error:
            return status, f"{text}\n{error}", None


def linux_platform(program):
    return Platform("linux", [program], lambda p: p, lambda p: p)


def windows_platform(program):
    def to_native(path):
        return "Z:" + path.replace("/", "\\")

    def from_native(path):
        # Wine maps the Linux root to drive Z:.
        if path.startswith("\\\\?\\"):
            path = path[4:]
        if len(path) >= 2 and path[1] == ":" and path[0] in "Zz":
            return path[2:].replace("\\", "/")
        return path

    wine = shutil.which("wine") or "wine"
    return Platform("windows", [wine, program], to_native, from_native)


def share_name(path, share, ext, exact, platform):
    """The share name ("sub/Child") of a path the program wrote, or the path itself (marked)
    when it is not that. `exact`: the path must be a canonical one, character for character."""
    linux = platform.from_native(path)
    normal = os.path.normpath(linux)
    mixed = platform.name == "windows" and "/" in path
    if exact and (normal != linux or mixed):
        return f"<not canonical: {path}>"
    if not normal.startswith(share + "/") or not normal.endswith("." + ext):
        return f"<outside the share: {path}>"
    return normal[len(share) + 1:-len(ext) - 1]


def tree_shape(node, share, ext, platform):
    kind = node.get("type")
    name = share_name(node.get("path", ""), share, ext, kind != "Broken", platform)
    if kind != "Direct":
        return (kind, name, None)
    return (kind, name, [tree_shape(child, share, ext, platform) for child in node["refs"]])


def walk_kinds(roots, share, ext, platform):
    """Every (type, share name) pair of a document, with its number of occurrences."""
    counts = {}
    stack = list(roots)
    while stack:
        node = stack.pop()
        kind = node.get("type")
        key = (kind, share_name(node.get("path", ""), share, ext, kind != "Broken", platform))
        counts[key] = counts.get(key, 0) + 1
        stack.extend(node.get("refs", []) if kind == "Direct" else [])
    return counts


def check_trees(platform, flavour, share, work, env, checks):
    ext, _, absolute = FLAVOURS[flavour]
    out = os.path.join(work, f"{platform.name}-{flavour}.json")
    where = f"{platform.name} {flavour}"
    top = os.path.join(share, "Top." + ext)

    status, text, document = platform.run([top], out, env)
    if not checks.check(status == 0 and document is not None,
                        f"{where}: the program maps Top.{ext}", f"status {status}\n{text}"):
        return
    shape = tree_shape(document[0], share, ext, platform) if len(document) == 1 else document
    if platform.name == "windows" and absolute:
        # A file URI of a POSIX path ("file:///" and the path without its leading "/") names no
        # Windows drive. Read as a path relative to the workbook's folder (the scheme and the
        # first "/" dropped) every link is Broken; read as a path from the root of the
        # workbook's drive (Z: here) the tree is the full one. Either is sound; a Direct link
        # anywhere else is not.
        broken = [c for c in document[0]["refs"] if c["type"] == "Broken"]
        all_broken = len(broken) == len(SHARE["Top"])
        checks.check(all_broken or shape == EXPECTED_TOP,
                     f"{where}: file URIs of POSIX paths give all Broken links or the full tree",
                     json.dumps(document))
        if all_broken:
            print(f"note: {where}: all links Broken, e.g. {broken[0]['path']}")
        elif shape == EXPECTED_TOP:
            print(f"note: {where}: links resolved from the root of drive Z:")
        return
    checks.equal(shape, EXPECTED_TOP, f"{where}: the tree of Top.{ext}")

    status, text, document = platform.run(["-r", share], out, env)
    if not checks.check(status == 0 and document is not None,
                        f"{where}: the program maps the share recursively",
                        f"status {status}\n{text}"):
        return
    counts = walk_kinds(document, share, ext, platform)
    direct = {name: n for (kind, name), n in counts.items() if kind == "Direct"}
    broken = sorted(name for (kind, name) in counts if kind == "Broken")
    others = sorted(k for k in counts if k[0] not in ("Direct", "Broken", "Cyclic"))
    checks.equal((direct, broken, others), ({name: 1 for name in SHARE}, ["Missing"], []),
                 f"{where}: a recursive walk reaches every workbook once as Direct, "
                 "and only Missing is Broken")


# --- The link report, as a spreadsheet program opens it ----------------------------------------

def report_rows_as_libreoffice_reads_them(report, outdir, profile_url, env):
    """The cells of the CSV file as LibreOffice opens it as UTF-8 text separated by commas
    (what its import dialog offers; it does not take the byte order mark as a sign of the
    encoding, and drops it), converted to .xlsx and read back by openpyxl; or an error text."""
    import openpyxl
    os.makedirs(outdir, exist_ok=True)
    status, out = run_bounded(["soffice", f"-env:UserInstallation={profile_url}", "--headless",
                               "--norestore", "--nolockcheck", "--infilter=CSV:44,34,76,1",
                               "--convert-to", "xlsx", "--outdir", outdir, report], 180, env=env)
    converted = os.path.join(outdir, os.path.basename(report)[:-4] + ".xlsx")
    if status != 0 or not os.path.isfile(converted):
        return f"status {status}\n{out}"
    book = openpyxl.load_workbook(converted, read_only=True)
    rows = [["" if cell is None else str(cell) for cell in row]
            for row in book.worksheets[0].iter_rows(values_only=True)]
    book.close()
    width = max(len(row) for row in rows)
    return [row + [""] * (width - len(row)) for row in rows]


def check_report(program, share, work, profile_url, env, checks):
    """The link report of Top.xlsx: one row per link of its tree, the same cells in LibreOffice."""
    try:
        import openpyxl  # noqa: F401
    except ImportError:
        print("note: openpyxl is not installed (Debian package python3-openpyxl); report skipped")
        return
    folder = os.path.join(work, "report")
    os.makedirs(folder)
    report = os.path.join(folder, "links.csv")
    status, out = run_bounded([program, "-o", os.path.join(folder, "links.json"), "--report",
                               report, os.path.join(share, "Top.xlsx")], 600, env=env)
    if not checks.check(status == 0 and os.path.isfile(report),
                        "report: the program writes the link report of Top.xlsx",
                        f"status {status}\n{out}"):
        return
    with open(report, "rb") as f:
        raw = f.read()
    checks.check(raw.startswith(b"\xef\xbb\xbfLinking workbook,") and raw.endswith(b"\r\n"),
                 "report: a UTF-8 byte order mark, the header, CRLF line ends", raw[:80])
    with open(report, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    statuses = sorted(row[3] for row in rows[1:])
    # Top's 7 links, Child's link to Parent, and the cycle's two links.
    checks.equal(statuses, ["Broken"] + ["Cyclic"] + ["Direct"] * 8,
                 "report: one row per link of the tree, with its status")
    checks.check(any("\u00c9l\u00e8ve" in cell for row in rows for cell in row),
                 "report: non-ASCII paths are written as they are", rows)
    cells = report_rows_as_libreoffice_reads_them(
        report, os.path.join(folder, "converted"), profile_url, env)
    checks.equal(cells, rows, "report: LibreOffice reads the same cells as the CSV file holds")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the quorvine program (Linux build)")
    parser.add_argument("--windows", help="quorvine.exe of the Windows build, run under Wine")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    checks = Checks()
    work = os.path.realpath(tempfile.mkdtemp(prefix="quorvine-interop-"))
    env = dict(os.environ)
    env["HOME"] = os.path.join(work, "home")  # LibreOffice and Wine write below HOME
    os.makedirs(env["HOME"])
    env.setdefault("WINEDEBUG", "-all")
    if "WINEPREFIX" not in os.environ and args.windows:
        env["WINEPREFIX"] = os.path.join(os.path.expanduser("~"), ".wine")
    try:
        version = libreoffice_version()
        profiles = {absolute: make_profile(os.path.join(work, f"profile-{absolute}"), absolute,
                                           version)
                    for absolute in (False, True)}
        platforms = [linux_platform(os.path.realpath(args.program))]
        if args.windows:
            platforms.append(windows_platform(os.path.realpath(args.windows)))
        seen_targets = set()
        for flavour, (ext, _, _) in FLAVOURS.items():
            share = build_share(work, flavour, profiles, env, checks)
            if ext == "xlsx":
                check_xlsx_files(share, flavour, checks, seen_targets)
            else:
                check_xls_files(share, checks)
            for platform in platforms:
                check_trees(platform, flavour, share, work, env, checks)
            if flavour == "xlsx":
                check_report(os.path.realpath(args.program), share, work, profiles[False], env,
                             checks)
        print("note: .xlsx targets LibreOffice wrote: " + ", ".join(sorted(seen_targets)))
        check_xls_cells(work, os.path.realpath(args.program), profiles[False], env, checks)
    finally:
        if args.keep or checks.failed:
            print(f"note: work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"interop: {checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
