// The Results page's arithmetic: placements, cost per listener and the
// return calculator with its fixed decimals and signs.
import assert from 'node:assert/strict';
import test from 'node:test';

import { loadPageLogic } from './support/page_script.mjs';

loadPageLogic();
const { measuredEntries, costPerListener, roiFigures, payoutFromField, placementQualityRows, playlistHealth, starter } = globalThis;

test('placements are the entries with a stream or a listener number, whatever their status', () => {
  const entries = [
    { id: 'a', status: 'accepted', streams: null, listeners: null },
    { id: 'b', status: 'declined', streams: 0, listeners: null },
    { id: 'c', status: 'saved', streams: null, listeners: 40 },
    { id: 'd', status: 'accepted' },
  ];
  assert.deepEqual(measuredEntries(entries).map((own) => own.id), ['b', 'c']);
});

test('cost per listener: the spend over the listeners, or the dash', () => {
  const cases = [
    [30, 1000, '$0.03'], [9, 3, '$3.00'], [0, 10, '$0.00'],
    [30, 0, '—'], [null, 1000, '—'], [30, null, '—'],
  ];
  for (const [spent, listeners, expected] of cases) assert.equal(costPerListener(spent, listeners), expected, `${spent} / ${listeners}`);
});

test('the calculator: revenue with two decimals, the return with one and its sign', () => {
  const figures = (streams, spent, listeners, payout) => Object.fromEntries(roiFigures({ streams, spent, listeners }, payout));
  const cases = [
    [[10000, 20, 0, 0.003], '$30.00', '$20.00', '+50.0%', '—'],
    [[10000, 40, 0, 0.003], '$30.00', '$40.00', '-25.0%', '—'],
    [[10000, 30, 1000, 0.003], '$30.00', '$30.00', '0.0%', '$0.03'],
    [[10000, 0, 500, 0.003], '$30.00', '$0.00', '—', '$0.00'],
    [[0, 0, 0, 0.003], '$0.00', '$0.00', '—', '—'],
    [[10000, 20, 0, 0], '$0.00', '$20.00', '-100.0%', '—'],
    [[333, 7, 3, 0.0041], '$1.37', '$7.00', '-80.5%', '$2.33'],
  ];
  for (const [args, revenue, spend, gain, perListener] of cases) {
    assert.deepEqual(figures(...args), {
      'Illustrative gross revenue': revenue,
      'Recorded spend': spend,
      'Illustrative gross return vs cost': gain,
      'Cost per measured listener': perListener,
    }, args.join(', '));
  }
});

test('the value-per-stream field: its number floored at 0, else 0, with no upper bound', () => {
  const cases = [['0.003', 0.003], ['', 0], ['abc', 0], ['-1', 0], ['25', 25], ['0', 0]];
  for (const [input, expected] of cases) assert.equal(payoutFromField(input), expected, JSON.stringify(input));
});

test('placement quality: one row per accepted placement with its ratios, cost and the playlist\'s signs', () => {
  const document = starter();
  const byId = new Map(document.playlists.map((p) => [p.id, p]));
  const fog = byId.get('fog');   // 28,300 followers
  const entry = (id, playlistId, status, fields) => ({ id, songId: 'song1', playlistId, status, spent: null, streams: null, listeners: null, ...fields });
  document.entries = [
    entry('a', 'fog', 'accepted', { spent: 9, streams: 1200, listeners: 20 }),
    entry('b', 'run', 'declined', { streams: 100, listeners: 50 }),
    entry('c', 'sad', 'accepted', {}),
    entry('d', 'gone', 'accepted', { streams: 1 }),
  ];
  byId.get('sad').followers = null;
  const rows = placementQualityRows(document.entries, byId, playlistHealth(document));
  assert.deepEqual(rows.map(({ signs, ...row }) => row), [
    { id: 'fog', name: fog.name, followers: '28,300', perThousand: '0.71', perListener: '60', cost: '$0.45' },
    { id: 'sad', name: byId.get('sad').name, followers: '—', perThousand: '—', perListener: '—', cost: '—' },
  ]);
  assert.deepEqual(rows[0].signs.map((sign) => sign.kind), ['listeners', 'plays']);
  assert.deepEqual(rows[1].signs, []);
});
