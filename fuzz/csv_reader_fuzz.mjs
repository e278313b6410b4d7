// The page's CSV reader and writer, run on generated and mutated text for a
// set time. An import reads whatever file the artist picks and an export is
// opened by a spreadsheet, so three things must hold for every input:
//   - parseCSV never throws and gives plain rows of text named by the header;
//   - whatever toCSV writes, parseCSV reads back as the same rows;
//   - no written cell can start a formula in a spreadsheet;
//   - a file of columns of its own, comma, semicolon or tab separated, reads
//     back as written, and the guess of its columns gives each column to
//     one field at most.
//
//   node fuzz/csv_reader_fuzz.mjs SECONDS ARTIFACT_PREFIX CORPUS_DIR...
//
// The saved corpus seeds the mutations; a failing input is written to
// ARTIFACT_PREFIX<property>.txt (with the seed that found it) and the run
// fails.
import fs from 'node:fs';
import path from 'node:path';

import fc from 'fast-check';

import '../tests/page-logic/support/page_logic.mjs';
import { mappingGuessColumns, mappingTable } from '../page/script/sections/import-mapping-logic.js';
import { csvField, parseCSV, toCSV } from '../page/script/sections/settings-logic.js';

const [secondsArgument, artifactPrefix, ...corpusDirs] = process.argv.slice(2);
const seconds = Number(secondsArgument);
if (!Number.isFinite(seconds) || seconds <= 0 || artifactPrefix === undefined) {
  console.error('usage: node fuzz/csv_reader_fuzz.mjs SECONDS ARTIFACT_PREFIX CORPUS_DIR...');
  process.exit(2);
}


const corpus = corpusDirs.flatMap((dir) =>
  fs.existsSync(dir) ? fs.readdirSync(dir).map((name) => fs.readFileSync(path.join(dir, name), 'utf8')) : []);
if (corpus.length === 0) corpus.push('name,url\n"a, b",x\n');

// What a spreadsheet reads as a formula: leading blanks or control
// characters, then one of = + @ -.
const FORMULA = /^[\u0000-\u0020]*[=+@-]/;

// Characters that steer the reader, given more weight than the rest of
// Unicode so the generated text exercises quoting and line ends.
const csvChar = fc.oneof(
  { weight: 3, arbitrary: fc.constantFrom('"', ',', '\n', '\r', ' ', '\t', '\uFEFF', '=', '+', '-', '@', "'", '\u0000') },
  { weight: 2, arbitrary: fc.string({ unit: 'grapheme-ascii', minLength: 1, maxLength: 1 }) },
  { weight: 1, arbitrary: fc.string({ unit: 'binary', minLength: 1, maxLength: 1 }) },
);
const csvText = fc.array(csvChar, { maxLength: 300 }).map((chars) => chars.join(''));

// A corpus file with generated text spliced in at a few places.
const mutatedCorpus = fc
  .tuple(fc.constantFrom(...corpus), fc.array(fc.tuple(fc.nat(), fc.nat(8), csvText), { maxLength: 6 }))
  .map(([text, edits]) => edits.reduce((current, [at, remove, insert]) => {
    const index = current.length === 0 ? 0 : at % (current.length + 1);
    return current.slice(0, index) + insert + current.slice(index + remove);
  }, text));

const anyInput = fc.oneof(csvText, mutatedCorpus);

function checkRowsAreText(input) {
  const rows = parseCSV(input);
  if (!Array.isArray(rows)) throw new Error('parseCSV gave no list');
  for (const row of rows) {
    if (Object.getPrototypeOf(row) !== Object.prototype) throw new Error('a row is not a plain object');
    for (const value of Object.values(row)) {
      if (typeof value !== 'string') throw new Error('a field is not text: ' + typeof value);
    }
  }
}

// Header names as a spreadsheet would give them: distinct, already trimmed,
// never empty. Cells are anything but the start of a formula, which the
// writer changes on purpose.
const headerName = fc.string({ minLength: 1, maxLength: 12 })
  .map((name) => name.trim())
  .filter((name) => name !== '' && !FORMULA.test(name));
