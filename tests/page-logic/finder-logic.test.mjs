// The finder: folding, the ranking of a query against a record's texts,
// the groups with their cap, and the index made from a workspace.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { starter } from '../../page/script/model/model-state.js';
import { finderCountText, finderFold, finderIndex, finderKept, finderSearch, finderSearcher } from '../../page/script/sections/finder-logic.js';


// A playlist index of its own: each record a name and secondary texts.
function playlistsNamed(records) {
  return {
    song: [], entry: [], reply: [],
    playlist: records.map(([id, ...texts]) => ({ kind: 'playlist', id, name: texts[0], detail: '', texts: texts.map(finderFold) })),
  };
}

const found = (index, query, shown) => finderSearch(index, query, shown).flatMap((group) => group.items.map((item) => item.id));

test('folding drops case, accents, compatibility forms, vowel points and extra blanks, and writes a genre one way', () => {
  const cases = [
    ['Café Noir', 'cafe noir'], ['ÉTÉ  À\tParis ', 'ete a paris'], ['ＣＡＦＥ', 'cafe'], ['Straße', 'straße'],
    ['İstanbul', 'istanbul'], ['שָׁלוֹם', 'שלום'], ['مُوسِيقَى', 'موسيقى'], [null, ''],
    ['Neo-Soul  Nights', 'neosoul nights'], ['neo soul', 'neosoul'], ['NeoSoul', 'neosoul'], ['Hip Hop Daily', 'hiphop daily'],
    ['R&B Slow Jams', 'rnb slow jams'], ['Brandon and Bea', 'brandon and bea'], ['Chip Shop', 'chip shop'],
  ];
  for (const [text, folded] of cases) assert.equal(finderFold(text), folded, text);
});

test('exact before prefix before word start before contains; the name before the secondary texts', () => {
  const index = playlistsNamed([
    ['contains', 'Midnightlofi Mix', ''],
    ['wordstart', 'Chill Lofi', ''],
    ['curatorPrefix', 'Study Hours', 'Lofi Girl'],
    ['prefix', 'Lofi Beats', ''],
    ['exact', 'LoFi', ''],
    ['curatorExact', 'Night Owls', 'lofi'],
    ['none', 'Trap Nation', 'Lo Fi'],
    ['dashWord', 'Late-lofi', ''],
  ]);
  assert.deepEqual(found(index, 'lofi', 10), ['exact', 'curatorExact', 'prefix', 'curatorPrefix', 'wordstart', 'dashWord', 'contains']);
});

test('queries match whatever their case, accents and script, right-to-left names too', () => {
  const index = playlistsNamed([
    ['accent', 'Café Crème', 'Zoé'],
    ['hebrew', 'שירי לילה', 'דָּנָה'],
    ['arabic', 'أغاني الليل الحزينة', 'سارة'],
    ['mixed', 'Noche العربية', ''],
    ['genres', 'Night Drive', 'Curator', 'dark trap melodic'],
  ]);
  const cases = [
    ['CAFE', ['accent']], ['creme', ['accent']], ['zoe', ['accent']], ['café crème', ['accent']],
    ['לילה', ['hebrew']], ['דנה', ['hebrew']], ['שירי', ['hebrew']],
    ['الليل', ['arabic']], ['أغاني', ['arabic']], ['العربية', ['mixed']],
    ['trap', ['genres']], ['  night  ', ['genres']], ['', []], ['   ', []], ['zzz', []],
  ];
  for (const [query, ids] of cases) assert.deepEqual(found(index, query, 10), ids, query);
});

test('a genre is found however it is written, in the name or the genres', () => {
  const index = playlistsNamed([
    ['named', 'Neo-Soul Nights', 'Ann'],
    ['tagged', 'Velvet Hours', 'Bo', 'Soul, neo soul'],
    ['other', 'Soul Kitchen', 'Cy'],
  ]);
  for (const query of ['neo soul', 'neo-soul', 'neosoul', 'Neo Soul']) assert.deepEqual(found(index, query, 10), ['named', 'tagged'], query);
});

test('ties keep the index order; each group shows its best few and counts them all', () => {
  const index = playlistsNamed(Array.from({ length: 9 }, (_, i) => [`p${i}`, i === 7 ? 'Trap' : `Trap ${i}`, '']));
  const [group] = finderSearch(index, 'trap', 3);
  assert.deepEqual([group.kind, group.label, group.total], ['playlist', 'Playlists', 9]);
  assert.deepEqual(group.items.map((item) => item.id), ['p7', 'p0', 'p1'], 'the exact name first, then the others in order');
  assert.equal(finderSearch(index, 'trap').at(0).items.length, 6, 'six of a kind by default');
});

test('a searcher that narrows as the query grows finds what a fresh search finds', () => {
  const index = playlistsNamed([
    ['a', 'Trap Nation', ''], ['b', 'Dark Trap', 'Trappist'], ['c', 'Night Drive', 'tr ap'], ['d', 'Atrapalo', ''], ['e', 'Drill', 'Trap'],
  ]);
  const search = finderSearcher(index);
  for (const query of ['t', 'tr', 'tra', 'trap', 'trap n', 'trap', 'ap', 'x', 'tr', 'dark trap', 'DARK TRAP']) {
    assert.deepEqual(search(query, 3), finderSearch(index, query, 3), query);
  }
});

