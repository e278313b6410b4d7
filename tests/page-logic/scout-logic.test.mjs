// The Scout page's rules: which playlists pass the filters, in which order,
// the fit score and the what-if return, and the playlist dialog's data.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { PUT_AWAY_WORDS, QUICK_LEADS, SCOUT_START, genreChoices, genreMatch, noQuickLeadsText, playlistPutAway, quickPitchLeads, scoutFiltersFromKept, scoutFiltersToKeep, playlistFormValues, playlistFromForm, roiPill, scenarioROI, scoreParts, scoutCardFacts, scoutCardKey, scoutCounterText, scoutCriteria, scoutResults, scoutScore, scoutSearcher } from '../../page/script/sections/scout-logic.js';


function fresh() {
  storeReplace(starter());
  return state;
}

function withGenre(genre) {
  fresh();
  state.songs[0].genre = genre;
}

// The order of the playlists that pass, by id.
function order(changes = {}) {
  return scoutResults(scoutCriteria({ ...SCOUT_START, ...changes })).map((result) => result.record.id);
}

function record(fields) {
  return {
    id: 'x', name: 'X', curator: '', platform: 'Other', followers: null, reachLabel: 'Reported audience', rate: null,
    rateType: 'unknown', cost: null, genres: [], focus: '', url: '', spotify: '', country: '', note: '',
    featured: false, researchConfidence: null, scenarioStreams: null, redFlag: false, source: 'manual', ...fields,
  };
}

test('the worked scores of the starter song against the seed list', () => {
  fresh();
  const rounded = (parts) => Object.fromEntries(Object.entries(parts).map(([k, v]) => [k, Math.round(v * 100) / 100]));
  const cases = [
    ['heartbreak', 79, { fit: 43, reach: 13.25, rate: 18, price: 4.5, confidence: 0, penalty: 0 }],
    ['hiphopday', 81, { fit: 43, reach: 14.36, rate: 17.5, price: 6, confidence: 0, penalty: 0 }],
    ['rizing', 59, { fit: 28.67, reach: 19, rate: 8.19, price: 3, confidence: 0, penalty: 0 }],
  ];
  for (const [id, score, parts] of cases) {
    const playlist = state.playlists.find((p) => p.id === id);
    assert.equal(scoutScore(playlist), score, id);
    assert.deepEqual(rounded(scoreParts(playlist, genreMatch(playlist))), parts, id);
  }
});

test('sorted by fit the seed list begins with the documented six, ties in database order', () => {
  fresh();
  const ids = order();
  assert.deepEqual(ids.slice(0, 6), ['hiphopday', 'heartbreak', 'courtside', 'hiphoprnb', 'hiphopvox', 'rapstars']);
  assert.equal(ids.length, 17);
  const scores = scoutResults(scoutCriteria(SCOUT_START)).map((result) => result.score);
  assert.deepEqual(scores, [...scores].sort((a, b) => b - a));
  // Every score and place of the starter song, as they were before genres
  // were read as whole names.
  assert.deepEqual(scoutResults(scoutCriteria(SCOUT_START)).map((result) => [result.record.id, result.score]), [
    ['hiphopday', 81], ['heartbreak', 79], ['courtside', 75], ['hiphoprnb', 70], ['hiphopvox', 66], ['rapstars', 65],
    ['808', 63], ['sad', 63], ['purple', 61], ['rizing', 59], ['workout', 32], ['hiphop2026', 26], ['fog', 24],
    ['run', 24], ['box', 23], ['trap', 21], ['flow', 20],
  ]);
});

