// The piece lists the build, these tests and the benchmark all read (each
// names every piece of its folder once, and only files that exist), and the
// rules the script pieces keep: each section a pure logic piece before its
// view, pure pieces free of the browser, and a test file for each.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

import { PIECE_MARKS, pageDir, readPieceList } from './support/page_pieces.mjs';

// Every file of the kind under the folder, as paths relative to it.
function filesUnder(folder, extension) {
  return fs.readdirSync(folder, { recursive: true })
    .filter((name) => name.endsWith(extension) && fs.statSync(path.join(folder, name)).isFile())
    .map((name) => name.split(path.sep).join('/'));
}

const LISTS = [
  { list: 'markup/pieces.txt', extension: '.html', first: 'shell-open.html', last: 'shell-close.html' },
  { list: 'script/pieces.txt', extension: '.js', first: 'startup-open.js', last: 'startup-close.js' },
];

for (const { list, extension, first, last } of LISTS) {
  test(`${list} lists every ${extension} piece of its folder exactly once`, () => {
    const pieces = readPieceList(list);
    const folder = path.join(pageDir, path.dirname(list));
    const names = pieces.map((piece) => piece.name);
    const repeated = names.filter((name, i) => names.indexOf(name) !== i);
    assert.deepEqual(repeated, [], 'listed more than once');
    const unlisted = filesUnder(folder, extension).filter((name) => !names.includes(name));
    assert.deepEqual(unlisted, [], 'in the folder but not in the list, so never built');
    const missing = pieces.filter((piece) => !fs.existsSync(piece.file)).map((piece) => `line ${piece.line}: ${piece.name}`);
    assert.deepEqual(missing, [], 'listed but missing');
    const foreign = pieces.filter((piece) => !piece.name.endsWith(extension)).map((piece) => piece.name);
    assert.deepEqual(foreign, [], `not ${extension} pieces`);
    const unknownMarks = pieces.flatMap((piece) => piece.marks.filter((mark) => !PIECE_MARKS.includes(mark))
      .map((mark) => `line ${piece.line}: ${mark}`));
    assert.deepEqual(unknownMarks, [], 'marks the build and tests do not know');
    // The frame pieces open and close the one scope the others share.
    assert.equal(names[0], first);
    assert.equal(names.at(-1), last);
  });
}

test('the list reader skips notes and blank lines and keeps marks', (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-pieces-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'pieces.txt'), '# a note\n\na.js\n  b.js   pure  \n#c.js\nd.js\tpure\n');
  const pieces = readPieceList(path.join(dir, 'pieces.txt'));
  assert.deepEqual(pieces.map(({ name, marks, line }) => [name, marks, line]), [
    ['a.js', [], 3], ['b.js', ['pure'], 4], ['d.js', ['pure'], 6],
  ]);
  assert.equal(pieces[0].file, path.join(dir, 'a.js'));
});

test('each section is a pure logic piece followed by its view piece', () => {
  const pieces = readPieceList('script/pieces.txt');
  const names = pieces.map((piece) => piece.name);
  for (const piece of pieces) {
    const logic = piece.name.match(/^(.+)-logic\.js$/);
    const view = piece.name.match(/^(.+)-view\.js$/);
    if (logic) {
      assert.ok(piece.marks.includes('pure'), `${piece.name} holds logic, so it is marked pure`);
      assert.ok(names.indexOf(`${logic[1]}-view.js`) > names.indexOf(piece.name), `${logic[1]}-view.js follows ${piece.name}`);
    }
    if (view) {
      assert.ok(!piece.marks.includes('pure'), `${piece.name} touches the document, so it is not marked pure`);
      // Its pure part: NAME-logic.js, or NAME.js for the shared display helpers.
      const logic = pieces.find((other) => [`${view[1]}-logic.js`, `${view[1]}.js`].includes(other.name));
      assert.ok(logic && logic.marks.includes('pure'), `${piece.name} has its pure part`);
      assert.ok(names.indexOf(logic.name) < names.indexOf(piece.name), `${logic.name} comes before ${piece.name}`);
    }
  }
});

// The browser's globals and the page's element lookup; a pure piece that
// reaches for one would not load or run under node, and belongs in a view.
const BROWSER_ONLY = /\b(document|window|navigator|location|localStorage|sessionStorage|alert)\s*[.([]|(^|[^\w$])\$\(/;

test('pure pieces reach for none of the browser\'s globals', () => {
  for (const piece of readPieceList('script/pieces.txt').filter((p) => p.marks.includes('pure'))) {
    const lines = fs.readFileSync(piece.file, 'utf8').split('\n');
    const found = lines.flatMap((text, i) => (!text.trim().startsWith('//') && BROWSER_ONLY.test(text) ? [`${piece.name}:${i + 1}: ${text.trim()}`] : []));
    assert.deepEqual(found, []);
  }
});

test('every pure piece with functions of its own has its test file here, named after it', () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const untested = readPieceList('script/pieces.txt')
    .filter((piece) => piece.marks.includes('pure') && /^ {4}(async )?function\b/m.test(fs.readFileSync(piece.file, 'utf8')))
    .map((piece) => `${path.basename(piece.name, '.js')}.test.mjs`)
    .filter((name) => !fs.existsSync(path.join(here, name)));
  assert.deepEqual(untested, []);
});
