#!/usr/bin/env python3
"""Writes a small sample share of linked .xlsx workbooks into the folder given (default
examples/share): a cycle, a file shared by two workbooks, a link to a missing file, a folder
name with a space, and a workbook in a sub-folder linked by a relative path."""
import os
import sys
import zipfile

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>"""

ROOT_RELS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>"""

SHEET = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>"""

REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def workbook_xml(link_count):
    refs = "".join(f'<externalReference r:id="rId{10 + n}"/>' for n in range(1, link_count + 1))
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            f'xmlns:r="{REL_NS}"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>'
            + (f"<externalReferences>{refs}</externalReferences>" if refs else "")
            + "</workbook>")


def workbook_rels(link_count):
    rels = [f'<Relationship Id="rId1" Type="{REL_NS}/worksheet" Target="worksheets/sheet1.xml"/>']
    rels += [f'<Relationship Id="rId{10 + n}" Type="{REL_NS}/externalLink" '
             f'Target="externalLinks/externalLink{n}.xml"/>' for n in range(1, link_count + 1)]
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + "".join(rels) + "</Relationships>")


def link_rels(target):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL_NS}/externalLinkPath" Target="{target}" '
            'TargetMode="External"/></Relationships>')


def write_workbook(path, targets):
    """A minimal workbook whose external links name `targets` (URI references)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        package.writestr("[Content_Types].xml", CONTENT_TYPES)
        package.writestr("_rels/.rels", ROOT_RELS)
        package.writestr("xl/workbook.xml", workbook_xml(len(targets)))
        package.writestr("xl/_rels/workbook.xml.rels", workbook_rels(len(targets)))
        package.writestr("xl/worksheets/sheet1.xml", SHEET)
        for n, target in enumerate(targets, start=1):
            package.writestr(f"xl/externalLinks/externalLink{n}.xml",
                             '<?xml version="1.0" encoding="UTF-8"?><externalLink '
                             'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"/>')
            package.writestr(f"xl/externalLinks/_rels/externalLink{n}.xml.rels", link_rels(target))


def main():
    share = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "share")
    books = {
        "Budget.xlsx": ["Sales.xlsx", "Rates/Exchange%20Rates.xlsx"],
        "Sales.xlsx": ["Rates/Exchange%20Rates.xlsx", "Budget.xlsx", "Archive/Sales%202019.xlsx"],
        "Rates/Exchange Rates.xlsx": [],
        "Forecast.xlsx": ["Budget.xlsx", "Missing.xlsx"],
        "Notes.xlsx": [],
    }
    for name, targets in books.items():
        write_workbook(os.path.join(share, name), targets)


if __name__ == "__main__":
    main()