test('genreMatch: whole genre names, words longer than three letters, the four bonuses, and genres that match nothing', () => {
  const cases = [
    // genre, tags (genres, focus), expected
    ['Melodic rap', [['melodic rap'], ''], 1],
    ['Melodic rap', [['cloud'], ''], 2 / 3],
    ['Melodic rap', [['melodic'], ''], 1],
    ['Melodic rap', [['boom bap'], ''], 0],
    ['Underground rap', [['hard trap'], ''], 2 / 3],
    ['Underground rap', [['underground'], ''], 1],
    // The word and its bonus.
    ['Trap', [['drill'], 'trap beats'], 1],
    ['Trap', [['drill'], ''], 0],
    ['Emo hip-hop', [[], 'sad songs'], 2 / 3],
    ['Emo hip-hop', [['emotional'], ''], 2 / 3],
    // A whole genre name, however short and however spelt.
    ['Hip-hop', [['Hip-Hop'], ''], 1],
    ['hip hop', [['hiphop'], ''], 1],
    ['HipHop', [['drill'], 'lyrical hip-hop and trap'], 1],
    ['Hip-hop', [['trip hop', 'hip', 'hop'], ''], 0],
    ['R&B', [['R&B'], ''], 1],
    ['rnb', [[], 'melodic rap and R&B-adjacent hip-hop'], 1],
    ['R and B', [['RnB'], ''], 1],
    ['r & b', [["r'n'b"], ''], 1],
    ['R&B', [['hard trap'], 'trap and drill'], 0],
    ['Pop', [['popcorn beats'], ''], 0],
    // A genre of several words, named whole or only in part; never across
    // two tags or two clauses.
    ['Emo hip-hop', [['emo hip-hop'], ''], 1],
    ['Late-night rap', [['late night rap'], ''], 1],
    ['Hard rap', [['hard', 'rap'], ''], 1 / 3],
    ['Hard rap', [[], 'hard, rap'], 1 / 3],
    ['Pop crossover', [['crossover pop'], ''], 1 / 3],
    // A song of two genres fits a playlist of either.
    ['Trap / R&B', [['R&B'], ''], 1],
    ['', [['melodic rap'], ''], 0],
    ['  / ', [['melodic rap'], ''], 0],
    // A word that appears twice in the genre counts twice.
    ['drill drill', [['drill'], ''], 2 / 3],
    // Split at blanks, "/", "," and "-": "chill" and "study" are both words.
    ['lofi/chill,beats-study', [['chillwave studying'], ''], 2 / 3],
    // Substring tests: "melodic" is found inside "melodically".
    ['Melodic rap', [['melodically'], ''], 1],
  ];
  for (const [genre, [genres, focus], expected] of cases) {
    withGenre(genre);
    assert.equal(genreMatch(record({ genres, focus })), expected, `${genre} vs ${genres.join('|')} ${focus}`);
  }
});

test('an R&B song ranks the R&B lists first; a Hip-hop song fits every list that names hip-hop', () => {
  withGenre('R&B');
  const rnb = order();
  assert.deepEqual(rnb.slice(0, 4), ['rizing', 'hiphoprnb', 'hiphopvox', 'purple']);
  const scores = new Map(scoutResults(scoutCriteria(SCOUT_START)).map((result) => [result.record.id, result.score]));
  const trapLists = state.playlists.filter((p) => p.genres.some((g) => /trap/i.test(g)) && !/r&b/i.test(p.genres.join(' ') + p.focus));
  assert.ok(trapLists.length > 5);
  for (const p of trapLists) assert.ok(scores.get(p.id) < scores.get('purple'), `${p.id} below every R&B list`);

  withGenre('Hip-hop');
  for (const playlist of state.playlists) {
    const named = /hip-hop/i.test(playlist.genres.join(' ') + ' ' + playlist.focus);
    assert.equal(genreMatch(playlist), named ? 1 : 0, playlist.id);
  }
});

