// The first start: when the workspace is the untouched sample, and what
// starting one's own workspace changes.
import assert from 'node:assert/strict';
import test from 'node:test';

import { readSeed } from './support/page_logic.mjs';
import { sanitizeState, setField, starter } from '../../page/script/model/model-state.js';
import { exploreSample, isUntouchedSample, startOwnWorkspace } from '../../page/script/sections/home-logic.js';


test('the starter is the untouched sample, also after a load; anything of the artist\'s makes it a workspace', () => {
  assert.equal(isUntouchedSample(starter()), true);
  assert.equal(isUntouchedSample(sanitizeState(JSON.parse(JSON.stringify(starter())))), true);
  const browsed = starter();
  browsed.selection = 'fog';
  assert.equal(isUntouchedSample(browsed), true, 'the playlist Pitch shows is no change');

  const changes = [
    ['artist', (doc) => { doc.artist = 'Mira'; }],
    ['song mood', (doc) => { doc.songs[0].mood = 'bright'; }],
    ['a second release', (doc) => { doc.songs.push({ ...doc.songs[0], id: 'song_2' }); }],
    ['a shortlisted playlist', (doc) => { doc.entries.push({ id: 'e', songId: 'song1', playlistId: 'fog' }); }],
    ['an edited playlist', (doc) => { doc.playlists[3].note = 'mine'; }],
    ['a removed playlist', (doc) => { doc.playlists.pop(); }],
    ['the payout', (doc) => { doc.payout = 0.004; }],
    ['a queued reply', (doc) => { doc.autoQueue.push({ key: 'k' }); }],
    ['a handled reply', (doc) => { doc.processedEvents.push('fp'); }],
    ['a release date', (doc) => { setField(doc.songs[0], 'releaseDate', '2027-01-01'); }],
    ['a follow-up setting', (doc) => { setField(doc, 'followUpDays', 7); }],
    ['a choice made', (doc) => exploreSample(doc)],
  ];
  for (const [what, change] of changes) {
    const doc = starter();
    change(doc);
    assert.equal(isUntouchedSample(doc), false, what);
  }
  assert.equal(isUntouchedSample(null), false);
});

test('starting one\'s own workspace empties the artist and the sample release, keeps the research, and survives a load', () => {
  const doc = starter();
  startOwnWorkspace(doc);
  assert.equal(doc.artist, '');
  assert.deepEqual(doc.songs, [{ id: 'song1', title: '', url: '', genre: 'Melodic rap', mood: '', about: '' }]);
  assert.deepEqual(doc.playlists, readSeed());
  assert.equal(doc.firstStart, 'own');
  assert.equal(isUntouchedSample(doc), false);
  assert.equal(JSON.stringify(sanitizeState(JSON.parse(JSON.stringify(doc)))), JSON.stringify(doc));
  // Without the examples: each is archived on the day, and loads so.
  const own = starter();
  startOwnWorkspace(own, false, '2027-01-04');
  assert.deepEqual(own.playlists, readSeed().map((record) => ({ ...record, archived: '2027-01-04' })));
  assert.equal(JSON.stringify(sanitizeState(JSON.parse(JSON.stringify(own)))), JSON.stringify(own));
});
