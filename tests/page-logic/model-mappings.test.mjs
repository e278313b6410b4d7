// The matched columns a workspace keeps for the next file with the same
// columns: remembered, read back on load and cut to their rules.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { mappingMemoryClean } from '../../page/script/model/model-mappings.js';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import { mappingRemember, mappingStart } from '../../page/script/sections/import-mapping-logic.js';

function fresh() {
  return starter();
}

test('remembered choices: read back on load, cut to their rules, and left out of documents that never had one', () => {
  const workspace = fresh();
  assert.equal(Object.hasOwn(sanitizeState(workspace), 'importMappings'), false);
  const header = ['Playlist', 'Owner'];
  mappingRemember(workspace, header, { name: 1, curator: 0, url: null });
  assert.deepEqual(mappingStart(header, workspace.importMappings), {
    mapping: { name: 1, curator: 0, url: null, followers: null, genres: null, platform: null, rate: null, country: null, email: null,
      website: null, socials: null, cost: null, notes: null }, remembered: true });
  // A remembered column beyond this file's columns is no choice for it.
  assert.equal(mappingStart(['Playlist'], [{ columns: 'playlist', fields: { name: 3 } }]).remembered, false);
  const cases = [
    ['not a list', { a: 1 }, undefined],
    ['nothing usable', [null, 3, { columns: '', fields: { name: 0 } }, { columns: 'a', fields: { curator: 0 } }], undefined],
    ['unknown fields, bad and repeated columns dropped; the first of one signature wins',
      [{ columns: 'a,b', fields: { name: 1, curator: 1, url: -1, notes: 2.5, cost: '0', x: 0, followers: 0 } },
        { columns: 'a,b', fields: { name: 0 } }],
      [{ columns: 'a,b', fields: { name: 1, followers: 0 } }]],
  ];
  for (const [what, value, expected] of cases) assert.deepEqual(mappingMemoryClean(value), expected, what);
  const many = Array.from({ length: 30 }, (_, i) => ({ columns: `c${i}`, fields: { name: 0 } }));
  assert.equal(mappingMemoryClean(many).length, 20);
  assert.equal(mappingMemoryClean([{ columns: 'x'.repeat(3000), fields: { name: 0 } }])[0].columns.length, 2000);
  const loaded = sanitizeState({ ...starter(), followUpDays: 9, importMappings: [...many, 'junk'] });
  assert.deepEqual(Object.keys(loaded).slice(-2), ['followUpDays', 'importMappings']);
  assert.deepEqual(loaded.importMappings, many.slice(0, 20));
  // Remembering a 21st keeps the newest 20, the newest first.
  const full = { ...starter(), importMappings: many.slice(0, 20) };
  mappingRemember(full, ['New'], { name: 0 });
  assert.deepEqual(full.importMappings.map((item) => item.columns).slice(0, 2), ['new', 'c0']);
  assert.equal(full.importMappings.length, 20);
});