test('the score: unknown parts, the flag penalty, rounding before the clamp', () => {
  withGenre('Trap');
  const cases = [
    [record({}), 3, 'only the unknown-fee price'],
    [record({ cost: 0 }), 9, 'free review'],
    [record({ cost: 18 }), 0, 'fee of 18 gives no price'],
    [record({ cost: 40 }), 0, 'never a negative price'],
    [record({ followers: 56234 }), 22, 'reach reaches 19 at 56,234'],
    [record({ followers: 10000000 }), 22, 'reach stays 19'],
    [record({ rate: 50, rateType: 'share' }), 10, 'share rate × 13'],
    [record({ rate: 50, rateType: 'unknown' }), 10, 'unknown rate type × 13'],
    [record({ rate: 50, rateType: 'approval' }), 16, 'approval rate × 25'],
    [record({ researchConfidence: 50 }), 6, 'confidence × 5'],
    [record({ followers: 100000, redFlag: true }), 0, 'flagged below 25 scores 0, not negative'],
    // 43 + 19 + 25 + 9 + 5 = 101 → 100.
    [record({ genres: ['trap'], followers: 1e6, rate: 100, rateType: 'approval', cost: 0, researchConfidence: 100 }), 100, 'clamped to 100'],
    // 2.5 rounds up to 3 (halves upward).
    [record({ cost: 13 }), 3, 'price 2.5 rounds up'],
  ];
  for (const [playlist, expected, why] of cases) assert.equal(scoutScore(playlist), expected, why);
});

test('scenarioROI and its pill: sign, rounding half away from zero, colour', () => {
  fresh();
  const roi = (fields) => scenarioROI(record({ cost: 6, ...fields }));
  assert.equal(roi({ scenarioStreams: 1000 }), -50);
  assert.equal(roi({ scenarioStreams: 2000 }), 0);
  assert.equal(roi({ scenarioStreams: 4000 }), 100);
  assert.equal(roi({ scenarioStreams: null }), null);
  assert.equal(roi({ scenarioStreams: 1000, cost: null }), null);
  assert.equal(roi({ scenarioStreams: 1000, cost: 0 }), null);
  state.payout = 0;
  assert.equal(roi({ scenarioStreams: 1000 }), -100);

  const cases = [
    [-50, 'Scenario ROI: -50%', 'gold'],
    [0, 'Scenario ROI: 0%', 'green'],
    [100, 'Scenario ROI: +100%', 'green'],
    [2.5, 'Scenario ROI: +3%', 'green'],
    [-2.5, 'Scenario ROI: -3%', 'gold'],
    [0.4, 'Scenario ROI: +0%', 'green'],
    [-0.4, 'Scenario ROI: 0%', 'gold'],
    [12.49, 'Scenario ROI: +12%', 'green'],
  ];
  for (const [value, text, colour] of cases) assert.deepEqual(roiPill(value), { text, colour }, String(value));
});

