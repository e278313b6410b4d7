// The workspace backup: the text a "Download backup" writes and the import
// of Setup & Data restores.
import assert from 'node:assert/strict';
import test from 'node:test';

import { loadPageLogic } from './support/page_script.mjs';

const scope = loadPageLogic();
const { backupText, sanitizeState, starter, validData } = globalThis;

test('the backup file is named and typed as the import expects', () => {
  assert.equal(scope('BACKUP_FILE'), 'trackwell_full_backup.json');
  assert.equal(scope('BACKUP_TYPE'), 'application/json');
});

test('the backup text: two-space indent, the records\' own key order, no final line break', () => {
  const document = { schema: 2, artist: 'Mira', songs: [{ id: 's', title: 'A "b" \\ c', genre: 'x' }], empty: [], none: null, nested: {} };
  assert.equal(
    backupText(document),
    '{\n  "schema": 2,\n  "artist": "Mira",\n  "songs": [\n    {\n      "id": "s",\n      "title": "A \\"b\\" \\\\ c",\n' +
      '      "genre": "x"\n    }\n  ],\n  "empty": [],\n  "none": null,\n  "nested": {}\n}',
  );
  // Keys stay in the order the record holds them, not sorted.
  assert.deepEqual(Object.keys(JSON.parse(backupText({ b: 1, a: 2 }))), ['b', 'a']);
});

test('text outside ASCII is written as itself, not escaped', () => {
  const text = backupText({ artist: 'فرقة الليل 🎵 שיר', note: 'line\nbreak\u2028' });
  assert.ok(text.includes('"artist": "فرقة الليل 🎵 שיר"'));
  assert.ok(text.includes('"note": "line\\nbreak\u2028"'));
  assert.ok(!text.endsWith('\n'));
});

test('a workspace\'s backup is recognised and restored as the same workspace', () => {
  globalThis.state = starter();
  const workspace = starter();
  workspace.artist = 'نور';
  workspace.songs.push({ id: 'song_new', title: 'שיר חדש', url: '', genre: 'Trap', mood: '', about: '' });
  workspace.activeSong = 'song_new';
  workspace.entries.push({
    id: 'e1', songId: 'song_new', playlistId: 'fog', status: 'submitted', sent: '2026-03-01', spent: 6, streams: null,
    listeners: null, playlistUrl: '', notes: 'sent', customPitch: null,
  });
  const restored = JSON.parse(backupText(workspace));
  assert.equal(validData(restored), true);
  assert.deepEqual(sanitizeState(restored), workspace);
  // Restoring it and backing up again gives the same text.
  assert.equal(backupText(sanitizeState(restored)), backupText(workspace));
});

const { csvField, toCSV, parseCSV } = globalThis;

test('csvField quotes every value, doubles quotes and writes numbers in their shortest form', () => {
  const cases = [
    ['plain', '"plain"'],
    ['', '""'],
    [null, '""'],
    [undefined, '""'],
    [0, '"0"'],
    [12.5, '"12.5"'],
    [1e21, '"1e+21"'],
    [true, '"true"'],
    ['say "hi"', '"say ""hi"""'],
    ['"', '""""'],
    ['a,b', '"a,b"'],
    ['line\r\nbreak', '"line\r\nbreak"'],
    ['Ünïcode 🎵 שיר', '"Ünïcode 🎵 שיר"'],
  ];
  for (const [input, expected] of cases) assert.equal(csvField(input), expected, `csvField(${JSON.stringify(input)})`);
});

test('csvField puts an apostrophe before a text a spreadsheet would run as a formula', () => {
  const cases = [
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+1', `"'+1"`],
    ['-1', `"'-1"`],
    [-1, `"'-1"`],
    ['@cmd', `"'@cmd"`],
    // Leading blanks and control characters do not hide it; the apostrophe
    // goes before the whole text.
    ['  =1+1', `"'  =1+1"`],
    ['\t=HYPERLINK("x")', `"'\t=HYPERLINK(""x"")"`],
    ['\r\n+cmd', `"'\r\n+cmd"`],
    ['\u0000@x', `"'\u0000@x"`],
    ['\u0001\u001f -x', `"'\u0001\u001f -x"`],
    // Not a formula: the sign is not first after the blanks, or the blank is
    // outside the range a spreadsheet skips.
    ['a=1', '"a=1"'],
    ['x -1', '"x -1"'],
    ['\u00a0=1', '"\u00a0=1"'],
    ["'=1", `"'=1"`],
    ['2026-01-01', '"2026-01-01"'],
  ];
  for (const [input, expected] of cases) assert.equal(csvField(input), expected, `csvField(${JSON.stringify(input)})`);
});

