// Every document from outside passes sanitizeState before it becomes the
// page's state: what it keeps, repairs, drops and refuses.
import assert from 'node:assert/strict';
import test from 'node:test';

import { readSeed } from './support/page_logic.mjs';
import { clearField, sanitizeState, setField, starter, validData } from '../../page/script/model/model-state.js';


const TOP_LEVEL_KEYS = [
  'schema', 'artist', 'songs', 'activeSong', 'playlists', 'entries', 'payout', 'selection',
  'autoQueue', 'processedEvents', 'autoEndpoint',
];

function songOf(fields) {
  return { id: 's1', title: 'Night Drive', url: '', genre: 'Trap', mood: '', about: '', ...fields };
}

function playlistOf(fields) {
  return {
    id: 'p1', name: 'List', curator: 'Curator', platform: 'Groover', followers: 100, reachLabel: 'Playlist followers',
    rate: 10, rateType: 'share', cost: null, genres: ['trap'], focus: '', url: '', spotify: '', country: '',
    note: '', featured: false, researchConfidence: null, scenarioStreams: null, redFlag: false, source: 'manual',
    ...fields,
  };
}

function entryOf(fields) {
  return {
    id: 'e1', songId: 's1', playlistId: 'p1', status: 'submitted', sent: '2025-03-04', spent: 6,
    streams: null, listeners: null, playlistUrl: '', notes: '', customPitch: null, ...fields,
  };
}

// A small valid document; each case changes what it tests.
function documentOf(fields = {}) {
  return {
    schema: 2, artist: 'Mira Vale', songs: [songOf({})], activeSong: 's1', playlists: [playlistOf({})],
    entries: [], payout: 0.004, selection: 'p1', autoQueue: [], processedEvents: [], autoEndpoint: '', ...fields,
  };
}

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    Object.freeze(value);
    for (const inner of Object.values(value)) deepFreeze(inner);
  }
  return value;
}

test('a new workspace', () => {
  const fresh = starter();
  assert.deepEqual(Object.keys(fresh), TOP_LEVEL_KEYS);
  assert.deepEqual(fresh.songs, [
    { id: 'song1', title: '', url: '', genre: 'Melodic rap', mood: 'dark, atmospheric', about: '' },
  ]);
  assert.equal(fresh.artist, 'Vero Lanz');
  assert.equal(fresh.activeSong, 'song1');
  assert.equal(fresh.selection, 'heartbreak');
  assert.equal(fresh.payout, 0.003);
  assert.deepEqual(fresh.playlists, readSeed());
  // A deep copy: editing the workspace never reaches the seed.
  fresh.playlists[0].genres.push('changed');
  fresh.playlists[0].name = 'changed';
  assert.deepEqual(starter().playlists, readSeed());
});

test('a clean document passes unchanged, in key order, and its input is left untouched', () => {
  const input = deepFreeze(documentOf({ entries: [entryOf({})], processedEvents: ['fp1'] }));
  const copy = structuredClone(input);
  const out = sanitizeState(input);
  assert.deepEqual(out, copy);
  assert.deepEqual(Object.keys(out), TOP_LEVEL_KEYS);
  assert.deepEqual(Object.keys(out.playlists[0]), Object.keys(playlistOf({})));
  assert.notEqual(out.playlists[0].genres, input.playlists[0].genres);
  // The starter survives a load as it is.
  assert.deepEqual(sanitizeState(starter()), starter());
});

