// The research database every new workspace starts from, as the page
// carries it.
import assert from 'node:assert/strict';
import test from 'node:test';

import { readSeed } from './support/page_logic.mjs';

const FIELDS = [
  'id', 'name', 'curator', 'platform', 'followers', 'reachLabel', 'rate', 'rateType', 'cost', 'genres', 'focus',
  'url', 'spotify', 'country', 'note', 'featured', 'researchConfidence', 'scenarioStreams', 'redFlag', 'source',
];

const F = 'Playlist followers';
// id, platform, followers, reachLabel, rate, rateType, cost, genres, focus, has a playlist link
const ROWS = [
  ['fog', 'Groover', 28300, F, 24, 'share', null, ['hard trap', 'energetic rap'], 'high-energy hip-hop and workout trap', true],
  ['rapstars', 'Groover', 7300, F, 28, 'share', null, ['melodic rap', 'late-night rap', 'hard trap'], 'late-night rap, melodic trap and underground hip-hop', true],
  ['808', 'Groover', 7000, F, 15, 'share', null, ['hard trap', 'melodic rap', 'late-night rap'], 'underground, dark and melodic trap', false],
  ['flow', 'Groover', 4900, F, 15, 'share', null, ['hard trap', 'newwave'], 'new-generation experimental trap and energetic rap', true],
  ['run', 'Groover', 207300, F, 12, 'share', null, ['hard trap', 'energetic rap'], 'motivational trap and workout rap', true],
  ['trap', 'Groover', 7800, F, 15, 'share', null, ['hard trap', 'energetic rap'], 'hard trap, drill and high-impact hip-hop', true],
  ['workout', 'One Submit', 44158, F, 28, 'approval', 6, ['hard trap', 'energetic rap'], 'Southern hip-hop and gym-ready trap', false],
  ['courtside', 'One Submit', 14020, F, 38, 'approval', 6, ['newwave', 'melodic rap'], 'new school hip-hop and forward-thinking rap', false],
  ['hiphoprnb', 'One Submit', 33851, F, 17, 'approval', 9, ['melodic rap', 'late-night rap'], 'melodic rap and R&B-adjacent hip-hop', false],
  ['box', 'Groover', 216900, F, 6, 'share', null, ['hard trap', 'energetic rap'], 'boxing and workout trap', true],
  ['sad', 'Groover', 15800, F, 5, 'share', null, ['melodic rap', 'late-night rap'], 'sad, melancholic and dark trap', true],
  ['purple', 'Groover', 3400, F, 10, 'share', null, ['melodic rap', 'late-night rap'], 'late-night melodic rap and R&B-leaning trap', false],
  ['heartbreak', 'One Submit', 2053, F, 72, 'approval', 9, ['emo hip-hop', 'melodic rap', 'sad trap'], 'Emo hip-hop, melodic rap and emotionally heavy trap', false],
  ['hiphop2026', 'One Submit', 10850, F, 14, 'approval', 6, ['hard trap', 'newwave'], 'gangsta rap, lyrical hip-hop and trap', false],
  ['hiphopday', 'One Submit', 3896, F, 70, 'approval', 6, ['emo hip-hop', 'melodic rap'], 'Emotional, reflective and mood-driven hip-hop', false],
  ['hiphopvox', 'Groover', 2400, 'Profile-linked Spotify audience', 49, 'share', null, ['hip-hop', 'trap', 'cloud rap', 'R&B', 'underground rap', 'melodic rap'], 'Underground, trap, cloud rap, English-language hip-hop', false],
  ['rizing', 'Groover', 191400, 'Profile-wide Spotify audience, NOT one rap playlist', 63, 'share', null, ['pop', 'indie', 'English rap', 'R&B'], 'Pop/indie first; consider only crossover rap with a verified genre match', false],
];

const FEATURED = ['heartbreak', 'hiphopday', 'hiphopvox', 'rizing'];
// The form the live search accepts for a public playlist link.
const PLAYLIST_LINK = /^https:\/\/open\.spotify\.com\/playlist\/[A-Za-z0-9]{22}(\?.*)?$/;
const PLATFORM_HOSTS = { Groover: 'groover.co', 'One Submit': 'www.onesubmit.com' };

test('the seed holds the 17 playlists with every fixed value, in order', () => {
  const seed = readSeed();
  assert.deepEqual(seed.map((record) => record.id), ROWS.map((row) => row[0]));
  for (const [record, row] of seed.map((record, i) => [record, ROWS[i]])) {
    const [id, platform, followers, reachLabel, rate, rateType, cost, genres, focus, linked] = row;
    assert.deepEqual(Object.keys(record), FIELDS, id);
    assert.deepEqual(
      { platform: record.platform, followers: record.followers, reachLabel: record.reachLabel, rate: record.rate, rateType: record.rateType, cost: record.cost, genres: record.genres, focus: record.focus },
      { platform, followers, reachLabel, rate, rateType, cost, genres, focus },
      id,
    );
    assert.equal(record.featured, FEATURED.includes(id), id);
    assert.deepEqual(
      [record.source, record.country, record.researchConfidence, record.scenarioStreams, record.redFlag],
      ['seed', '', null, null, false],
      id,
    );
    if (linked) assert.match(record.spotify, PLAYLIST_LINK, id);
    else assert.equal(record.spotify, '', id);
  }
});

test('the display values are filled in plausibly', () => {
  const seed = readSeed();
  for (const record of seed) {
    assert.ok(record.name.trim(), record.id);
    assert.ok(record.curator.trim(), record.id);
    assert.ok(record.note.trim().length > 20, record.id);
    const url = new URL(record.url);
    assert.equal(url.protocol, 'https:', record.id);
    assert.equal(url.hostname, PLATFORM_HOSTS[record.platform], record.id);
    // Clean addresses: the page keeps them exactly as it would store them.
    assert.equal(url.href, record.url, record.id);
  }
  assert.equal(seed.find((record) => record.id === 'hiphopvox').curator, 'Independent curator');
  assert.equal(new Set(seed.map((record) => record.name)).size, seed.length, 'names repeat');
});
