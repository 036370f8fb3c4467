// Writes binary workbooks with SheetJS into the folder given, then reads each back with SheetJS
// and prints, as one JSON object keyed by file name, the sheet names and defined names it reads.
// SheetJS writes no defined names into a binary workbook, so they are added to its workbook part
// after the sheet list as [MS-XLSB] lays them down (BrtName, without formula tokens), through
// SheetJS's own ZIP container.
//   node write_read.mjs <folder>
import { createRequire } from "node:module";
import path from "node:path";

const require = createRequire(import.meta.url);
const XLSX = require("xlsx");

const folder = process.argv[2];

// Each workbook: its sheets (name and rows) and its defined names (name and reference).
const workbooks = {
  "Plain.xlsb": {
    sheets: [["Sheet1", [["a", 1], ["b", 2]]]],
    names: [],
  },
  "Several.xlsb": {
    sheets: [
      ["Prices", [["item", "price"], ["apple", 1.5], ["pear", 2.25]]],
      ["Rates 2024", [["rate"], [0.05]]],
      ["Summary", [["total", "=see Prices"]]],
    ],
    names: ["Total", "Rate", "Tax_2024"],
  },
  "Unicode.xlsb": {
    sheets: [
      ["Übersicht", [["Grüße", "日本語"], ["emoji 😀", "naïve"]]],
      ["Données", [["été"]]],
    ],
    names: ["Zone_été"],
  },
};

// A record: type and size in their 7-bits-per-byte forms, then the body.
function record(type, body) {
  const head = [];
  for (let v = type, more = true; more; v >>= 7) {
    more = v >= 0x80;
    head.push((v & 0x7f) | (more ? 0x80 : 0));
  }
  for (let v = body.length, more = true; more; v >>= 7) {
    more = v >= 0x80;
    head.push((v & 0x7f) | (more ? 0x80 : 0));
  }
  return Buffer.concat([Buffer.from(head), body]);
}

// BrtName: flags, shortcut key and scope (workbook-wide), the name as a wide string, no tokens.
function nameRecord(name) {
  const count = Buffer.alloc(4);
  count.writeUInt32LE(name.length);
  const fixed = Buffer.alloc(9);
  fixed.writeUInt32LE(0xffffffff, 5);
  return record(0x27, Buffer.concat([fixed, count, Buffer.from(name, "utf16le"), Buffer.alloc(4)]));
}

// The workbook part with `names` after its sheet list (BrtEndBundleShs, 0x0090).
function withNames(part, names) {
  const records = [];
  for (let p = 0; p < part.length; ) {
    const start = p;
    let type = part[p++];
    if (type & 0x80) type = (type & 0x7f) | ((part[p++] & 0x7f) << 7);
    let size = 0;
    for (let k = 0; k < 4; k++) {
      const b = part[p++];
      size |= (b & 0x7f) << (7 * k);
      if (!(b & 0x80)) break;
    }
    p += size;
    records.push(part.subarray(start, p));
    if (type === 0x90) records.push(...names.map(nameRecord));
  }
  return Buffer.concat(records);
}

function addNames(file, names) {
  const zip = XLSX.CFB.read(file, { type: "file" });
  const entry = XLSX.CFB.find(zip, "/xl/workbook.bin");
  entry.content = withNames(Buffer.from(entry.content), names);
  entry.size = entry.content.length;
  XLSX.CFB.writeFile(zip, file, { fileType: "zip" });
}

const result = {};
for (const [file, spec] of Object.entries(workbooks)) {
  const book = XLSX.utils.book_new();
  for (const [name, rows] of spec.sheets)
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), name);
  const target = path.join(folder, file);
  XLSX.writeFile(book, target, { bookType: "xlsb", bookSST: true });
  if (spec.names.length > 0) addNames(target, spec.names);

  const read = XLSX.readFile(target, { bookSheets: false });
  result[file] = {
    sheets: read.SheetNames,
    names: ((read.Workbook || {}).Names || []).map((n) => [n.Name, n.Ref]),
  };
}
process.stdout.write(JSON.stringify(result));