test('the index holds songs, playlists, entries with the active release first, and queued replies', () => {
  const workspace = starter();
  workspace.songs = [
    { id: 's1', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '', releaseDate: '2026-03-01' },
    { id: 's2', title: '', url: '', genre: 'R&B', mood: '', about: '' },
  ];
  workspace.activeSong = 's2';
  const entry = (id, songId, playlistId, status, notes = '') => ({
    id, songId, playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '', notes, customPitch: null,
  });
  workspace.entries = [
    entry('e1', 's1', 'fog', 'submitted', 'Curator asked for the clean version'), entry('e2', 's2', 'fog', 'accepted'),
    entry('gone', 's1', 'deleted-playlist', 'saved'),
  ];
  workspace.autoQueue = [{
    key: 'q1', fingerprint: 'f', eventId: '', entryId: 'e1', issue: '', status: 'accepted', source: 'Groover',
    message: 'We added your song to the playlist', playlistUrl: '', timestamp: '', label: '',
  }];
  const index = finderIndex(workspace);
  const fog = workspace.playlists.find((record) => record.id === 'fog');
  assert.deepEqual(index.song.map((item) => [item.id, item.name, item.detail]),
    [['s1', 'Night Drive', 'Trap · 2026-03-01'], ['s2', 'Untitled release', 'R&B']]);
  assert.equal(index.playlist.length, workspace.playlists.length);
  assert.deepEqual(index.entry.map((item) => [item.id, item.name, item.detail, item.playlistId, item.songId]), [
    ['e2', fog.name, 'Accepted · Untitled release', 'fog', 's2'],
    ['e1', fog.name, 'Submitted · Night Drive', 'fog', 's1'],
  ]);
  assert.deepEqual(index.reply.map((item) => [item.id, item.name, item.detail]), [['q1', fog.name, 'Groover · We added your song to the playlist']]);

  assert.deepEqual(finderSearch(index, 'clean version').map((group) => [group.kind, group.items.map((item) => item.id)]), [['entry', ['e1']]]);
  assert.deepEqual(finderSearch(index, 'added your').map((group) => group.kind), ['reply']);
  assert.deepEqual(finderSearch(index, fog.name).map((group) => group.kind), ['playlist', 'entry', 'reply'],
    'groups in a fixed order: songs, playlists, Tracker, review queue');
});

test('the line under the field says what was found', () => {
  const index = playlistsNamed([['a', 'Trap', ''], ['b', 'Trap Two', '']]);
  const cases = [['', 'Type a name, curator, genre, note or reply.'], ['trap', '2 matches'], ['two', '1 match'], [' zzz ', 'Nothing matches “zzz”.']];
  for (const [query, text] of cases) assert.equal(finderCountText(finderSearch(index, query), query), text, query);
});

test('an index kept across changes holds what a fresh index holds, after each kind of change', () => {
  const workspace = starter();
  workspace.songs = [
    { id: 's1', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '' },
    { id: 's2', title: 'Slow Burn', url: '', genre: 'R&B', mood: '', about: '' },
  ];
  workspace.activeSong = 's1';
  const entry = (id, songId, playlistId, status, notes = '') => ({
    id, songId, playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '', notes, customPitch: null,
  });
  workspace.entries = [entry('e1', 's1', 'fog', 'submitted', 'asked for the clean version'), entry('e2', 's2', 'purple', 'saved')];
  workspace.autoQueue = [{
    key: 'q1', fingerprint: 'f', eventId: '', entryId: 'e1', issue: '', status: 'accepted', source: 'Groover',
    message: 'We added your song', playlistUrl: '', timestamp: '', label: '',
  }];
  const fog = () => workspace.playlists.find((record) => record.id === 'fog');
  const changes = [
    ['a playlist added', () => workspace.playlists.push({ ...fog(), id: 'new1', name: 'Velvet Hours', curator: 'Mara', genres: ['soul'] })],
    ['a playlist renamed', () => { fog().name = 'Fog Machine Renamed'; }],
    ['a playlist curator changed', () => { fog().curator = 'Ilse'; }],
    ['a playlist genre added', () => { fog().genres.push('emo'); }],
    ['a playlist archived', () => { fog().archived = '2026-01-02'; }],
    ['a playlist removed', () => { workspace.playlists = workspace.playlists.filter((record) => record.id !== 'new1'); }],
    ['an entry added', () => workspace.entries.push(entry('e3', 's2', 'heartbreak', 'followup', 'wrote back twice'))],
    ['an entry status changed', () => { workspace.entries[0].status = 'accepted'; }],
    ['an entry note written', () => { workspace.entries[1].notes = 'Prefers demos under three minutes'; }],
    ['an entry moved to another playlist', () => { workspace.entries[1].playlistId = 'rizing'; }],
    ['a release renamed', () => { workspace.songs[1].title = 'Slower Burn'; }],
    ['a release dated and its genre changed', () => { workspace.songs[0].releaseDate = '2026-05-01'; workspace.songs[0].genre = 'Drill'; }],
    ['the active release switched', () => { workspace.activeSong = 's2'; }],
    ['an entry removed', () => { workspace.entries = workspace.entries.filter((record) => record.id !== 'e3'); }],
    ['a reply queued', () => workspace.autoQueue.push({ ...workspace.autoQueue[0], key: 'q2', entryId: 'e2', message: 'Not for us, sorry' })],
    ['a reply approved', () => { workspace.autoQueue = workspace.autoQueue.filter((record) => record.key !== 'q1'); }],
    ['a whole workspace loaded', () => Object.assign(workspace, structuredClone(workspace))],
  ];
  const kept = finderKept();
  finderIndex(workspace, kept);
  for (const [what, make] of changes) {
    make();
    const index = finderIndex(workspace, kept);
    assert.deepEqual(index, finderIndex(workspace), what);
    for (const query of ['fog', 'renamed', 'ilse', 'emo', 'velvet', 'twice', 'demos', 'slower', 'drill', 'sorry', 'accepted']) {
      assert.deepEqual(finderSearch(index, query), finderSearch(finderIndex(workspace), query), `${what}: ${query}`);
    }
  }
});
