// The live playlist search's rules: which rows are shown, the addresses it
// asks, what a card says, a lookup's figures, and what a saved row becomes.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { catalogPlaylistId, liveScoutCardFacts, liveScoutDetailFailText, liveScoutDetailPath, liveScoutDirectLink, liveScoutFailText, liveScoutFoundText, liveScoutKeepFigures, liveScoutLinkOK, liveScoutNextOffset, liveScoutPage, liveScoutRefreshed, liveScoutResearch, liveScoutSave, liveScoutSearchPath, liveScoutShows } from '../../page/script/sections/search-logic.js';


const ID = '37i9dQZF1DX0XUsuxWHRQd';

test('the playlist link pattern', () => {
  const cases = [
    [`https://open.spotify.com/playlist/${ID}`, true],
    [`https://open.spotify.com/playlist/${ID}?si=abc&x=<b>`, true],
    [`https://open.spotify.com/playlist/${ID}?`, true],
    [`https://open.spotify.com/playlist/${ID}?a\nb`, true],
    [`https://open.spotify.com/playlist/${ID}/`, false],
    [`https://open.spotify.com/playlist/${ID.slice(1)}`, false],
    [`https://open.spotify.com/playlist/${ID}x`, false],
    [`https://open.spotify.com/playlist/${ID.slice(1)}-`, false],
    [`https://open.spotify.com/playlist/${ID}#x`, false],
    [`http://open.spotify.com/playlist/${ID}`, false],
    [`https://OPEN.spotify.com/playlist/${ID}`, false],
    [`https://evil.example/playlist/${ID}`, false],
    [`https://open.spotify.com.evil.example/playlist/${ID}`, false],
    [`https://open.spotify.com:443/playlist/${ID}`, false],
    [`https://user@open.spotify.com/playlist/${ID}`, false],
    [`https://open.spotify.com/album/${ID}`, false],
    [` https://open.spotify.com/playlist/${ID}`, false],
    [`https://open.spotify.com/playlist/${ID} `, false],
    [`javascript:alert(1)//https://open.spotify.com/playlist/${ID}`, false],
    [`https://open.spotify.com/playlist/ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ`, false],
    ['', false],
    [null, false],
    [42, false],
  ];
  for (const [url, shown] of cases) assert.equal(liveScoutLinkOK(url), shown, JSON.stringify(url));
});

test('a row is shown only with a name and a good link', () => {
  const url = `https://open.spotify.com/playlist/${ID}`;
  const cases = [
    [{ name: 'A', url }, true],
    [{ name: '', url }, false],
    [{ url }, false],
    [{ name: 7, url }, false],
    [{ name: 'A', url: url + '/' }, false],
    [null, false],
    [undefined, false],
    ['row', false],
  ];
  for (const [row, shown] of cases) assert.equal(liveScoutShows(row), shown, JSON.stringify(row));
});

test('the addresses it asks and the direct search link', () => {
  assert.equal(liveScoutSearchPath('dark trap & more', 0), '/api/scout?q=dark%20trap%20%26%20more&offset=0');
  assert.equal(liveScoutSearchPath('ü?#', 990), '/api/scout?q=%C3%BC%3F%23&offset=990');
  assert.equal(liveScoutDetailPath(ID), `/api/scout/playlist?id=${ID}`);
  assert.equal(liveScoutDetailPath('a/b?c'), '/api/scout/playlist?id=a%2Fb%3Fc');
  assert.deepEqual([0, 10, 970, 980, 985, 990].map(liveScoutNextOffset), [10, 20, 980, 990, 990, 990]);
  assert.equal(liveScoutDirectLink('  dark trap/ü '), 'https://open.spotify.com/search/dark%20trap%2F%C3%BC/playlists');
  assert.equal(liveScoutDirectLink(''), 'https://open.spotify.com/search//playlists');
});

