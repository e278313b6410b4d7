// Lookups on the live state, the same-playlist rule, merging research and the
// counts of the active release.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { ChangeRefused, ENTRIES_FULL_TEXT, addResearch, assure, entriesForSong, entry, equivalent, numbers, playlist, playlistsById, researchIndex, song } from '../../page/script/model/model-lookups.js';
import { MAX_ENTRIES, starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';


function entryOf(fields) {
  return {
    id: fields.id, songId: 'song1', playlistId: 'fog', status: 'saved', sent: '', spent: null, streams: null,
    listeners: null, playlistUrl: '', notes: '', customPitch: null, ...fields,
  };
}

test('song, playlist and entry find by exact id, first match first', () => {
  storeReplace(starter());
  state.songs.push({ id: 'song2', title: 'B', url: '', genre: 'Trap', mood: '', about: '' });
  assert.equal(song().id, 'song1');
  state.activeSong = 'song2';
  assert.equal(song().id, 'song2');
  state.activeSong = 'gone';
  assert.equal(song().id, 'song1', 'an unknown active song falls back to the first');

  assert.equal(playlist('heartbreak').platform, 'One Submit');
  assert.equal(playlist('HEARTBREAK'), undefined);

  state.activeSong = 'song1';
  state.entries.push(entryOf({ id: 'a', playlistId: 'fog' }), entryOf({ id: 'b', playlistId: 'fog', songId: 'song2' }));
  assert.equal(entry('fog').id, 'a');
  assert.equal(entry('fog', 'song2').id, 'b');
  assert.equal(entry('run'), undefined);
});

test('assure returns the existing entry or appends a new shortlisted one', () => {
  storeReplace(starter());
  const made = assure('run');
  assert.equal(state.entries.length, 1);
  assert.match(made.id, /^[0-9a-z]+$/);
  assert.deepEqual({ ...made, id: '' }, {
    id: '', songId: 'song1', playlistId: 'run', status: 'saved', sent: '', spent: null, streams: null,
    listeners: null, playlistUrl: '', notes: '', customPitch: null,
  });
  assert.equal(assure('run'), made);
  assert.equal(state.entries.length, 1);
});

test('equivalent: same safe submission address, or same name and curator up to case, blanks and punctuation', () => {
  const cases = [
    [{ url: 'https://groover.co/a/' }, { url: 'https://GROOVER.co/a', name: 'Other' }, true],
    [{ url: 'https://groover.co/a//', name: 'A' }, { url: 'https://groover.co/a', name: 'B' }, false],
    [{ url: 'http://groover.co/a', name: 'A' }, { url: 'http://groover.co/a', name: 'B' }, false],
    [{ name: 'Sad Trap!', curator: 'Grey  Season' }, { name: 'sad-trap', curator: 'greyseason' }, true],
    [{ name: 'Sad Trap', curator: 'Grey' }, { name: 'Sad Trap', curator: 'Green' }, false],
    [{ name: '★★', curator: '' }, { name: '♫', curator: undefined }, true],
    [{ url: 'https://a.example/', name: 'X', curator: 'Y' }, { url: 'https://b.example/', name: 'x', curator: 'y' }, true],
  ];
  for (const [a, b, expected] of cases) assert.equal(equivalent(a, b), expected, `${JSON.stringify(a)} ~ ${JSON.stringify(b)}`);
});

test('addResearch fills only the gaps of a known playlist', () => {
  storeReplace(starter());
  const known = playlist('purple');
  const before = structuredClone(known);
  known.note = '';
  known.cost = null;
  const merged = addResearch({
    name: ' PURPLE hour ', curator: 'lavender-tape', platform: 'Spotify', followers: 999, rate: 99, cost: 0,
    researchConfidence: 80, scenarioStreams: '', spotify: 'https://open.spotify.com/playlist/abc', country: 'US',
    note: 'found again', genres: ['pop'], focus: 'changed', url: 'https://x.example/', rateType: 'approval',
    redFlag: true, featured: true,
  });
  assert.equal(merged, known);
  assert.equal(state.playlists.length, 17);
  assert.deepEqual(known, {
    ...before, cost: 0, researchConfidence: 80, spotify: 'https://open.spotify.com/playlist/abc', country: 'US', note: 'found again',
  });
});

test('addResearch appends a new record with defaults for what the data lacks', () => {
  storeReplace(starter());
  const added = addResearch({ name: 'Fresh Finds', followers: 0, rate: 0, genres: ['trap'], redFlag: 'yes', spotify: 'https://open.spotify.com/playlist/x' });
  assert.equal(state.playlists.at(-1), added);
  assert.match(added.id, /^added_[0-9a-z]+$/);
  assert.deepEqual({ ...added, id: '' }, {
    id: '', name: 'Fresh Finds', curator: '', platform: 'Other', followers: 0, reachLabel: 'Reported audience',
    rate: 0, rateType: 'unknown', cost: null, genres: ['trap'], focus: '', url: '', spotify: 'https://open.spotify.com/playlist/x',
    country: '', note: '', featured: false, researchConfidence: null, scenarioStreams: null, redFlag: true, source: 'manual',
  });
  const bare = addResearch({ name: '', curator: 'Someone new', source: 'scout-import' });
  assert.deepEqual([bare.name, bare.redFlag, bare.source, bare.genres], ['Untitled', false, 'scout-import', []]);
});

test('a research index finds the same record as a scan, and keeps up with what is appended', () => {
  const record = (id, name, curator, url) => ({ id, name, curator, url });
  storeReplace({ playlists: [
    record('a', 'Night Drive', 'Ann', 'https://a.example/x/'),
    record('b', 'Other', 'Bo', 'https://b.example/'),
    record('c', 'night-drive!', 'ANN', ''),
    record('d', 'Night Drive', 'Ann', 'https://d.example/'),
    record('e', '', '', 'not an address'),
    record('f', 'Gold', '', 'https://g.example/p'),
  ] });
  const probes = [
    ['the address alone, with or without its trailing slash', { name: 'x', curator: 'y', url: 'https://a.example/x' }, 'a'],
    ['the names alone', { name: 'NIGHT drive', curator: 'ann', url: '' }, 'a'],
    ['names match an earlier record than the address', { name: 'Night Drive', curator: 'Ann', url: 'https://d.example/' }, 'a'],
    ['the address matches an earlier record than the names', { name: 'Gold', curator: '', url: 'https://b.example' }, 'b'],
    ['an address that is not https is no address', { name: 'q', curator: '', url: 'http://b.example/' }, undefined],
    ['empty names match empty names', { name: '', curator: '', url: '' }, 'e'],
    ['punctuation-only names have empty slugs', { name: '¿?', curator: '—', url: '' }, 'e'],
    ['nothing matches', { name: 'New', curator: 'One', url: 'https://new.example/' }, undefined],
  ];
  const index = researchIndex();
  for (const [what, data, expected] of probes) {
    assert.equal(state.playlists.find((p) => equivalent(p, data))?.id, expected, `scan: ${what}`);
    assert.equal(index.find(data)?.id, expected, `index: ${what}`);
  }
  // A record appended through addResearch is found by both keys afterwards,
  // and merging into it through the index fills its gaps.
  const added = addResearch({ name: 'Fresh', curator: 'Cy', url: 'https://fresh.example/' }, index);
  assert.equal(index.find({ name: 'fresh', curator: 'cy', url: '' }), added);
  assert.equal(index.find({ name: 'z', curator: '', url: 'https://fresh.example' }), added);
  assert.equal(addResearch({ name: 'FRESH', curator: 'cy', note: 'filled' }, index), added);
  assert.equal(added.note, 'filled');
  assert.equal(state.playlists.length, 7);
});

test('numbers count the active release over entries whose playlist exists', () => {
  storeReplace(starter());
  state.entries.push(
    entryOf({ id: '1', playlistId: 'fog', status: 'saved', spent: null }),
    entryOf({ id: '2', playlistId: 'run', status: 'submitted', spent: 6, streams: 0 }),
    entryOf({ id: '3', playlistId: 'trap', status: 'followup', spent: 9.5 }),
    entryOf({ id: '4', playlistId: 'sad', status: 'accepted', spent: 6, streams: 1200, listeners: 800 }),
    entryOf({ id: '5', playlistId: 'box', status: 'declined', streams: 30, listeners: 20 }),
    entryOf({ id: '6', playlistId: 'purple', songId: 'song2', status: 'accepted', spent: 100, streams: 5000 }),
    entryOf({ id: '7', playlistId: 'removed', status: 'accepted', spent: 100, streams: 5000 }),
  );
  assert.deepEqual(entriesForSong().map((e) => e.id), ['1', '2', '3', '4', '5']);
  assert.deepEqual(numbers(), {
    saved: 5, sent: 4, pending: 2, accepted: 1, spent: 21.5, streams: 1230, listeners: 820, measured: 3,
  });
  state.activeSong = 'song2';
  assert.deepEqual(numbers(), {
    saved: 1, sent: 1, pending: 0, accepted: 1, spent: 100, streams: 5000, listeners: 0, measured: 1,
  });
  state.activeSong = 'song3';
  assert.deepEqual(numbers(), {
    saved: 0, sent: 0, pending: 0, accepted: 0, spent: 0, streams: 0, listeners: 0, measured: 0,
  });
});

test('the research database by id follows appended records and a new list, first record of an id first', () => {
    const workspace = { playlists: [{ id: 'a', name: 'first' }, { id: 'b' }, { id: 'a', name: 'second' }] };
  assert.equal(playlistsById(workspace).get('a').name, 'first');
  assert.equal(playlistsById(workspace).has('c'), false);
  workspace.playlists.push({ id: 'c' });
  assert.equal(playlistsById(workspace).has('c'), true);
  workspace.playlists = [{ id: 'd' }];
  assert.deepEqual([...playlistsById(workspace).keys()], ['d']);
});

test('a new entry is refused once the workspace holds as many as a save may carry; an existing one is still found', () => {
  storeReplace(starter());
  for (let i = 0; i < MAX_ENTRIES; i += 1) state.entries.push(entryOf({ id: `e${i}`, songId: `s${i}` }));
  const refusal = (() => {
    try {
      assure('heartbreak');
    } catch (error) {
      return error;
    }
    return null;
  })();
  assert.ok(refusal instanceof ChangeRefused);
  assert.deepEqual([refusal.code, refusal.message], ['entries full', ENTRIES_FULL_TEXT]);
  assert.equal(state.entries.length, MAX_ENTRIES, 'nothing was added');
  state.entries[0].songId = state.activeSong;
  assert.equal(assure('fog'), state.entries[0]);
});
