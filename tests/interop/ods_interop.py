#!/usr/bin/env python3
"""Interop tier for OpenDocument spreadsheets: .ods files written by real software, read by
the library and mapped by the real program.

A flat OpenDocument source with text, numbers, booleans, dates, formulas, repeated cells and
rows, a merged cell, several tables and named ranges becomes an .ods written by LibreOffice
(headless), and that one an .ods written by Gnumeric (ssconvert), where it is installed. For
each, the tier checks:
  - that the library opens it, with the expected table names and named ranges (ods_values
    prints what the library reads);
  - that every table's values agree with LibreOffice's own CSV export of the same file
    (exported with the cells' values rather than their formatted text);
  - that the program maps an .xlsx workbook written by LibreOffice whose formulas refer to the
    .ods files as a tree with one Direct leaf per .ods, and opens an .ods whose name has no
    extension after the other readers have failed.

Usage: ods_interop.py <quorvine> <ods_values> [--keep]
Prints one line per check and closes with "interop ods: N passed, N failed"; exits 1 on a
failure.
"""

import argparse
import csv
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from urllib.parse import quote
from xml.sax.saxutils import escape, quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interop import Checks, convert, libreoffice_version, make_profile, run_bounded  # noqa: E402

NAMESPACES = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "of": "urn:oasis:names:tc:opendocument:xmlns:of:1.2",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
}

# The tables of the source, in order, and the names it defines.
TABLES = ["Values", "Offset", "Empty"]
NAMES = {"Prices": "$Values.$B$2:.$B$4", "Corner": "$Offset.$D$4"}

# LibreOffice's CSV filter: comma, double quote, UTF-8, from row 1, no column types, language
# default, quote text cells off, detect special numbers, values rather than formatted text
# ("save cell contents as shown" off), formulas off, no BOM, every sheet to its own file.
CSV_FILTER = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"


def cell(value=None, kind=None, formula=None, text=None, repeat=1, span=None):
    attributes = []
    if formula:
        attributes.append(f"table:formula={quoteattr(formula)}")
    if kind == "float":
        attributes.append(f'office:value-type="float" office:value="{value!r}"')
    elif kind == "bool":
        attributes.append(f'table:style-name="truth" office:value-type="boolean" '
                          f'office:boolean-value="{"true" if value else "false"}"')
    elif kind == "date":
        attributes.append(f'table:style-name="iso" office:value-type="date" '
                          f'office:date-value="{value}"')
    elif kind == "string":
        attributes.append('office:value-type="string"')
    if repeat != 1:
        attributes.append(f'table:number-columns-repeated="{repeat}"')
    if span:
        attributes.append(f'table:number-columns-spanned="{span}" table:number-rows-spanned="1"')
    shown = text if text is not None else ("" if value is None else str(value))
    paragraphs = "".join(f"<text:p>{escape(p)}</text:p>" for p in shown.split("\n")) if shown else ""
    return f"<table:table-cell {' '.join(attributes)}>{paragraphs}</table:table-cell>"


def row(*cells, repeat=1):
    attribute = f' table:number-rows-repeated="{repeat}"' if repeat != 1 else ""
    return f"<table:table-row{attribute}>{''.join(cells)}</table:table-row>"


