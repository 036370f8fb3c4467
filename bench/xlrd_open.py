"""Opens each .xls file given with xlrd (Debian's python3-xlrd), the benchmark's comparison:
xlrd reads every sheet's cells in its open, as the program's open does."""
import sys

import xlrd

for path in sys.argv[1:]:
    xlrd.open_workbook(path)