test('every filter rule, each on its own', () => {
  fresh();
  state.payout = 0.003;
  state.playlists = [
    record({ id: 'a', name: 'Alpha Emotional', rateType: 'approval', rate: 40, followers: 5000, cost: 6, scenarioStreams: 4000, researchConfidence: 80, country: 'United States', featured: true, genres: ['melodic rap'] }),
    record({ id: 'b', name: 'Beta', curator: 'Night Owl', rateType: 'share', rate: 0, followers: 100, cost: 0, scenarioStreams: 100, country: 'Germany', redFlag: true, genres: ['hard trap'], focus: 'emo and dark' }),
    record({ id: 'c', name: 'Gamma', note: 'a R&B note', genres: [], paymentAsked: '2026-03-01' }),
  ];
  state.entries = [{ id: 'e', songId: 'song1', playlistId: 'b', status: 'declined' }, { id: 'f', songId: 'other', playlistId: 'a', status: 'saved' }];
  const noFlag = { avoidFlagged: false };
  const cases = [
    [{}, ['a', 'c'], 'flagged hidden at start'],
    [noFlag, ['a', 'b', 'c'], 'nothing active'],
    [{ ...noFlag, approvalOnly: true }, ['a'], 'approval only'],
    [{ ...noFlag, minFollowers: '100' }, ['a', 'b'], 'min followers: unknown fails'],
    [{ ...noFlag, minFollowers: '101' }, ['a'], 'min followers is inclusive'],
    [{ ...noFlag, minStreams: '0' }, ['a', 'b'], 'min streams needs known streams'],
    [{ ...noFlag, minROI: '-100' }, ['a'], 'ROI needs streams and a fee above 0'],
    [{ ...noFlag, minROI: '100' }, ['a'], 'ROI at least, inclusive'],
    [{ ...noFlag, minROI: '101' }, [], 'ROI above every'],
    [{ ...noFlag, minTrust: '80' }, ['a'], 'min confidence'],
    [{ ...noFlag, countryFilter: '  STATES ' }, ['a'], 'country: trimmed, lower-cased substring'],
    [{ ...noFlag, onlyFeatured: true }, ['a'], 'featured'],
    [{ ...noFlag, onlySaved: true }, ['b'], 'shortlist of the active song only, whatever the status'],
    [{ ...noFlag, q: 'EMO' }, ['a', 'b'], 'search in name and focus: "emo" finds "Emotional"'],
    [{ ...noFlag, q: 'owl' }, ['b'], 'search in curator'],
    [{ ...noFlag, q: 'r&b note' }, ['c'], 'search in note'],
    [{ ...noFlag, q: 'germany' }, ['b'], 'search in country'],
    [{ ...noFlag, q: 'melodic rap' }, ['a'], 'search in genres joined'],
    [{ ...noFlag, q: 'beta night' }, [], 'never across two fields'],
    [{ ...noFlag, g: 'trap' }, ['b'], 'genre in tags'],
    [{ ...noFlag, g: 'emo' }, ['b'], 'genre in focus too'],
    [{ ...noFlag, g: 'R&B' }, [], 'genre is not searched in the note'],
    [{ ...noFlag, minRate: '0' }, ['a', 'b'], 'a minimum rate of 0 hides unknown rates'],
    [{ ...noFlag, maxCost: '0' }, ['b'], 'max fee: unknown fails'],
    [{ ...noFlag, maxCost: '6' }, ['a', 'b'], 'max fee is inclusive'],
    [{ ...noFlag, minRate: 'abc' }, ['a', 'b', 'c'], 'a field without a number sets no limit'],
    [{ ...noFlag, minRate: ' ' }, ['a', 'b', 'c'], 'an empty field sets no limit'],
    [{ ...noFlag, avoidWarnings: true }, ['a', 'b'], 'a playlist with a warning sign'],
  ];
  for (const [changes, expected, why] of cases) {
    assert.deepEqual([...order({ ...changes, sortScout: 'rate' })].sort(), expected, why);
  }
  // A placement's sign counts as much as a stored one; a checked sign no more.
  state.entries.push({ id: 'g', songId: 'other', playlistId: 'a', status: 'accepted', streams: 900, listeners: 100 });
  assert.deepEqual(order({ ...noFlag, avoidWarnings: true }), ['b']);
  state.playlists[2].checkedSigns = ['payment:2026-03-01'];
  assert.deepEqual(order({ ...noFlag, avoidWarnings: true }), ['b', 'c']);
});

test('the genre filter reads genres as the fit does: one genre however it is spelt', () => {
  fresh();
  state.playlists = [record({ id: 'h', genres: ['Hip Hop'] }), record({ id: 'r', focus: 'RnB and soul' }), record({ id: 't', genres: ['trip-hop'] })];
  assert.deepEqual(order({ g: 'hip-hop' }), ['h']);
  assert.deepEqual(order({ g: 'R&B' }), ['r']);
});

