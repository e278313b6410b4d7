// The Results page's arithmetic: placements, cost per listener, the
// acceptance and response rates with cost per placement (for the release and
// per platform) and the return calculator with its fixed decimals and signs.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { playlistHealth } from '../../page/script/model/model-health.js';
import { starter } from '../../page/script/model/model-state.js';
import { costPerListener, measuredEntries, payoutFromField, placementQualityRows, resultsByPlatform, resultsRateBoxes, resultsTally, roiFigures } from '../../page/script/sections/reports-logic.js';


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

test('the rates: accepted of answered, answered of sent, spend per placement; the dash with nothing to divide by', () => {
  const entry = (status, spent = null) => ({ status, spent });
  const cases = [
    ['nothing at all', [], ['—', '0 accepted of 0 answered (accepted or declined)'], ['—', '0 answered of 0 sent'], ['—', '$0.00 spent ÷ 0 accepted']],
    ['only shortlisted, with a fee logged', [entry('saved', 5)], ['—', '0 accepted of 0 answered (accepted or declined)'],
      ['—', '0 answered of 0 sent'], ['—', '$5.00 spent ÷ 0 accepted']],
    ['sent, no answer yet', [entry('submitted', 6), entry('followup')], ['—', '0 accepted of 0 answered (accepted or declined)'],
      ['0%', '0 answered of 2 sent'], ['—', '$6.00 spent ÷ 0 accepted']],
    ['a campaign', [entry('accepted', 9), entry('declined', 6), entry('declined'), entry('submitted', 6), entry('saved')],
      ['33%', '1 accepted of 3 answered (accepted or declined)'], ['75%', '3 answered of 4 sent'], ['$21.00', '$21.00 spent ÷ 1 accepted']],
    ['rounded to whole percents', [entry('accepted', 10), entry('accepted'), entry('declined'), entry('submitted'), entry('submitted'), entry('followup')],
      ['67%', '2 accepted of 3 answered (accepted or declined)'], ['50%', '3 answered of 6 sent'], ['$5.00', '$10.00 spent ÷ 2 accepted']],
    ['everything accepted', [entry('accepted', 0), entry('accepted', 0)], ['100%', '2 accepted of 2 answered (accepted or declined)'],
      ['100%', '2 answered of 2 sent'], ['$0.00', '$0.00 spent ÷ 2 accepted']],
  ];
  for (const [what, entries, acceptance, response, perPlacement] of cases) {
    assert.deepEqual(resultsRateBoxes(resultsTally(entries)), [
      ['Acceptance rate', ...acceptance], ['Response rate', ...response], ['Cost per placement', ...perPlacement],
    ], what);
  }
});

test('per platform: the same figures for each platform with an entry, by name', () => {
  const byId = new Map([
    ['g1', { id: 'g1', platform: 'Groover' }], ['g2', { id: 'g2', platform: 'Groover' }],
    ['o1', { id: 'o1', platform: 'One Submit' }], ['d1', { id: 'd1', platform: 'direct mail' }], ['s1', { id: 's1', platform: 'Spotify' }],
  ]);
  const entry = (playlistId, status, spent = null) => ({ playlistId, status, spent });
  const rows = resultsByPlatform([
    entry('g1', 'accepted', 2), entry('g2', 'declined', 2), entry('o1', 'submitted', 9), entry('o1', 'accepted', 9),
    entry('d1', 'saved'), entry('gone', 'accepted', 100), entry('g2', 'followup'),
  ], byId);
  assert.deepEqual(rows, [
    { platform: 'direct mail', sent: 0, answered: 0, accepted: 0, spent: '$0.00', acceptance: '—', response: '—', perPlacement: '—' },
    { platform: 'Groover', sent: 3, answered: 2, accepted: 1, spent: '$4.00', acceptance: '50%', response: '67%', perPlacement: '$4.00' },
    { platform: 'One Submit', sent: 2, answered: 1, accepted: 1, spent: '$18.00', acceptance: '100%', response: '50%', perPlacement: '$18.00' },
  ]);
  assert.deepEqual(resultsByPlatform([], byId), []);
});
