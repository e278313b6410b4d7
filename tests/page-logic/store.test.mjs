// The store every module reads the workspace from: a replaced workspace is
// what each importer sees next, without importing anything again.
import assert from 'node:assert/strict';
import test from 'node:test';

import { playlist } from '../../page/script/model/model-lookups.js';
import { seed, state, storeReplace, storeSeed } from '../../page/script/model/store.js';

test('a replaced workspace and seed are what every importer reads next', () => {
  const first = { playlists: [{ id: 'a', name: 'First' }] };
  const second = { playlists: [{ id: 'b', name: 'Second' }] };
  storeReplace(first);
  assert.equal(state, first);
  assert.equal(playlist('a').name, 'First');
  storeReplace(second);
  assert.equal(state, second);
  assert.equal(playlist('a'), undefined);
  assert.equal(playlist('b').name, 'Second');
  storeSeed([{ id: 's' }]);
  assert.deepEqual(seed, [{ id: 's' }]);
});
