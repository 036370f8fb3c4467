"""Opens workbooks with openpyxl the way a link mapper would (read-only, external links kept),
one after the other in one process: the comparison point of bench/run.sh.

Usage: openpyxl_open.py PATH...   (a folder stands for every .xlsx file below it)
"""
import os
import sys

import openpyxl


def workbooks(path):
    if not os.path.isdir(path):
        return [path]
    return [os.path.join(folder, name) for folder, _, names in os.walk(path)
            for name in names if name.endswith(".xlsx")]


def main():
    files = links = 0
    for argument in sys.argv[1:]:
        for path in workbooks(argument):
            book = openpyxl.load_workbook(path, read_only=True, keep_links=True)
            links += len(book._external_links)
            book.close()
            files += 1
    print(f"files={files} links={links}")


if __name__ == "__main__":
    main()
