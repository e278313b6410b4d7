// The markup piece list the build reads: it names every piece of its folder
// once, and only files that exist.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { PIECE_MARKS, pageDir, readPieceList } from './support/page_pieces.mjs';

// Every file of the kind under the folder, as paths relative to it.
function filesUnder(folder, extension) {
  return fs.readdirSync(folder, { recursive: true })
    .filter((name) => name.endsWith(extension) && fs.statSync(path.join(folder, name)).isFile())
    .map((name) => name.split(path.sep).join('/'));
}

const LISTS = [
  { list: 'markup/pieces.txt', extension: '.html', first: 'shell-open.html', last: 'shell-close.html' },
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
    // The frame pieces open and close the page's elements.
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