test('unknown values sort last; equal keys keep the database order', () => {
  fresh();
  state.playlists = [
    record({ id: 'u1' }),
    record({ id: 'k1', rate: 10, followers: 10, cost: 9, researchConfidence: 10 }),
    record({ id: 'u2' }),
    record({ id: 'k2', rate: 50, followers: 0, cost: 0, researchConfidence: 0 }),
    record({ id: 'k3', rate: 10, followers: 10, cost: 9, researchConfidence: 10 }),
  ];
  assert.deepEqual(order({ sortScout: 'rate' }), ['k2', 'k1', 'k3', 'u1', 'u2']);
  assert.deepEqual(order({ sortScout: 'followers' }), ['k1', 'k3', 'k2', 'u1', 'u2']);
  assert.deepEqual(order({ sortScout: 'confidence' }), ['k1', 'k3', 'k2', 'u1', 'u2']);
  assert.deepEqual(order({ sortScout: 'cost' }), ['k2', 'k1', 'k3', 'u1', 'u2']);
  // A value below the unknown stand-in of -1,000,000 cannot be stored (the
  // load clamps at 0); an unknown sort key falls back to fit.
  assert.deepEqual(order({ sortScout: 'nonsense' }), order({ sortScout: 'fit' }));
  // Sorting the seed list by fee: the known fees first, lowest first; the
  // unknown ones in database order.
  fresh();
  const seedOrder = state.playlists.map((p) => p.id);
  const byCost = order({ sortScout: 'cost' });
  const known = byCost.filter((id) => state.playlists.find((p) => p.id === id).cost !== null);
  assert.deepEqual(byCost.slice(known.length), seedOrder.filter((id) => !known.includes(id)));
  assert.deepEqual(known, ['workout', 'courtside', 'hiphop2026', 'hiphopday', 'hiphoprnb', 'heartbreak']);
});

test('the criteria read texts trimmed and lower-cased and limits as the artist types numbers', () => {
  assert.deepEqual(scoutCriteria({ ...SCOUT_START, q: '  Dark ', g: 'R&B', countryFilter: ' US ', minRate: '0x10', maxCost: '1,000' }), {
    q: 'dark', g: 'rnb', country: 'us', minRate: null, maxCost: 1000, minFollowers: null, minStreams: null, minROI: null,
    minTrust: null, onlyFeatured: false, onlySaved: false, approvalOnly: false, avoidFlagged: true, avoidWarnings: false, sort: 'fit',
  });
  assert.deepEqual(['4,5', '12.5', ' 8 ', 'any'].map((typed) => scoutCriteria({ ...SCOUT_START, maxCost: typed }).maxCost), [4.5, 12.5, 8, null]);
});

test('a card says what it knows and marks the unknown', () => {
  fresh();
  state.payout = 0.003;
  const facts = (fields, extra = {}) => scoutCardFacts({ record: record(fields), score: 42, entry: null, ...extra });
  const bare = facts({ name: 'ابتسامة الليل', platform: 'Spotify' });
  assert.equal(bare.initials, 'اب');
  assert.equal(bare.by, 'Spotify · Spotify');
  assert.equal(bare.score, '42/100 fit');
  assert.equal(bare.description, 'See curator’s review page for playlist requirements.');
  assert.deepEqual([bare.followers, bare.reachLabel, bare.rate, bare.rateCaption, bare.fee], ['—', 'Reported audience', '—', 'Rate · type unknown', 'TBD']);
  assert.deepEqual([bare.forecast, bare.roi, bare.shortlisted, bare.status], ['', null, false, '']);

  const full = facts(
    { name: '🎧x', curator: 'Ann', platform: 'Groover', followers: 28300, reachLabel: '', rate: 12.5, rateType: 'share', cost: 6, focus: '', note: 'A note', scenarioStreams: 1000 },
    { entry: { status: 'followup' } },
  );
  assert.equal(full.initials, '🎧X');
  assert.equal(full.by, 'Ann · Groover');
  assert.equal(full.description, 'A note');
  assert.deepEqual([full.followers, full.reachLabel, full.rate, full.rateCaption, full.fee], ['28,300', 'Audience estimate', '12.5%', 'Share / support rate', '$6.00']);
  assert.equal(full.forecast, 'Forecast: 1,000 streams (user estimate)');
  assert.deepEqual(full.roi, { text: 'Scenario ROI: -50%', colour: 'gold' });
  assert.deepEqual([full.shortlisted, full.status], [true, 'followup']);
  assert.equal(facts({ rateType: 'approval' }).rateCaption, 'Historical approval');
  // Streams without a fee: the forecast, no return.
  assert.equal(facts({ scenarioStreams: 5 }).roi, null);

  // The key changes with anything shown and only then.
  assert.equal(scoutCardKey(facts({ name: 'A' })), scoutCardKey(facts({ name: 'A', url: 'https://x.example/' })));
  for (const change of [{ name: 'B' }, { cost: 1 }, { redFlag: true }, { featured: true }, { focus: 'f' }]) {
    assert.notEqual(scoutCardKey(facts({ name: 'A' })), scoutCardKey(facts({ name: 'A', ...change })), JSON.stringify(change));
  }
  assert.notEqual(scoutCardKey(facts({})), scoutCardKey(facts({}, { entry: { status: 'saved' } })));

  // The warning line: the first sign's figures, the others counted.
  const signs = [{ text: '+41,200 followers between 2 and 3 November.' }, { text: 'Asked.' }];
  const warned = scoutCardFacts({ record: record({}), score: 1, entry: null }, signs);
  assert.equal(warned.warning, '+41,200 followers between 2 and 3 November. And 1 more sign in Review.');
  assert.equal(facts({}).warning, '');
  assert.notEqual(scoutCardKey(warned), scoutCardKey(facts({})));
});

