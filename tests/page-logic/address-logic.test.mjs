// The sections' addresses: reading one (known, unknown, with a filter) and
// writing one back.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { addressOf, addressParse } from '../../page/script/sections/address-logic.js';


const PAGES = ['home', 'scout', 'pitch', 'tracker', 'automation', 'reports', 'settings'];
const FILTERS = ['', 'saved', 'submitted', 'waiting', 'sent'];

test('an address names its section and, for the Tracker, its filter; anything else opens the Overview', () => {
  const cases = [
    ['', 'home', ''],
    ['#', 'home', ''],
    ['#home', 'home', ''],
    ['#scout', 'scout', ''],
    ['reports', 'reports', ''],
    ['#settings', 'settings', ''],
    ['#tracker', 'tracker', ''],
    ['#tracker?status=waiting', 'tracker', 'waiting'],
    ['#tracker?other=1&status=sent', 'tracker', 'sent'],
    ['#tracker?status=', 'tracker', ''],
    ['#tracker?status=nonsense', 'tracker', ''],
    ['#tracker?status=Waiting', 'tracker', ''],
    ['#scout?status=waiting', 'scout', ''],
    ['#Scout', 'home', ''],
    ['#nowhere', 'home', ''],
    ['#nowhere?status=sent', 'home', ''],
    ['#page-scout', 'home', ''],
    ['#constructor', 'home', ''],
    ['#%73cout', 'home', ''],
  ];
  for (const [hash, page, status] of cases) assert.deepEqual(addressParse(hash, PAGES, FILTERS), { page, status }, hash);
});

test('an address written for a section reads back as the same section and filter', () => {
  assert.equal(addressOf('scout'), '#scout');
  assert.equal(addressOf('tracker'), '#tracker');
  assert.equal(addressOf('tracker', 'waiting'), '#tracker?status=waiting');
  assert.equal(addressOf('reports', 'waiting'), '#reports', 'only the Tracker has a filter in its address');
  for (const page of PAGES) {
    for (const status of FILTERS) {
      const expected = { page, status: page === 'tracker' ? status : '' };
      assert.deepEqual(addressParse(addressOf(page, status), PAGES, FILTERS), expected);
    }
  }
});
