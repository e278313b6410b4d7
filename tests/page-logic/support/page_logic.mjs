// The page's pure modules read the built-in playlists from the store, where
// start-up puts what the page carries; a test that imports this finds them
// there as the page does.
import fs from 'node:fs';
import path from 'node:path';

import { storeSeed } from '../../../page/script/model/store.js';
import { pageDir } from './page_pieces.mjs';

/** The seed playlists as the page carries them. */
export function readSeed() {
  return JSON.parse(fs.readFileSync(path.join(pageDir, 'seed.json'), 'utf8'));
}

storeSeed(readSeed());