test('the counters have no singular form', () => {
  assert.equal(scoutCounterText(1, 1), '1 of 1 playlists');
  assert.equal(scoutCounterText(0, 7000), '0 of 7000 playlists');
});

test('the dialog\'s data: trimmed, capped, clamped, safe addresses, note as focus', () => {
  const form = {
    name: '  My List  ', curator: 'Ann', url: 'http://plain.example/', spotify: 'https://OPEN.spotify.com',
    platform: 'Spotify', genres: ' trap, , melodic rap ,', followers: '', rate: '150', rateType: 'weird',
    cost: '12.5', country: ' DE ', researchConfidence: '-3', scenarioStreams: '2000', note: 'Check first', redFlag: true,
  };
  assert.deepEqual(playlistFromForm(form), {
    name: 'My List', curator: 'Ann', platform: 'Other', followers: null, scenarioStreams: 2000, rate: 100,
    researchConfidence: 0, cost: 12.5, rateType: 'unknown', genres: ['trap', 'melodic rap'], url: '',
    spotify: 'https://open.spotify.com/', country: ' DE ', note: 'Check first', focus: 'Check first', redFlag: true,
  });
  assert.equal(playlistFromForm({ ...form, name: 'x'.repeat(300) }).name.length, 220);
  assert.equal(playlistFromForm({ ...form, platform: 'One Submit' }).platform, 'One Submit');
  assert.equal(playlistFromForm({ ...form, redFlag: 'true' }).redFlag, false);

  fresh();
  const heartbreak = state.playlists.find((p) => p.id === 'heartbreak');
  const values = playlistFormValues(heartbreak);
  assert.equal(values.genres, 'emo hip-hop, melodic rap, sad trap');
  assert.equal(values.followers, '2053');
  assert.equal(values.researchConfidence, '');
  assert.equal(values.redFlag, false);
});

test('what the search remembers of a playlist follows every change to it', () => {
  fresh();
  const fog = state.playlists.find((p) => p.id === 'fog');
  const found = (q) => order({ q, sortScout: 'rate' }).includes('fog');
  assert.equal(found('zebra'), false);
  for (const [field, value] of [['name', 'Zebra nights'], ['curator', 'Zebra Co'], ['focus', 'zebra'], ['note', 'zebra'], ['country', 'Zebraland']]) {
    const before = fog[field];
    fog[field] = value;
    assert.equal(found('zebra'), true, field);
    fog[field] = before;
    assert.equal(found('zebra'), false, `${field} back`);
  }
  fog.genres.push('zebra core');
  assert.equal(found('zebra'), true, 'a genre added in place');
  assert.equal(order({ g: 'zebra' }).includes('fog'), true);
  fog.genres = ['melodic rap'];
  assert.equal(found('zebra'), false);
  // The fit follows the record's tags and the active song's genre.
  const before = scoutResults(scoutCriteria(SCOUT_START)).find((r) => r.record.id === 'fog').score;
  state.songs[0].genre = 'Emo hip-hop';
  const after = scoutResults(scoutCriteria(SCOUT_START)).find((r) => r.record.id === 'fog').score;
  assert.equal(after, scoutScore(fog));
  assert.notEqual(before, after);
});