test('an answer keeps its first 10 rows; anything but a list of playlists is refused', () => {
  const rows = Array.from({ length: 25 }, (_, i) => ({ name: `r${i}` }));
  const page = liveScoutPage({ playlists: rows, has_more: true });
  assert.deepEqual([page.rows.length, page.rows[9].name, page.more], [10, 'r9', true]);
  assert.equal(liveScoutPage({ playlists: [], has_more: 'yes' }).more, false);
  for (const answer of [{}, { playlists: {} }, null, [], 'x']) {
    assert.throws(() => liveScoutPage(answer), { message: 'Unexpected service response' });
  }
  assert.equal(liveScoutFoundText(1), '1 public playlists found in this page. Actual streams and approval rates are not available from Spotify.');
  assert.equal(liveScoutFailText('Not connected'), 'Live search unavailable: Not connected Use “Search on Spotify directly” in the meantime.');
  assert.equal(liveScoutDetailFailText('Gone'), 'Could not retrieve details: Gone');
});

test('a card shows what the catalog gave and says what is unknown', () => {
  const url = `https://open.spotify.com/playlist/${ID}`;
  const full = liveScoutCardFacts({ name: '<b>Night</b>', curator: 'Ana', description: 'd'.repeat(400), followers: 28300.4, tracks: 0, url });
  assert.deepEqual(full, { name: '<b>Night</b>', curator: 'Curator: Ana', description: 'd'.repeat(300), followers: '28,300', tracks: '0', url });
  const bare = liveScoutCardFacts({ name: 'N', url, followers: null, tracks: '12', curator: { x: 1 }, description: 5 });
  assert.deepEqual([bare.curator, bare.description, bare.followers, bare.tracks], ['Curator: Not provided', 'No description supplied', 'Unknown', 'Unknown']);
  assert.equal(liveScoutCardFacts({ name: 'N', url, followers: Infinity }).followers, 'Unknown');
});

test('a lookup refreshes the figures of the same playlist only', () => {
  const row = { id: ID, name: 'N', followers: 5, tracks: 6 };
  assert.deepEqual(liveScoutRefreshed(row, { playlist: { id: ID, followers: 70, tracks: 8 } }), { ...row, followers: 70, tracks: 8 });
  assert.deepEqual(liveScoutRefreshed(row, { playlist: { id: ID, tracks: 8 } }), { ...row, followers: undefined, tracks: 8 });
  assert.equal(liveScoutCardFacts({ ...liveScoutRefreshed(row, { playlist: { id: ID } }), url: '' }).followers, 'Unknown');
  for (const answer of [{ playlist: { id: 'other', followers: 1 } }, {}, null, { playlist: null }]) {
    assert.equal(liveScoutRefreshed(row, answer), null, JSON.stringify(answer));
  }
  assert.equal(liveScoutRefreshed(undefined, { playlist: { id: ID } }), null);
});