def source_text():
    """The flat OpenDocument source."""
    values = [
        row(*(cell(t, "string") for t in ["Name", "Amount", "Flag", "Date", "Twice"])),
        row(cell("Alpha & Co", "string"), cell(1.5, "float"), cell(True, "bool", text="TRUE"),
            cell("2024-02-29", "date"), cell(3.0, "float", formula="of:=[.B2]*2")),
        row(cell("Beta <b>", "string"), cell(-2000.0, "float"),
            cell(False, "bool", text="FALSE"), cell("1999-12-31", "date"),
            cell(-4000.0, "float", formula="of:=[.B3]*2")),
        row(cell("Line one\nLine two", "string"), cell(0.1, "float"), cell(), cell(),
            cell(-1998.4, "float", formula="of:=SUM([.B2:.B4])")),
        row(cell(7.0, "float", repeat=3), repeat=3),
        row(cell()),
        row(cell("Merged", "string", span=2), "<table:covered-table-cell/>",
            cell("after", "string")),
        row(cell("Ünïcödé €", "string"), cell(1e-7, "float"), cell(123456789.125, "float")),
    ]
    offset = [row(cell()), row(cell(), cell("x", "string")), row(cell()),
              row(cell(repeat=3), cell(42.0, "float"))]
    tables = {"Values": values, "Offset": offset, "Empty": [row(cell())]}
    named = "".join(
        f"<table:named-range table:name={quoteattr(name)} table:base-cell-address=\"$Values.$A$1\" "
        f"table:cell-range-address={quoteattr(address)}/>" for name, address in NAMES.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
            + " ".join(f'xmlns:{p}="{u}"' for p, u in NAMESPACES.items())
            + ' office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:automatic-styles><number:date-style style:name="isodate">'
            '<number:year number:style="long"/><number:text>-</number:text>'
            '<number:month number:style="long"/><number:text>-</number:text>'
            '<number:day number:style="long"/></number:date-style>'
            '<style:style style:name="iso" style:family="table-cell" '
            'style:data-style-name="isodate"/>'
            '<number:boolean-style style:name="yesno"><number:boolean/></number:boolean-style>'
            '<style:style style:name="truth" style:family="table-cell" '
            'style:data-style-name="yesno"/></office:automatic-styles>'
            "<office:body><office:spreadsheet>"
            + "".join(f"<table:table table:name={quoteattr(name)}>{''.join(rows)}</table:table>"
                      for name, rows in tables.items())
            + f"<table:named-expressions>{named}</table:named-expressions>"
            + "</office:spreadsheet></office:body></office:document>\n")


def linking_source(targets):
    """A flat OpenDocument source whose formulas refer to cell B2 of table Values of each
    target file (cached value 1)."""
    rows = "".join(
        row(cell(1.0, "float", formula=f"of:=['{'file://' + quote(t)}'#$Values.B2]+1"))
        for t in targets)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
            + " ".join(f'xmlns:{p}="{u}"' for p, u in NAMESPACES.items())
            + ' office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            '<office:body><office:spreadsheet><table:table table:name="Sheet1">'
            + rows + "</table:table></office:spreadsheet></office:body></office:document>\n")


# --- Comparing the library's values with LibreOffice's CSV ------------------------------------

def trimmed(grid):
    """A grid of texts without its trailing empty cells and rows."""
    rows = [list(r) for r in grid]
    for r in rows:
        while r and r[-1] == "":
            r.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def library_grid(table):
    """The library's block of a table as a grid of cells from A1: (kind, value), ("empty", "")
    before the block's start."""
    if "error" in table:
        return None
    start_row, start_column = table["start"]
    grid = [[] for _ in range(start_row)]
    for r in table["rows"]:
        grid.append([("empty", "")] * start_column + [tuple(c) for c in r])
    return grid


ISO_MIDNIGHT = re.compile(r"^(\d{4}-\d\d-\d\d)T00:00:00$")


def agrees(ours, theirs):
    """Whether a cell the library read agrees with LibreOffice's CSV text of it."""
    kind, value = ours
    if kind == "empty":
        return theirs == ""
    if kind == "bool":
        return theirs.upper() in (("1", "TRUE") if value else ("0", "FALSE"))
    if kind == "float":
        try:
            return math.isclose(float(theirs), value, rel_tol=1e-12, abs_tol=0.0)
        except ValueError:
            return False
    found = ISO_MIDNIGHT.match(value)  # a date-value written with its time of day
    return theirs == value or (found is not None and theirs == found.group(1))


def compare_table(ours, theirs):
    """The first disagreement of two grids as text, or None."""
    ours_text = trimmed([[("" if c[0] == "empty" else c) for c in r] for r in ours])
    theirs = trimmed(theirs)
    if len(ours_text) != len(theirs):
        return f"{len(ours_text)} rows read, {len(theirs)} exported"
    for r, (a, b) in enumerate(zip(ours_text, theirs)):
        if len(a) != len(b):
            return f"row {r + 1}: {len(a)} cells read, {len(b)} exported: {a!r} / {b!r}"
        for c, (x, y) in enumerate(zip(a, b)):
            if not agrees(("empty", "") if x == "" else x, y):
                return f"row {r + 1}, column {c + 1}: read {x!r}, exported {y!r}"
    return None


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def check_file(label, path, values, work, profile, env, checks):
    """The library reads `path` as LibreOffice exports it."""
    got = values.get(path, {})
    if not checks.check("error" not in got, f"{label}: the library opens it", got.get("error")):
        return
    checks.equal(got["sheets"], TABLES, f"{label}: the table names in order")
    names = dict(got["names"])
    checks.check(all(name in names and address.split(".$")[-1].replace("$", "")
                     in names[name].replace("$", "") for name, address in NAMES.items()),
                 f"{label}: the named ranges", repr(got["names"]))
    csv_dir = os.path.join(work, "csv", label)
    status, out = convert([path], csv_dir, CSV_FILTER, profile, env)
    stem = os.path.splitext(os.path.basename(path))[0]
    for table in TABLES:
        exported = os.path.join(csv_dir, f"{stem}-{table}.csv")
        if not checks.check(status == 0 and os.path.isfile(exported),
                            f"{label}: LibreOffice exports table {table} as CSV",
                            f"status {status}\n{out}"):
            continue
        grid = library_grid(got["tables"][table])
        problem = "the block is refused" if grid is None else compare_table(grid,
                                                                            read_csv(exported))
        checks.check(problem is None, f"{label}: table {table} agrees with the CSV export",
                     problem)


