// A curator's record: their playlists by name across platforms, every
// pitch across releases, and the figures of the artist's own history.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { answerRates, curatorContacts, curatorFigures, curatorName, curatorPitches, curatorPlaylists } from '../../page/script/sections/curator-logic.js';

function playlistOf(id, curator, fields = {}) {
  return {
    id, name: `List ${id}`, curator, platform: 'Groover', followers: null, reachLabel: 'Reported audience', rate: null,
    rateType: 'unknown', cost: null, genres: [], focus: '', url: '', spotify: '', country: '', note: '', featured: false,
    researchConfidence: null, scenarioStreams: null, redFlag: false, source: 'manual', ...fields,
  };
}

function entryOf(id, songId, playlistId, status, sent, fields = {}) {
  return {
    id, songId, playlistId, status, sent, spent: null, streams: null, listeners: null, playlistUrl: '', notes: '',
    customPitch: null, ...fields,
  };
}

function workspaceOf(entries, playlists) {
  return {
    songs: [{ id: 's1', title: 'Slow Burn' }, { id: 's2', title: 'Second Wind' }],
    playlists: playlists || [
      playlistOf('a', 'Nora Käfer', { platform: 'Groover', email: 'nora@velvet.example' }),
      playlistOf('b', 'nora  käfer', { name: 'Velvet Hours', platform: 'SubmitHub', website: 'https://velvet.example/' }),
      playlistOf('c', 'Theo'),
      playlistOf('d', 'Independent curator'),
      playlistOf('e', 'Independent curator'),
    ],
    entries,
  };
}

test('the curator figures on a table of histories', () => {
  const cases = [
    ['no pitches at all', [], { pitches: 0, replies: 0, accepted: 0, declined: 0, responseRate: null, acceptanceRate: null, medianDays: null, spent: 0 }],
    ['shortlisted only: no pitch yet', [entryOf('1', 's1', 'a', 'saved', '')],
      { pitches: 0, replies: 0, accepted: 0, declined: 0, responseRate: null, acceptanceRate: null, medianDays: null, spent: 0 }],
    ['pitched, no replies', [entryOf('1', 's1', 'a', 'submitted', '2026-12-01', { spent: 5 }), entryOf('2', 's2', 'a', 'followup', '2026-12-20')],
      { pitches: 2, replies: 0, accepted: 0, declined: 0, responseRate: 0, acceptanceRate: null, medianDays: null, spent: 5 }],
    ['all declined', [
      entryOf('1', 's1', 'a', 'declined', '2026-12-01', { replied: '2026-12-04' }),
      entryOf('2', 's2', 'a', 'declined', '2026-12-20', { replied: '2027-01-03' }),
    ], { pitches: 2, replies: 2, accepted: 0, declined: 2, responseRate: 100, acceptanceRate: 0, medianDays: 8.5, spent: 0 }],
    ['replies across two releases and two platforms, under two playlist names', [
      entryOf('1', 's1', 'a', 'accepted', '2026-11-01', { replied: '2026-11-03', spent: 9 }),
      entryOf('2', 's2', 'b', 'declined', '2026-12-20', { replied: '2027-01-03', spent: 4.5 }),
      entryOf('3', 's2', 'a', 'submitted', '2027-01-02'),
    ], { pitches: 3, replies: 2, accepted: 1, declined: 1, responseRate: 67, acceptanceRate: 50, medianDays: 8, spent: 13.5 }],
    ['a reply without its day counts, but not in the days', [
      entryOf('1', 's1', 'a', 'accepted', '2026-11-01'),
      entryOf('2', 's2', 'b', 'accepted', '', { replied: '2027-01-03' }),
      entryOf('3', 's1', 'b', 'declined', '2026-12-10', { replied: '2026-12-11' }),
    ], { pitches: 3, replies: 3, accepted: 2, declined: 1, responseRate: 100, acceptanceRate: 67, medianDays: 1, spent: 0 }],
  ];
  for (const [what, entries, expected] of cases) {
    const workspace = workspaceOf(entries);
    assert.deepEqual(curatorFigures(curatorPitches(workspace, curatorPlaylists(workspace, 'a'))), expected, what);
  }
});

test('one curator by name across platforms; a playlist without a curator is its own; pitches newest first', () => {
  const entries = [
    entryOf('1', 's1', 'a', 'accepted', '2026-11-01'),
    entryOf('2', 's2', 'b', 'declined', '2026-12-20'),
    entryOf('3', 's2', 'c', 'declined', '2026-12-21'),
    entryOf('4', 's1', 'b', 'saved', ''),
    entryOf('5', 'gone', 'a', 'submitted', '2027-01-01'),
    entryOf('6', 's1', 'e', 'submitted', '2027-01-01'),
  ];
  const workspace = workspaceOf(entries);
  assert.deepEqual(curatorPlaylists(workspace, 'b').map((p) => p.id), ['b', 'a']);
  assert.deepEqual(curatorPlaylists(workspace, 'd').map((p) => p.id), ['d'], 'an anonymous curator is no one else');
  assert.deepEqual(curatorPlaylists(workspace, 'nowhere'), []);
  const pitches = curatorPitches(workspace, curatorPlaylists(workspace, 'a'));
  assert.deepEqual(pitches.map((item) => [item.entry.id, item.release, item.playlist.platform]),
    [['2', 'Second Wind', 'SubmitHub'], ['1', 'Slow Burn', 'Groover'], ['4', 'Slow Burn', 'SubmitHub']]);
  workspace.playlists[1].url = 'https://submithub.example/velvet';
  assert.deepEqual(curatorContacts(curatorPlaylists(workspace, 'a')),
    { emails: ['nora@velvet.example'], websites: ['https://velvet.example/'], socials: [], submissions: [{ address: 'https://submithub.example/velvet', name: 'Velvet Hours' }] });
  assert.deepEqual([curatorName(workspace.playlists[1], curatorPlaylists(workspace, 'b')), curatorName(workspace.playlists[1]), curatorName(workspace.playlists[3])],
    ['Nora Käfer', 'nora  käfer', 'List d']);
  // Scout's "answers me most": replies of pitches, by curator over every release.
  const rate = answerRates(workspace);
  assert.deepEqual(workspace.playlists.map(rate), [2 / 3, 2 / 3, 1, null, 0]);
});
