// Reads the page's piece lists as the build reads them (page/CMakeLists.txt):
// one file name a line, relative to the list's folder, then optional marks;
// blank lines and lines starting with "#" are skipped.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const pageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'page');

/** The marks a list line may carry after its file name. */
export const PIECE_MARKS = ['pure'];

/**
 * The pieces of one list, in join order: { name, file, marks, line }.
 * `list` is the list's path inside page/, e.g. 'script/pieces.txt'.
 */
export function readPieceList(list) {
  const listFile = path.resolve(pageDir, list);
  const folder = path.dirname(listFile);
  const pieces = [];
  fs.readFileSync(listFile, 'utf8').split('\n').forEach((text, index) => {
    const line = text.trim();
    if (line === '' || line.startsWith('#')) return;
    const [name, ...marks] = line.split(/[ \t]+/);
    pieces.push({ name, file: path.join(folder, name), marks, line: index + 1 });
  });
  return pieces;
}

/** Paths of the page's script pieces, in join order. */
export function scriptPieces() {
  return readPieceList('script/pieces.txt').map((piece) => piece.file);
}

/** The script pieces marked pure: logic only, loadable under node. */
export function pureScriptPieces() {
  return readPieceList('script/pieces.txt').filter((piece) => piece.marks.includes('pure')).map((piece) => piece.file);
}