test('toCSV joins fields with commas and rows with CR LF, with no final line break', () => {
  assert.equal(toCSV([['a', 'b'], [1, null]]), '"a","b"\r\n"1",""');
  assert.equal(toCSV([['only']]), '"only"');
  assert.equal(toCSV([]), '');
  assert.equal(toCSV([[]]), '');
});

test('parseCSV reads rows as objects named by the header', () => {
  const cases = [
    ['a plain file', 'name,curator\nOne,Ann\nTwo,Bo', [{ name: 'One', curator: 'Ann' }, { name: 'Two', curator: 'Bo' }]],
    ['CR LF line ends', 'name,curator\r\nOne,Ann\r\nTwo,Bo\r\n', [{ name: 'One', curator: 'Ann' }, { name: 'Two', curator: 'Bo' }]],
    ['mixed line ends', 'name,curator\r\nOne,Ann\nTwo,Bo\r\n', [{ name: 'One', curator: 'Ann' }, { name: 'Two', curator: 'Bo' }]],
    ['a quoted field with commas and line breaks', 'name,notes\n"A, B","x\r\ny\nz"\n',
      [{ name: 'A, B', notes: 'x\r\ny\nz' }]],
    ['doubled quotes', 'name\n"say ""hi"""\n""""', [{ name: 'say "hi"' }, { name: '"' }]],
    ['a quote in the middle of a field keeps what came before', 'name\nab"c,d"e\n', [{ name: 'abc,de' }]],
    ['an unclosed quote runs to the end', 'name,x\n"open,1\n2', [{ name: 'open,1\n2', x: '' }]],
    ['a byte-order mark before the header', '\uFEFFname,curator\nOne,Ann', [{ name: 'One', curator: 'Ann' }]],
    ['header names are trimmed, field values are not', ' name , curator\n One , Ann ', [{ name: ' One ', curator: ' Ann ' }]],
    ['blank rows are dropped', 'name,x\n\n , \nOne,1\n\r\n,,\n', [{ name: 'One', x: '1' }]],
    ['short rows read empty text', 'name,curator,genre\nOne\nTwo,Bo', [
      { name: 'One', curator: '', genre: '' }, { name: 'Two', curator: 'Bo', genre: '' }]],
    ['fields beyond the header are ignored', 'name\nOne,extra,more', [{ name: 'One' }]],
    ['the later of two columns with one name wins', 'name,name\nfirst,second', [{ name: 'second' }]],
    ['a last row without a line break', 'name\nOne', [{ name: 'One' }]],
    ['a carriage return without a line feed stays in the field', 'name,x\nOne,a\rb', [{ name: 'One', x: 'a\rb' }]],
    ['a quoted empty last field still ends the row', 'name,x\nOne,""', [{ name: 'One', x: '' }]],
  ];
  for (const [what, input, expected] of cases) assert.deepEqual(parseCSV(input), expected, what);
});

test('parseCSV gives nothing for a header alone, an empty text or blank rows only', () => {
  for (const input of ['', 'name,curator', 'name,curator\r\n', 'name\n\n\n', '\uFEFF', null]) {
    assert.deepEqual(parseCSV(input), [], JSON.stringify(input));
  }
});

test('parseCSV reads a column named like object machinery as plain data', () => {
  const [row] = parseCSV('__proto__,constructor\nx,y');
  assert.equal(Object.getPrototypeOf(row), Object.prototype);
  assert.deepEqual(Object.entries(row), [['__proto__', 'x'], ['constructor', 'y']]);
});

test('what toCSV writes, parseCSV reads back', () => {
  const rows = [['name', 'notes', 'count'], ['A "quoted", name', 'two\r\nlines', 3], ['=formula', '', null]];
  assert.deepEqual(parseCSV(toCSV(rows)), [
    { name: 'A "quoted", name', notes: 'two\r\nlines', count: '3' },
    // The guard's apostrophe stays: the file holds plain text, not the formula.
    { name: "'=formula", notes: '', count: '' },
  ]);
});