test('the two refusals', () => {
  const big = (count, make) => Array.from({ length: count }, (_, i) => make(i));
  const cases = [
    [null, 'Invalid backup structure'],
    [[], 'Invalid backup structure'],
    ['{"songs":[]}', 'Invalid backup structure'],
    [{ songs: [], playlists: [] }, 'Invalid backup structure'],
    [{ songs: {}, playlists: [], entries: [] }, 'Invalid backup structure'],
    [{ songs: [], playlists: [], entries: null }, 'Invalid backup structure'],
    [documentOf({ songs: big(501, (i) => songOf({ id: `s${i}` })) }), 'Backup is too large'],
    [documentOf({ playlists: big(7001, (i) => playlistOf({ id: `p${i}` })) }), 'Backup is too large'],
    [documentOf({ entries: big(15001, () => null) }), 'Backup is too large'],
    // Counted before anything is dropped.
    [documentOf({ songs: big(501, () => 'not a song') }), 'Backup is too large'],
  ];
  for (const [input, message] of cases) {
    assert.throws(() => sanitizeState(input), { message }, JSON.stringify(input)?.slice(0, 60));
  }
  const atLimits = sanitizeState(documentOf({
    songs: big(500, (i) => songOf({ id: `s${i}` })),
    playlists: big(7000, (i) => playlistOf({ id: `p${i}` })),
    entries: big(15000, (i) => entryOf({ id: `e${i}`, songId: `s${i % 500}`, playlistId: `p${Math.floor(i / 500)}` })),
  }));
  assert.deepEqual([atLimits.songs.length, atLimits.playlists.length, atLimits.entries.length], [500, 7000, 15000]);
});

test('validData tells a workspace from other JSON', () => {
  assert.equal(validData({ songs: [], playlists: [], entries: [] }), true);
  for (const other of [null, [], 'text', { songs: [], playlists: [] }, { songs: [], playlists: [], entries: {} }]) {
    assert.equal(validData(other), false, JSON.stringify(other));
  }
});

test('top-level values', () => {
  const cases = [
    [{ artist: '' }, 'artist', 'Vero Lanz'],
    [{ artist: undefined }, 'artist', 'Vero Lanz'],
    [{ artist: null }, 'artist', 'Vero Lanz'],
    [{ artist: 'x'.repeat(200) }, 'artist', 'x'.repeat(180)],
    [{ artist: 42 }, 'artist', '42'],
    [{ schema: 7 }, 'schema', 2],
    [{ payout: 'word' }, 'payout', 0.003],
    [{ payout: '' }, 'payout', 0.003],
    [{ payout: undefined }, 'payout', 0.003],
    [{ payout: null }, 'payout', 0.003],
    [{ payout: 0 }, 'payout', 0],
    [{ payout: 50 }, 'payout', 10],
    [{ payout: -1 }, 'payout', 0],
    [{ payout: '0.005' }, 'payout', 0.005],
    [{ activeSong: 'S1' }, 'activeSong', 's1'],
    [{ selection: 'nope' }, 'selection', 'p1'],
    [{ autoEndpoint: 'https://feed.example.com/x' }, 'autoEndpoint', 'https://feed.example.com/x'],
    [{ autoEndpoint: 'https://feed.example.com/x?y=1' }, 'autoEndpoint', ''],
    [{ autoEndpoint: 'https://printer.local/x' }, 'autoEndpoint', ''],
  ];
  for (const [fields, key, expected] of cases) {
    assert.deepEqual(sanitizeState(documentOf(fields))[key], expected, JSON.stringify(fields).slice(0, 60));
  }
  const withExtras = sanitizeState({ ...documentOf(), ...JSON.parse('{"secret": "x", "__proto__": {"polluted": 1}}') });
  assert.deepEqual(Object.keys(withExtras), TOP_LEVEL_KEYS);
  assert.equal(withExtras.polluted, undefined);
});

test('songs: first of an id wins, ids cut before they are compared, fields converted', () => {
  const long = 'a'.repeat(128);
  const out = sanitizeState(documentOf({
    songs: [
      null, 5, 'song', ['s9'],
      songOf({ id: 's1', title: 't'.repeat(300), url: 'http://open.spotify.com/track/1', genre: '', mood: 'm'.repeat(400), about: 'b'.repeat(5000) }),
      songOf({ id: 's1', title: 'second with the same id' }),
      songOf({ id: '' }),
      songOf({ id: long + 'x', title: 'cut' }),
      songOf({ id: long + 'y', title: 'same once cut' }),
      songOf({ id: 7, url: 'https://OPEN.spotify.com/track/abc', genre: undefined }),
      { id: 's8', extra: 'dropped' },
    ],
  }));
  assert.deepEqual(out.songs, [
    { id: 's1', title: 't'.repeat(220), url: '', genre: 'Melodic rap', mood: 'm'.repeat(300), about: 'b'.repeat(4000) },
    { id: long, title: 'cut', url: '', genre: 'Trap', mood: '', about: '' },
    { id: '7', title: 'Night Drive', url: 'https://open.spotify.com/track/abc', genre: 'Melodic rap', mood: '', about: '' },
    { id: 's8', title: '', url: '', genre: 'Melodic rap', mood: '', about: '' },
  ]);
});