test('the searcher gives what scoutResults gives through typing, backspaces, sorts and filters', () => {
  fresh();
  // A bigger database with repeated words, so narrowing has work to do.
  const words = ['dark', 'melodic', 'late', 'night', 'trap', 'emo', 'cloud'];
  state.playlists = Array.from({ length: 300 }, (_, i) => record({
    id: `p${i}`, name: `${words[i % 7]} ${words[(i * 3) % 7]} ${i}`, curator: `c${i % 13}`, focus: words[(i * 5) % 7],
    rate: i % 4 ? i % 90 : null, rateType: ['approval', 'share', 'unknown'][i % 3], cost: i % 5 ? i % 11 : null,
    followers: i % 6 ? i * 37 : null, redFlag: i % 17 === 0, genres: [words[(i * 2) % 7]],
    ...(i % 11 === 0 ? { paymentAsked: '2026-02-02' } : {}),
  }));
  const searcher = scoutSearcher();
  const steps = [
    {}, { q: 'm' }, { q: 'me' }, { q: 'mel' }, { q: 'me' }, { q: 'm' }, { q: '' }, { q: 'n' }, { q: 'ni' },
    { q: 'ni', sortScout: 'rate' }, { q: 'nig', sortScout: 'rate' }, { q: 'nig', sortScout: 'cost' },
    { q: 'nig', sortScout: 'cost', g: 'trap' }, { q: 'n', sortScout: 'cost', g: 'trap' }, { q: 'xn' }, { q: 'n' },
    { q: 'n', avoidFlagged: false }, { q: 'ni', avoidFlagged: false }, { q: 'night 1' }, { q: 'night 12' },
    { q: 'n', avoidWarnings: true }, { q: 'ni', avoidWarnings: true }, { q: 'n', avoidWarnings: true, sortScout: 'cost' },
  ];
  const ids = (results) => results.map((result) => `${result.record.id}:${result.score}`);
  for (const step of steps) {
    const criteria = scoutCriteria({ ...SCOUT_START, ...step });
    assert.deepEqual(ids(searcher.results(criteria)), ids(scoutResults(criteria)), JSON.stringify(step));
  }
  // After a change to the workspace, forget() makes it read the workspace again.
  const criteria = scoutCriteria({ ...SCOUT_START, q: 'night' });
  searcher.results(criteria);
  state.playlists[1].name = 'night shift';
  searcher.forget();
  assert.deepEqual(ids(searcher.results(criteria)), ids(scoutResults(criteria)));
  assert.ok(searcher.results(criteria).some((result) => result.record.id === 'p1'));
  // A new sign, likewise.
  const warned = scoutCriteria({ ...SCOUT_START, q: 'night', avoidWarnings: true });
  assert.ok(searcher.results(warned).some((result) => result.record.id === 'p1'));
  state.playlists[1].paymentAsked = '2026-02-03';
  searcher.forget();
  assert.ok(!searcher.results(warned).some((result) => result.record.id === 'p1'));
  assert.deepEqual(ids(searcher.results(warned)), ids(scoutResults(warned)));
});