const cell = fc.oneof(csvText, fc.string({ unit: 'binary', maxLength: 20 })).filter((text) => !FORMULA.test(text));
const table = fc.uniqueArray(headerName, { minLength: 1, maxLength: 6 }).chain((header) =>
  fc.tuple(fc.constant(header), fc.array(fc.array(cell, { minLength: header.length, maxLength: header.length }), { maxLength: 8 })));

function checkRoundTrip([header, rows]) {
  const read = parseCSV(toCSV([header, ...rows]));
  const expected = rows
    .filter((row) => row.some((value) => value.trim() !== ''))
    .map((row) => Object.fromEntries(header.map((name, i) => [name, row[i]])));
  const same = read.length === expected.length && read.every((object, r) =>
    Object.keys(object).length === header.length && header.every((name) => object[name] === expected[r][name]));
  if (!same) throw new Error('read back ' + JSON.stringify(read) + ', wrote ' + JSON.stringify(expected));
}

// Written with the separator a spreadsheet of that language uses.
const separated = fc.tuple(table, fc.constantFrom(',', ';', '\t'));

function checkSeparatedTable([[header, rows], separator]) {
  const text = [header, ...rows].map((row) => row.map(csvField).join(separator)).join('\r\n');
  const read = mappingTable(text);
  const expected = rows.filter((row) => row.some((value) => value.trim() !== ''));
  // A header of one name has no separator to find; any separator reads it.
  if (header.length > 1 && read.separator !== separator) throw new Error('separator ' + JSON.stringify(read.separator));
  if (JSON.stringify(read.header) !== JSON.stringify(header) || JSON.stringify(read.rows) !== JSON.stringify(expected)) {
    throw new Error('read back ' + JSON.stringify(read) + ', wrote ' + JSON.stringify([header, expected]));
  }
  checkGuess(text);
}

function checkGuess(input) {
  const { header } = mappingTable(input);
  const columns = Object.values(mappingGuessColumns(header)).filter((column) => column !== null);
  if (new Set(columns).size !== columns.length) throw new Error('two fields on one column');
  if (columns.some((column) => !Number.isInteger(column) || column < 0 || column >= header.length)) throw new Error('a column outside the header');
}

function checkNoFormula(value) {
  const field = csvField(value);
  if (!field.startsWith('"') || !field.endsWith('"')) throw new Error('field not quoted: ' + JSON.stringify(field));
  const inner = field.slice(1, -1);
  if (inner.replace(/""/g, '').includes('"')) throw new Error('a lone quote inside the field');
  if (FORMULA.test(inner.replace(/""/g, '"'))) throw new Error('the cell starts a formula: ' + JSON.stringify(field));
}

const properties = [
  ['rows', fc.property(anyInput, checkRowsAreText)],
  ['round-trip', fc.property(table, checkRoundTrip)],
  ['separated', fc.property(separated, checkSeparatedTable)],
  ['guess', fc.property(anyInput, checkGuess)],
  ['formula', fc.property(fc.oneof(csvText, fc.string({ unit: 'binary' }), fc.double(), fc.integer()), checkNoFormula)],
];

// Each property gets an equal share of the time.
const shareMs = Math.max(1, Math.floor((seconds * 1000) / properties.length));
let failed = false;
for (const [name, property] of properties) {
  const details = fc.check(property, {
    numRuns: Number.MAX_SAFE_INTEGER,
    plugins: [fc.interruptAfterTimeLimit(shareMs)],
  });
  if (details.failed) {
    failed = true;
    const file = artifactPrefix + name + '.txt';
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, 'seed ' + details.seed + ' path ' + details.counterexamplePath + '\n' +
      JSON.stringify(details.counterexample) + '\n' + String(details.errorInstance) + '\n');
    console.error(name + ': failed after ' + details.numRuns + ' runs; input in ' + file);
    console.error(fc.defaultReportMessage(details));
  } else {
    console.log('stat::number_of_executed_units: ' + details.numRuns + ' (' + name + ')');
  }
}
process.exit(failed ? 1 : 0);