test('an empty song list loads the starter song with no entries, even for song1', () => {
  const out = sanitizeState(documentOf({
    songs: [songOf({ id: '' }), 'x'],
    activeSong: 'song1',
    entries: [entryOf({ songId: 'song1' })],
  }));
  assert.deepEqual(out.songs, starter().songs);
  assert.equal(out.activeSong, 'song1');
  assert.deepEqual(out.entries, []);
});

test('playlists whose ids are all missing load as the seed, with no entries and the first one selected', () => {
  const out = sanitizeState(documentOf({
    playlists: [playlistOf({ id: '' }), playlistOf({ id: undefined })],
    entries: [entryOf({ playlistId: 'heartbreak' })],
    selection: 'heartbreak',
  }));
  assert.deepEqual(out.playlists, readSeed());
  assert.deepEqual(out.entries, []);
  assert.equal(out.selection, 'fog');
});

test('playlist fields are converted, capped and defaulted', () => {
  const out = sanitizeState(documentOf({
    playlists: [playlistOf({
      name: '', curator: 'c'.repeat(300), platform: '', followers: -5, reachLabel: '', rate: 150, rateType: 'Approval',
      cost: 2000000, genres: Array.from({ length: 35 }, (_, i) => (i === 0 ? 'g'.repeat(100) : i === 1 ? 7 : `g${i}`)),
      focus: 'f'.repeat(2000), url: 'https://user:pw@groover.co/x', spotify: 'https://open.spotify.com/playlist/x',
      country: 'k'.repeat(120), note: 'n'.repeat(5000), featured: 'true', researchConfidence: 'high',
      scenarioStreams: '2e9', redFlag: 1, source: '', unknownField: 'dropped',
    })],
  }));
  const [record] = out.playlists;
  assert.deepEqual(record, {
    id: 'p1',
    name: 'Untitled',
    curator: 'c'.repeat(220),
    platform: 'Other',
    followers: 0,
    reachLabel: 'Reported audience',
    rate: 100,
    rateType: 'unknown',
    cost: 1000000,
    genres: ['g'.repeat(90), '7', ...Array.from({ length: 28 }, (_, i) => `g${i + 2}`)],
    focus: 'f'.repeat(1500),
    url: '',
    spotify: 'https://open.spotify.com/playlist/x',
    country: 'k'.repeat(100),
    note: 'n'.repeat(4000),
    featured: false,
    researchConfidence: null,
    scenarioStreams: 1000000000,
    redFlag: false,
    source: 'import',
  });
  const kept = sanitizeState(documentOf({ playlists: [playlistOf({ genres: 'trap', featured: true, redFlag: true, rateType: 'approval' })] }));
  assert.deepEqual(
    [kept.playlists[0].genres, kept.playlists[0].featured, kept.playlists[0].redFlag, kept.playlists[0].rateType],
    [[], true, true, 'approval'],
  );
});

test('entries: one per song and playlist, a usable id, known song and playlist', () => {
  const out = sanitizeState(documentOf({
    songs: [songOf({ id: 's1' }), songOf({ id: 's2' })],
    playlists: [playlistOf({ id: 'p1' }), playlistOf({ id: 'p2' })],
    entries: [
      entryOf({ id: 'e1' }),
      entryOf({ id: 'e2', notes: 'same pair, other id' }),
      entryOf({ id: '', playlistId: 'p2', notes: 'new pair, no id' }),
      entryOf({ id: 'e1', songId: 's2', notes: 'new pair, taken id' }),
      entryOf({ id: 'e3', songId: 'gone' }),
      entryOf({ id: 'e4', playlistId: 'gone' }),
      'not an entry',
      entryOf({ id: 'e5', songId: 's2', playlistId: 'p2' }),
    ],
  }));
  assert.deepEqual(out.entries.map((e) => e.id), ['e1', 'e5']);
});

