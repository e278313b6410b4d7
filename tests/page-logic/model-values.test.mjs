// The value helpers every page reads and converts through.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { feedUrl, finite, isSerialisedHttps, limited, mkid, n, normalizedStatus, onlyStatus, safeUrl, slug, textOf, today } from '../../page/script/model/model-values.js';
import { addressSamples } from './support/url_samples.mjs';


test('textOf gives the text form of any value, and nothing for null and undefined', () => {
  const cases = [
    ['abc', 'abc'], ['', ''], [null, ''], [undefined, ''], [0, '0'], [-0, '0'], [12.5, '12.5'], [NaN, 'NaN'],
    [false, 'false'], [['a', 1], 'a,1'], [{}, '[object Object]'], [{ toString: () => 'own' }, 'own'],
  ];
  for (const [input, expected] of cases) assert.equal(textOf(input), expected, `textOf(${String(input)})`);
});

test('n reads numbers the way the script converts them, and nothing else', () => {
  const cases = [
    [null, null], [undefined, null], ['', null], ['   ', null],
    [42, 42], [' 12.5 ', 12.5], ['1e3', 1000], ['0x1A', 26], ['-7', -7], [0, 0], ['0', 0],
    ['1,000', null], ['$5', null], ['5 kg', null], ['abc', null],
    [Infinity, null], ['Infinity', null], [NaN, null], [{}, null],
  ];
  for (const [input, expected] of cases) assert.equal(n(input), expected, `n(${String(input)})`);
});

test('limited gives the text form cut to its maximum, in string units', () => {
  assert.equal(limited(null), '');
  assert.equal(limited(undefined), '');
  assert.equal(limited(12345, 3), '123');
  assert.equal(limited('x'.repeat(400)).length, 300);
  assert.equal(limited('ab', 5), 'ab');
  // An emoji is two units; a cut may split it, as the lengths say.
  assert.equal(limited('a😀', 2).length, 2);
});

test('finite clamps into its range and keeps unknown as null', () => {
  const cases = [
    [['5'], 5], [[-5], 0], [[2e9], 1000000000], [[''], null], [['x'], null],
    [[150, 0, 100], 100], [[-1, 0, 10], 0], [[0.5, 0, 10], 0.5],
  ];
  for (const [args, expected] of cases) assert.equal(finite(...args), expected, `finite(${args.join(', ')})`);
});

test('safeUrl keeps only https addresses without credentials, serialised', () => {
  const cases = [
    ['https://example.com/a?b=1#c', 'https://example.com/a?b=1#c'],
    ['https://EXAMPLE.com', 'https://example.com/'],
    ['  https://Example.COM/Path  ', 'https://example.com/Path'],
    ['https://example.com/a b', 'https://example.com/a%20b'],
    ['https://bücher.example/', 'https://xn--bcher-kva.example/'],
    ['http://example.com/', ''],
    ['HTTPS://example.com/x', 'https://example.com/x'],
    ['https://user:pass@example.com/', ''],
    ['https://user@example.com/', ''],
    ['https://:pass@example.com/', ''],
    ['javascript:alert(1)', ''],
    ['//example.com/', ''],
    ['example.com', ''],
    ['https://', ''],
    ['', ''],
    [null, ''],
    [undefined, ''],
    [42, ''],
  ];
  for (const [input, expected] of cases) assert.equal(safeUrl(input), expected, `safeUrl(${String(input)})`);
});

