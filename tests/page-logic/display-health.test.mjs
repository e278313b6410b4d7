// Playlist health as the pages show it: the follower chart drawn as SVG,
// the history's figures, and the warning signs with their reasons.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { followerChangeText, followerChartHTML, followerHistoryHTML, healthSignsHTML, signCellHTML, warningLineHTML, warningLineText } from '../../page/script/display/display-health.js';
import { playlistSigns } from '../../page/script/model/model-health.js';


const snapshot = (date, followers, source = 'search') => ({ date, followers, source });
const markup = (value) => String(value);

test('the chart draws the history in its box, the jump in red, and says it in words', () => {
  const history = [snapshot('2026-11-01', 1000), snapshot('2026-11-03', 3000), snapshot('2026-11-11', 2000)];
  const jump = { key: 'jump:2026-11-03', kind: 'jump', text: '', meaning: '' };
  const svg = markup(followerChartHTML(history, [jump]));
  // 290 × 54 inside a 5 px margin: x 5, 63, 295; y 59, 5, 32.
  assert.match(svg, /<polyline class="followline" points="5,59 63,5 295,32"\/>/);
  assert.match(svg, /<line class="jumpline" x1="5" y1="59" x2="63" y2="5"\/>/);
  assert.equal((svg.match(/jumpline/g) || []).length, 1);
  assert.match(svg, /<circle class="followdot" cx="295" cy="32" r="3.5"\/>/);
  assert.match(svg, /role="img" aria-label="Followers from 1,000 on 1 November( 2026)? to 2,000 on 11 November( 2026)?, 3 figures"/);
  assert.match(markup(followerChartHTML([snapshot('2026-11-01', 5)], [])), /aria-label="5 followers on 1 November( 2026)?"/);
});

test('the history block: the change per 30 days and every figure with its source, newest first', () => {
  const record = { followerHistory: [snapshot('2026-11-01', 1000, 'import'), snapshot('2026-11-11', 2000, 'stats'), snapshot('2026-11-21', 1600, 'edit')] };
  const block = markup(followerHistoryHTML(record, []));
  assert.match(block, /<strong>\+900 per 30 days<\/strong>/);
  const rows = [...block.matchAll(/<tr><td>([^<]+)<\/td><td class="numcol">([^<]+)<\/td><td>([^<]+)<\/td><\/tr>/g)].map((m) => [m[1].replace(/ 2026$/, ''), m[2], m[3]]);
  assert.deepEqual(rows, [['21 November', '1,600', 'Your edit'], ['11 November', '2,000', 'Public stats'], ['1 November', '1,000', 'Import']]);
  assert.match(block, /<summary>All 3 figures<\/summary>/);
  const cases = [
    [[snapshot('2026-11-01', 1000), snapshot('2026-12-01', 1000)], '0 per 30 days'],
    [[snapshot('2026-11-01', 5000), snapshot('2026-11-16', 4000)], '-2,000 per 30 days'],
    [[snapshot('2026-11-01', 5000)], '—'],
  ];
  for (const [history, text] of cases) assert.equal(followerChangeText(history), text);
  assert.match(markup(followerHistoryHTML({}, [])), /No follower figures kept yet\./);
  assert.doesNotMatch(markup(followerHistoryHTML({}, [])), /<svg/);
});

test('signs show their figures and meaning as text, with the button that marks them checked', () => {
  const playlist = { id: 'p"><b>x', followers: 48000 };
  const placement = { id: 'e', songId: 's', playlistId: playlist.id, status: 'accepted', streams: 600, listeners: 12 };
  const signs = playlistSigns(playlist, [placement], () => '<img src=x onerror=alert(1)>');
  const box = markup(healthSignsHTML(signs, playlist.id));
  assert.doesNotMatch(box, /<img|<b>/);
  assert.match(box, /12 listeners for &#39;&lt;img src=x onerror=alert\(1\)&gt;&#39; from 48,000 followers \(0\.25 per 1,000\)\./);
  assert.match(box, /<span class="signmeaning">Followers who never listen are usually bought\.<\/span>/);
  assert.match(box, /<strong>⚠ 2 warning signs<\/strong>/);
  assert.match(box, /data-checkhealth="p&quot;&gt;&lt;b&gt;x">I checked this playlist<\/button>/);
  assert.doesNotMatch(markup(healthSignsHTML(signs.slice(0, 1))), /button/, 'no button where none is asked for');
  assert.equal(markup(healthSignsHTML([], 'p')), '');

  // A Scout card names the first sign's figures and counts the rest.
  const line = (count) => warningLineText(Array.from({ length: count }, (_, i) => ({ text: `Sign ${i + 1}.` })));
  assert.deepEqual([line(0), line(1), line(2), line(3)], ['', 'Sign 1.', 'Sign 1. And 1 more sign in Review.', 'Sign 1. And 2 more signs in Review.']);
  assert.equal(markup(warningLineHTML('<b>Sign</b>')), '<p class="warnline" dir="auto"><strong>⚠ Warning:</strong> &lt;b&gt;Sign&lt;/b&gt;</p>');
  assert.equal(markup(warningLineHTML('')), '');
  assert.equal(markup(signCellHTML([])), 'None');
  assert.equal(markup(signCellHTML([{ text: 'A <sign>.' }])), '<ul class="signlist"><li dir="auto">A &lt;sign&gt;.</li></ul>');
});