test('a saved row becomes a Spotify research record; a known playlist only fills its gaps', () => {
  const url = `https://open.spotify.com/playlist/${ID}?si=1`;
  const description = 'x'.repeat(700);
  assert.deepEqual(liveScoutResearch({ name: 'Late Night', curator: 'Ana', description, followers: 1200, tracks: 40, url }), {
    name: 'Late Night', curator: 'Ana', platform: 'Spotify', followers: 1200, rate: null, cost: null, genres: [],
    focus: 'x'.repeat(600), url: '', spotify: url, source: 'spotify-public-metadata', researchConfidence: null,
    note: 'Imported from public Spotify catalog. Curator contact and submission eligibility not verified.',
  });
  const odd = liveScoutResearch({ name: 'n'.repeat(300), followers: '12', url });
  assert.deepEqual([odd.name.length, odd.curator, odd.followers, odd.focus], [220, '', null, '']);
  assert.equal(liveScoutResearch({ name: 'A', followers: -4, url }).followers, 0);

  storeReplace(starter());
  const count = state.playlists.length;
  const saved = liveScoutSave({ name: 'Late Night', curator: 'Ana', followers: 1200, url });
  assert.equal(state.playlists.length, count + 1);
  assert.deepEqual([saved.reachLabel, saved.platform, saved.spotify, saved.url], ['Public Spotify followers', 'Spotify', url, '']);
  liveScoutSave({ name: 'Late Night', curator: 'Ana', followers: 1200, url });
  assert.equal(state.playlists.length, count + 1, 'the same row twice adds one record');

  // A stored playlist with the same name and curator up to case, blanks and
  // punctuation keeps its own values and takes only what it lacks.
  const fog = state.playlists.find((p) => p.id === 'fog');
  fog.followers = null;
  fog.spotify = '';
  const merged = liveScoutSave({ name: ` ${fog.name.toUpperCase()}!`, curator: fog.curator.toLowerCase(), description: 'new focus', followers: 99, url });
  assert.equal(merged, fog);
  assert.equal(state.playlists.length, count + 1);
  assert.deepEqual([fog.followers, fog.spotify, fog.reachLabel, fog.platform], [99, url, 'Public Spotify followers', 'Groover']);
  assert.notEqual(fog.focus, 'new focus');

  // One that keeps its own audience figure keeps the caption saying what it counts.
  const rizing = state.playlists.find((p) => p.id === 'rizing');
  const ownFigure = [rizing.followers, rizing.reachLabel];
  assert.equal(liveScoutSave({ name: rizing.name, curator: rizing.curator, followers: 5, url }), rizing);
  assert.deepEqual([rizing.followers, rizing.reachLabel], ownFigure);

  // A full database takes nothing, not even a merge.
  state.playlists = Array.from({ length: 7000 }, (_, i) => ({ ...fog, id: `p${i}` }));
  assert.equal(liveScoutSave({ name: 'Another', curator: '', url }), null);
  assert.equal(state.playlists.length, 7000);
  state.playlists.pop();
  assert.ok(liveScoutSave({ name: 'Another', curator: '', url }));
  assert.equal(state.playlists.length, 7000);
});

test('shown figures join the history of each stored playlist that links the same catalog playlist', () => {
  const OTHER = '1234567890abcdefghijAB';
  assert.equal(catalogPlaylistId(`https://open.spotify.com/playlist/${ID}?si=9`), ID);
  for (const bad of [`https://open.spotify.com/playlist/${ID}/`, `https://evil.example/playlist/${ID}`, '', null]) {
    assert.equal(catalogPlaylistId(bad), '', String(bad));
  }
  storeReplace(starter());
  const [fog, run, sad] = ['fog', 'run', 'sad'].map((id) => state.playlists.find((p) => p.id === id));
  fog.spotify = `https://open.spotify.com/playlist/${ID}`;
  run.spotify = `https://open.spotify.com/playlist/${ID}?si=abc`;
  sad.spotify = `https://open.spotify.com/playlist/${OTHER}`;
  const row = (id, followers, fields = {}) => ({ id, name: 'Row', url: `https://open.spotify.com/playlist/${id}`, followers, ...fields });
  const rows = [
    row(ID, 30100),
    row(OTHER, null),                                      // no figure
    row('zzzzzzzzzzzzzzzzzzzzzz', 5),                       // no stored playlist
    row(OTHER, 7, { url: `https://evil.example/playlist/${OTHER}` }), // never shown
  ];
  assert.equal(liveScoutKeepFigures(rows, 'search', '2026-11-02'), 2);
  assert.deepEqual(fog.followerHistory, [{ date: '2026-11-02', followers: 30100, source: 'search' }]);
  assert.deepEqual(run.followerHistory, fog.followerHistory);
  assert.equal('followerHistory' in sad, false);
  assert.equal(fog.followers, 28300, 'the playlist keeps its own figure');
  // The same figure again changes nothing; a lookup the same day replaces it.
  assert.equal(liveScoutKeepFigures(rows, 'search', '2026-11-02'), 0);
  assert.equal(liveScoutKeepFigures([row(ID, 30150)], 'stats', '2026-11-02'), 2);
  assert.deepEqual(fog.followerHistory, [{ date: '2026-11-02', followers: 30150, source: 'stats' }]);
  assert.equal(liveScoutKeepFigures([row(ID, 70000)], 'stats', '2026-11-03'), 2);
  assert.deepEqual(fog.followerHistory.map((item) => item.followers), [30150, 70000]);
});