test('a playlist is removed when never pitched, archived with a history, restored when archived', () => {
  const playlists = [{ id: 'a' }, { id: 'b' }, { id: 'c', archived: '2027-01-02' }];
  const entries = [{ playlistId: 'a', status: 'saved' }, { playlistId: 'b', status: 'declined' }];
  const cases = [['a', 'remove'], ['b', 'archive'], ['c', 'restore'], ['x', '']];
  for (const [id, expected] of cases) assert.equal(playlistPutAway({ playlists, entries }, id), expected, id);
  assert.equal(playlistPutAway({ playlists: [{ id: 'a' }], entries: [] }, 'a'), 'archive', 'the last playlist stays');
  assert.deepEqual(Object.values(PUT_AWAY_WORDS), ['Remove playlist', 'Archive playlist', 'Restore playlist']);
});

test('the genre filter lists the artist\'s own genres once each; search reads "neo soul", "neo-soul" and "neosoul" alike', () => {
  const playlists = [
    { id: 'a', genres: ['Neo-Soul', 'R&B'] }, { id: 'b', genres: ['neo soul', 'Soul', 'r and b'] },
    { id: 'c', genres: ['Archived Only'], archived: '2027-01-02' }, { id: 'd' },
  ];
  assert.deepEqual(genreChoices(playlists), ['Neo-Soul', 'R&B', 'Soul']);
  fresh();
  state.playlists.push({ ...state.playlists[0], id: 'ns', name: 'Velvet Neo-Soul Sundays', genres: ['Neo-Soul'], curator: 'Nora' });
  for (const typed of ['neo soul', 'neo-soul', 'NeoSoul', ' neo  soul ']) {
    const found = scoutResults(scoutCriteria({ ...SCOUT_START, q: typed })).map((result) => result.record.id);
    assert.ok(found.includes('ns'), typed);
  }
  const byGenre = scoutResults(scoutCriteria({ ...SCOUT_START, g: 'neo soul' })).map((result) => result.record.id);
  assert.ok(byGenre.includes('ns'));
});

test('Scout\'s filters are kept as what differs from their start, and read back whatever is stored', () => {
  assert.equal(scoutFiltersToKeep({ ...SCOUT_START }), undefined);
  assert.deepEqual(scoutFiltersToKeep({ ...SCOUT_START, q: 'night', onlySaved: true, sortScout: 'answers' }), { q: 'night', sortScout: 'answers', onlySaved: true });
  assert.deepEqual(scoutFiltersFromKept({ q: 'night', onlySaved: true, avoidFlagged: 'no', unknown: 'x' }), { ...SCOUT_START, q: 'night', onlySaved: true });
  assert.deepEqual(scoutFiltersFromKept(null), SCOUT_START);
});

test('the quick leads are the best scored playlists that fit the release, never archived ones', () => {
  const cases = [
    ['Melodic rap', ['hiphopday', 'heartbreak', 'courtside', 'hiphoprnb']],
    ['R&B', ['rizing', 'hiphoprnb', 'hiphopvox', 'purple']],
    // Nothing in the seed carries it: no lead, rather than leads of another genre.
    ['Neo-Soul', []],
  ];
  for (const [genre, ids] of cases) {
    withGenre(genre);
    assert.deepEqual(quickPitchLeads().map((record) => record.id), ids, genre);
    assert.ok(quickPitchLeads().every((record) => scoutScore(record) >= 0));
  }
  assert.equal(noQuickLeadsText(), 'No playlist in Scout fits “Neo-Soul” yet: add playlists with that genre in Scout, or change the release\'s genre in Setup & Data.');

  // The artist's own genre on the artist's own playlists, an archived one
  // left out, and the best of many fitting ones kept in score order.
  withGenre('Neo-Soul');
  const own = (id, followers, fields = {}) => record({ id, name: id, genres: ['Neo-Soul'], followers, ...fields });
  state.playlists.push(own('low', 10), own('archived', 900000, { archived: '2027-01-02' }), own('high', 500000),
    own('mid', 5000), own('tie', 5000), own('least', 1));
  assert.deepEqual(quickPitchLeads().map((record) => record.id), ['high', 'mid', 'tie', 'low'].slice(0, QUICK_LEADS));
});
