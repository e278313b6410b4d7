// Reads the page's piece lists as the build reads them (page/CMakeLists.txt):
// one file name a line, relative to the list's folder, then optional marks;
// blank lines and lines starting with "#" are skipped.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const pageDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'page');

/** The marks a list line may carry after its file name. */
export const PIECE_MARKS = ['pure'];

/**
 * The pieces of one list, in join order: { name, file, marks, line }.
 * `list` is the list's path inside page/, e.g. 'markup/pieces.txt'.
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

/** Paths of the page's markup pieces, in join order. */
export function markupPieces() {
  return readPieceList('markup/pieces.txt').map((piece) => piece.file);
}

/** The program's version, where the build takes it from: project() in CMake. */
export function projectVersion() {
  const cmake = fs.readFileSync(path.join(pageDir, '..', 'CMakeLists.txt'), 'utf8');
  return cmake.match(/project\(trackwell\s+VERSION\s+([0-9.]+)/)[1];
}

/**
 * Bundles the page's script from `entry` (by default the page's own) as the
 * build does, into `out`; gives `out`.
 */
export function bundlePage(entry = path.join(pageDir, 'script', 'main.js'), out) {
  execFileSync(process.env.ESBUILD || 'esbuild', [entry, '--bundle', '--format=iife', '--minify', '--charset=utf8',
    '--target=es2022', '--banner:js="use strict";', '--log-level=warning', `--outfile=${out}`]);
  return out;
}

/**
 * The page builder's arguments for the page with the given bundled script,
 * writing into `html` and `source`.
 */
export function builderArguments({ script, html, source }) {
  return [
    '--version', projectVersion(),
    '--style', path.join(pageDir, 'style.css'),
    ...markupPieces().flatMap((piece) => ['--markup', piece]),
    '--seed', path.join(pageDir, 'seed.json'),
    '--script', script,
    '--html', html,
    '--source', source,
  ];
}