test('entry fields are converted, capped and defaulted', () => {
  const cases = [
    [{ status: 'Accepted' }, 'status', 'saved'],
    [{ status: 'accepted' }, 'status', 'accepted'],
    [{ status: 'follow up' }, 'status', 'saved'],
    [{ sent: '2025-3-04' }, 'sent', ''],
    [{ sent: '2025-03-4' }, 'sent', ''],
    [{ sent: '2025-03-04T10:00:00Z' }, 'sent', ''],
    [{ sent: '2025-03-04\n' }, 'sent', ''],
    [{ sent: '2025-99-99' }, 'sent', '2025-99-99'],
    [{ sent: null }, 'sent', ''],
    [{ spent: -3 }, 'spent', 0],
    [{ spent: 2e6 }, 'spent', 1000000],
    [{ spent: '6.5' }, 'spent', 6.5],
    [{ streams: '1,000' }, 'streams', null],
    [{ streams: 3e9 }, 'streams', 1000000000],
    [{ listeners: '' }, 'listeners', null],
    [{ playlistUrl: 'http://open.spotify.com/playlist/x' }, 'playlistUrl', ''],
    [{ playlistUrl: 'https://open.spotify.com/playlist/x' }, 'playlistUrl', 'https://open.spotify.com/playlist/x'],
    [{ notes: 'n'.repeat(12000) }, 'notes', 'n'.repeat(10000)],
    [{ customPitch: undefined }, 'customPitch', null],
    [{ customPitch: null }, 'customPitch', null],
    [{ customPitch: '' }, 'customPitch', ''],
    [{ customPitch: 'p'.repeat(12000) }, 'customPitch', 'p'.repeat(10000)],
  ];
  for (const [fields, key, expected] of cases) {
    const out = sanitizeState(documentOf({ entries: [entryOf(fields)] }));
    assert.deepEqual(out.entries[0][key], expected, JSON.stringify(fields).slice(0, 60));
  }
  const { entries } = sanitizeState(documentOf({ entries: [{ id: 'e1', songId: 's1', playlistId: 'p1', extra: 1 }] }));
  assert.deepEqual(entries, [{
    id: 'e1', songId: 's1', playlistId: 'p1', status: 'saved', sent: '', spent: null, streams: null,
    listeners: null, playlistUrl: '', notes: '', customPitch: null,
  }]);
});

test('processed reply fingerprints: the last 3,000 texts, cut, without repeats', () => {
  const many = Array.from({ length: 5000 }, (_, i) => `fp${i % 2500}`);
  const out = sanitizeState(documentOf({ processedEvents: many }));
  // The last 3,000 are fp2000…fp2499 followed by fp0…fp2499.
  assert.equal(out.processedEvents.length, 2500);
  assert.deepEqual(out.processedEvents.slice(0, 2), ['fp2000', 'fp2001']);
  assert.equal(out.processedEvents.at(-1), 'fp1999');

  const mixed = sanitizeState(documentOf({ processedEvents: ['a', 5, null, { x: 1 }, 'x'.repeat(1400), 'x'.repeat(1300), 'a'] }));
  assert.deepEqual(mixed.processedEvents, ['a', 'x'.repeat(1300)]);
  assert.deepEqual(sanitizeState(documentOf({ processedEvents: 'fp' })).processedEvents, []);
});