test('feedUrl also refuses queries, fragments and addresses on this machine or network', () => {
  const cases = [
    ['https://feed.example.com/replies', 'https://feed.example.com/replies'],
    ['https://FEED.example.com', 'https://feed.example.com/'],
    ['https://feed.example.com/replies?token=1', ''],
    ['https://feed.example.com/replies?', ''],
    ['https://feed.example.com/replies#top', ''],
    ['https://feed.example.com/replies#', ''],
    ['http://feed.example.com/replies', ''],
    ['https://localhost/feed', ''],
    ['https://LOCALHOST/feed', ''],
    ['https://localhost./feed', ''],
    ['https://printer.local/feed', ''],
    ['https://printer.local./feed', ''],
    ['https://db.internal/feed', ''],
    ['https://127.0.0.1/feed', ''],
    ['https://10.0.0.7:8443/feed', ''],
    ['https://0x7f.1/feed', ''],
    ['https://[::1]/feed', ''],
    ['https://[fe80::1]/feed', ''],
    ['https://localhost.example.com/feed', 'https://localhost.example.com/feed'],
    ['https://local/feed', 'https://local/feed'],
    ['', ''],
  ];
  for (const [input, expected] of cases) assert.equal(feedUrl(input), expected, `feedUrl(${input})`);
});

test('onlyStatus passes the five statuses exactly and turns everything else into saved', () => {
  for (const status of ['saved', 'submitted', 'accepted', 'declined', 'followup']) assert.equal(onlyStatus(status), status);
  for (const other of ['Accepted', 'ACCEPTED', ' accepted', 'follow up', '', null, undefined, 3]) {
    assert.equal(onlyStatus(other), 'saved', `onlyStatus(${String(other)})`);
  }
});

test('normalizedStatus reads the eleven words of replies and imports', () => {
  const cases = [
    ['accepted', 'accepted'], ['Added', 'accepted'], ['  PLACED  ', 'accepted'], ['Approved', 'accepted'],
    ['declined', 'declined'], ['Rejected', 'declined'],
    ['submitted', 'submitted'], ['pending', 'submitted'],
    ['followup', 'followup'], ['Follow Up', 'followup'], ['no response', 'followup'],
    ['follow-up', ''], ['no  response', ''], ['accepted!', ''], ['approve', ''], ['saved', ''], ['', ''], [null, ''], [undefined, ''],
    // Cut to 60 units before trimming: a long run of blanks hides the word.
    [' '.repeat(58) + 'added', ''],
    [' '.repeat(55) + 'added', 'accepted'],
  ];
  for (const [input, expected] of cases) assert.equal(normalizedStatus(input), expected, `normalizedStatus(${JSON.stringify(input)})`);
});

test('slug keeps lower-case letters and digits only', () => {
  assert.equal(slug('  Heartbreak Hip-Hop! '), 'heartbreakhiphop');
  assert.equal(slug('R&B 2026'), 'rb2026');
  assert.equal(slug('★ ♫ …'), '');
  assert.equal(slug('Ünïcode'), 'ncode');
  assert.equal(slug(null), '');
  assert.equal(slug(undefined), '');
});

test('mkid is the time in base 36 followed by up to six random base-36 characters', () => {
  const before = Date.now();
  const ids = new Set();
  for (let i = 0; i < 200; i += 1) {
    const id = mkid();
    assert.match(id, /^[0-9a-z]+$/);
    const time = parseInt(id.slice(0, before.toString(36).length), 36);
    assert.ok(time >= before && time <= Date.now(), id);
    ids.add(id);
  }
  assert.ok(ids.size > 190, 'ids repeat far too often');
});

test('today is the local calendar date, zero-padded', () => {
  const now = new Date();
  const expected = [now.getFullYear(), now.getMonth() + 1, now.getDate()]
    .map((part, index) => String(part).padStart(index === 0 ? 4 : 2, '0')).join('-');
  assert.equal(today(), expected);
  assert.match(today(), /^\d{4}-\d{2}-\d{2}$/);
});

// The rule itself, straight from the URL standard: what safeUrl must return.
function parsedSafeUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return '';
  }
  return url.protocol === 'https:' && !url.username && !url.password && url.hostname ? url.href : '';
}

test('safeUrl, with its shortcut for addresses already serialised, agrees with the URL parser', () => {
  let shortcuts = 0;
  for (const text of addressSamples()) {
    assert.equal(safeUrl(text), parsedSafeUrl(text), JSON.stringify(text));
    if (isSerialisedHttps(text)) shortcuts += 1;
  }
  // The samples reach both paths.
  assert.ok(shortcuts > 500, `${shortcuts} samples took the shortcut`);
});
