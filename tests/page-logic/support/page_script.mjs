// Runs the page's own script pieces in this process, so the pure logic is
// tested exactly as the page ships it. In the page the pieces share one
// strict function scope; here they share this realm's global scope: their
// functions become globals, and the free variables they read from the rest
// of the page (`seed`, `state`) are globals the tests set.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

import { pageDir, pureScriptPieces } from './page_pieces.mjs';

export { pageDir };

/** The seed playlists as the page carries them. */
export function readSeed() {
  return JSON.parse(fs.readFileSync(path.join(pageDir, 'seed.json'), 'utf8'));
}

let loaded = false;

/**
 * Loads every piece page/script/pieces.txt marks pure, in join order, once
 * per process. Returns a function that reads a name of the page's script
 * scope (a function or a constant).
 */
export function loadPageLogic() {
  if (!loaded) {
    globalThis.seed = readSeed();
    for (const file of pureScriptPieces()) {
      // On the piece's first line, so reported line numbers stay right.
      vm.runInThisContext('"use strict";' + fs.readFileSync(file, 'utf8'), { filename: file });
    }
    loaded = true;
  }
  return (name) => vm.runInThisContext(name);
}