# --- The program --------------------------------------------------------------------------------

def run_program(program, arguments, env):
    result = subprocess.run([program, *arguments], capture_output=True, text=True, timeout=120,
                            env=env)
    return result.returncode, result.stdout, result.stderr


def check_program(program, share, ods_files, profile, env, checks):
    status, out = convert([os.path.join(share, "fods", "Top.fods")], share, "xlsx", profile, env)
    top = os.path.join(share, "Top.xlsx")
    if not checks.check(status == 0 and os.path.isfile(top),
                        "LibreOffice writes Top.xlsx linking to the .ods files",
                        f"status {status}\n{out}"):
        return
    status, out, err = run_program(program, [top], env)
    try:
        document = json.loads(out)
        shape = [(r["type"], os.path.basename(r["path"]), r.get("refs")) for r in
                 document[0]["refs"]]
    except (ValueError, KeyError, IndexError):
        shape = out + err
    checks.equal((status, shape),
                 (0, [("Direct", os.path.basename(f), []) for f in ods_files]),
                 "the program maps Top.xlsx with a Direct leaf per .ods")

    bare = os.path.join(share, "no_extension")
    shutil.copyfile(ods_files[0], bare)
    status, out, err = run_program(program, [bare], env)
    checks.check(status == 0 and out.startswith('[{"type":"Direct"') and '"refs":[]' in out,
                 "the program opens an .ods without extension", out + err)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the quorvine program")
    parser.add_argument("ods_values", help="the tool that prints what the library reads")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    checks = Checks()
    work = os.path.realpath(tempfile.mkdtemp(prefix="quorvine-interop-ods-"))
    env = dict(os.environ)
    env["HOME"] = os.path.join(work, "home")  # LibreOffice and Gnumeric write below HOME
    os.makedirs(env["HOME"])
    try:
        profile = make_profile(os.path.join(work, "profile"), False, libreoffice_version())
        share = os.path.join(work, "share")
        os.makedirs(os.path.join(share, "fods"))
        source = os.path.join(share, "fods", "Book.fods")
        with open(source, "w", encoding="utf-8") as f:
            f.write(source_text())
        status, out = convert([source], share, "ods", profile, env)
        libreoffice_ods = os.path.join(share, "Book.ods")
        checks.check(status == 0 and os.path.isfile(libreoffice_ods),
                     "LibreOffice writes Book.ods", f"status {status}\n{out}")
        files = [("LibreOffice", libreoffice_ods)]
        if shutil.which("ssconvert"):
            gnumeric_ods = os.path.join(share, "Gnumeric.ods")
            status, out = run_bounded(["ssconvert", libreoffice_ods, gnumeric_ods], 180, env=env)
            checks.check(status == 0 and os.path.isfile(gnumeric_ods),
                         "Gnumeric's ssconvert writes Gnumeric.ods", f"status {status}\n{out}")
            files.append(("Gnumeric", gnumeric_ods))
        else:
            print("note: ssconvert is not installed (Debian package gnumeric); skipped")
        files = [(label, path) for label, path in files if os.path.isfile(path)]

        result = subprocess.run([args.ods_values, *(path for _, path in files)],
                                capture_output=True, text=True, timeout=120)
        values = json.loads(result.stdout) if result.returncode == 0 else {}
        for label, path in files:
            check_file(label, path, values, work, profile, env, checks)

        with open(os.path.join(share, "fods", "Top.fods"), "w", encoding="utf-8") as f:
            f.write(linking_source([path for _, path in files]))
        check_program(args.program, share, [path for _, path in files], profile, env, checks)
    finally:
        if args.keep or checks.failed:
            print(f"note: work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)
    print(f"interop ods: {checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