test('review queue records: at most 250, rebuilt field by field', () => {
  const records = Array.from({ length: 300 }, (_, i) => ({ key: `k${i}` }));
  assert.equal(sanitizeState(documentOf({ autoQueue: records })).autoQueue.length, 250);
  // The first 250 items are taken before non-records are dropped.
  const withJunk = [null, 'x', ...records];
  assert.equal(sanitizeState(documentOf({ autoQueue: withJunk })).autoQueue.length, 248);

  const out = sanitizeState(documentOf({
    entries: [entryOf({ id: 'e1' }), entryOf({ id: 'e2', songId: 'gone' })],
    autoQueue: [
      {
        key: 'k1', fingerprint: 'f'.repeat(1400), eventId: 'v'.repeat(300), entryId: 'e1', issue: 'i'.repeat(200),
        status: ' Added ', source: 's'.repeat(200), message: 'm'.repeat(2100), playlistUrl: 'https://open.spotify.com/playlist/x',
        timestamp: 't'.repeat(100), label: 'l'.repeat(200), extra: 'dropped',
      },
      { key: '', entryId: 'e2', status: 'maybe', playlistUrl: 'http://x.example/' },
    ],
  }));
  const [first, second] = out.autoQueue;
  assert.deepEqual(first, {
    key: 'k1', fingerprint: 'f'.repeat(1300), eventId: 'v'.repeat(220), entryId: 'e1', issue: 'i'.repeat(180),
    status: 'accepted', source: 's'.repeat(160), message: 'm'.repeat(2000), playlistUrl: 'https://open.spotify.com/playlist/x',
    timestamp: 't'.repeat(80), label: 'l'.repeat(180),
  });
  assert.match(second.key, /^[0-9a-z]+$/);
  assert.deepEqual({ ...second, key: '' }, {
    key: '', fingerprint: '', eventId: '', entryId: '', issue: '', status: '', source: '', message: '',
    playlistUrl: '', timestamp: '', label: '',
  });
  assert.deepEqual(sanitizeState(documentOf({ autoQueue: { key: 'k' } })).autoQueue, []);
});

test('the optional fields: kept only when given, read like the rest, after the fields every record has', () => {
  const withAll = documentOf({
    songs: [songOf({ releaseDate: '2027-01-15', draft: { artist: 'A', title: 'T', genre: 'g', url: 'typed', mood: 'm', about: 'b', releaseDate: '' } })],
    entries: [entryOf({ followedUp: '2026-03-10', snoozed: '2026-03-20', replied: '2026-03-12', followUpPitch: 'Hey again' })],
    firstStart: 'own',
    followUpDays: 10,
    currency: 'EUR',
  });
  const out = sanitizeState(deepFreeze(structuredClone(withAll)));
  assert.deepEqual(out, withAll);
  assert.deepEqual(Object.keys(out), [...TOP_LEVEL_KEYS, 'firstStart', 'followUpDays', 'currency']);
  assert.deepEqual(Object.keys(out.songs[0]), ['id', 'title', 'url', 'genre', 'mood', 'about', 'releaseDate', 'draft']);
  assert.deepEqual(Object.keys(out.entries[0]).slice(-4), ['followedUp', 'snoozed', 'replied', 'followUpPitch']);

  // A document without them gains none.
  const plain = sanitizeState(documentOf({ entries: [entryOf({})] }));
  assert.deepEqual(Object.keys(plain), TOP_LEVEL_KEYS);
  assert.deepEqual(Object.keys(plain.songs[0]), ['id', 'title', 'url', 'genre', 'mood', 'about']);
  assert.equal(Object.keys(plain.entries[0]).length, 11);

  const cases = [
    // [where, fields, key, expected value, or undefined when the field is left out]
    ['top', { firstStart: 'sample' }, 'firstStart', 'sample'],
    ['top', { firstStart: 'Own' }, 'firstStart', undefined],
    ['top', { firstStart: true }, 'firstStart', undefined],
    ['top', { followUpDays: 2 }, 'followUpDays', 3],
    ['top', { followUpDays: 31 }, 'followUpDays', 30],
    ['top', { followUpDays: '12' }, 'followUpDays', 12],
    ['top', { followUpDays: 7.6 }, 'followUpDays', 8],
    ['top', { followUpDays: 'week' }, 'followUpDays', undefined],
    ['top', { followUpDays: null }, 'followUpDays', undefined],
    ['top', { currency: 'SEK' }, 'currency', 'SEK'],
    ['top', { currency: 'sek' }, 'currency', undefined],
    ['top', { currency: 'toString' }, 'currency', undefined],
    ['top', { currency: 978 }, 'currency', undefined],
    ['song', { releaseDate: '2026-02-30' }, 'releaseDate', ''],
    ['song', { releaseDate: '2026-2-3' }, 'releaseDate', ''],
    ['song', { releaseDate: 20270115 }, 'releaseDate', ''],
    ['song', { releaseDate: '2024-02-29' }, 'releaseDate', '2024-02-29'],
    ['song', { draft: 'text' }, 'draft', undefined],
    ['song', { draft: { title: 't'.repeat(300), about: 5, releaseDate: '2026-13-01', extra: 'x' } },
      'draft', { artist: '', title: 't'.repeat(220), genre: '', url: '', mood: '', about: '5', releaseDate: '' }],
    ['entry', { followedUp: '2026-04-31' }, 'followedUp', ''],
    ['entry', { snoozed: null }, 'snoozed', ''],
    ['entry', { replied: '2026-03-12 ' }, 'replied', ''],
    ['entry', { followUpPitch: null }, 'followUpPitch', undefined],
    ['entry', { followUpPitch: 'p'.repeat(12000) }, 'followUpPitch', 'p'.repeat(10000)],
  ];
  for (const [where, fields, key, expected] of cases) {
    const input = where === 'top' ? documentOf(fields) : where === 'song' ? documentOf({ songs: [songOf(fields)] })
      : documentOf({ entries: [entryOf(fields)] });
    const loaded = sanitizeState(input);
    const record = where === 'top' ? loaded : where === 'song' ? loaded.songs[0] : loaded.entries[0];
    assert.deepEqual(record[key], expected, `${where} ${JSON.stringify(fields).slice(0, 60)}`);
    assert.equal(Object.hasOwn(record, key), expected !== undefined, `${key} present`);
  }
});

test('an empty artist name stays empty only in a workspace the artist started as their own', () => {
  assert.equal(sanitizeState(documentOf({ artist: '', firstStart: 'own' })).artist, '');
  assert.equal(sanitizeState(documentOf({ artist: '', firstStart: 'sample' })).artist, 'Vero Lanz');
  assert.equal(sanitizeState(documentOf({ artist: '' })).artist, 'Vero Lanz');
});

test('setField puts an optional field where a load puts it, so the document reads the same after a load', () => {
    const doc = documentOf({ entries: [entryOf({})] });
  const [own] = doc.entries;
  setField(own, 'followUpPitch', 'Hey');
  setField(own, 'replied', '2026-03-12');
  setField(own, 'followedUp', '2026-03-10');
  setField(doc, 'followUpDays', 9);
  setField(doc, 'firstStart', 'own');
  setField(doc.songs[0], 'draft', { artist: '', title: 'x', genre: '', url: '', mood: '', about: '', releaseDate: '' });
  setField(doc.songs[0], 'releaseDate', '2027-01-01');
  // Setting a field again keeps its place.
  setField(own, 'followUpPitch', 'Hey again');
  assert.equal(JSON.stringify(sanitizeState(doc)), JSON.stringify(doc));
  assert.deepEqual(Object.keys(own).slice(-3), ['followedUp', 'replied', 'followUpPitch']);
  clearField(own, 'replied');
  assert.equal(JSON.stringify(sanitizeState(doc)), JSON.stringify(doc));
});

test('a playlist\'s contact, fee currency and archive fields: kept when usable, before its health fields, and set in that order', () => {
  const full = playlistOf({
    email: 'nora@velvet.example', website: 'https://velvet.example/', socials: '@velvet', feeCurrency: 'EUR', archived: '2027-01-02',
    followerHistory: [{ date: '2026-12-01', followers: 10, source: 'edit' }],
  });
  const out = sanitizeState(documentOf({ playlists: [full] }));
  assert.deepEqual(out.playlists[0], full);
  assert.deepEqual(Object.keys(out.playlists[0]).slice(-6), ['email', 'website', 'socials', 'feeCurrency', 'archived', 'followerHistory']);
  const bad = sanitizeState(documentOf({ playlists: [playlistOf({ email: 'not an address', website: 'http://plain.example/', socials: '  ', feeCurrency: 'XYZ', archived: 'soon' })] }));
  assert.deepEqual(Object.keys(bad.playlists[0]), Object.keys(playlistOf({})));
  // Set later, a contact goes before the health fields a load puts after it.
  const record = playlistOf({ followerHistory: [{ date: '2026-12-01', followers: 10, source: 'edit' }] });
  setField(record, 'email', 'a@b.example');
  assert.deepEqual(Object.keys(record).slice(-2), ['email', 'followerHistory']);
});
