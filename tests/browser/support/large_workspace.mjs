// The largest ordinary workspace, and smaller ones of the same make: 500
// releases, 7,000 playlists, 15,000 submissions with names, curators,
// genres and notes of ordinary length, a pitch of about 1,000 characters on
// every submission and follower history at the page's cap. Deterministic,
// so every run and every figure uses the same document; shaped as the page
// keeps it, so loading it changes nothing.
const WORDS = ['dark', 'melodic', 'late', 'night', 'trap', 'drill', 'cloud', 'emo', 'heavy', 'street', 'neon', 'echo', 'velvet', 'summer',
  'lo-fi', 'drive', 'rain', 'gold', 'static', 'bloom'];
// Some of every workspace reads right to left or outside ASCII.
const NAMES = ['أغاني الليل', 'שירי לילה', 'Café Nocturne', 'Ночной город', '夜のドライブ'];
const STATUSES = ['saved', 'submitted', 'submitted', 'accepted', 'declined', 'followup'];

export const LARGEST = { songs: 500, playlists: 7000, entries: 15000, pitch: 1000, figures: 15000 };
const FIGURES_PER_PLAYLIST = 60;

function sequence(seed) {
  let value = seed;
  return () => (value = (value * 48271) % 2147483647) / 2147483647;
}

/**
 * A workspace with the given counts (by default the largest): songs,
 * playlists, entries, pitch (characters per pitch) and figures (follower
 * figures in all).
 */
export function largeWorkspace(counts = LARGEST) {
  const { songs: songCount, playlists: playlistCount, entries: entryCount, pitch, figures } = { ...LARGEST, ...counts };
  const random = sequence(7);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const phrase = (count) => Array.from({ length: count }, () => pick(WORDS)).join(' ');
  const text = (length) => {
    let out = '';
    while (out.length < length) out += (out ? ' ' : '') + phrase(8) + '.';
    return out.slice(0, length);
  };
  const songs = Array.from({ length: songCount }, (_, i) => ({
    id: `song_${i}`, title: i % 25 === 3 ? `${pick(NAMES)} ${i}` : `${phrase(2)} ${i}`, url: `https://open.spotify.com/track/t${i}`,
    genre: 'Melodic rap', mood: phrase(3), about: text(160),
  }));
  let figuresLeft = figures;
  const playlists = Array.from({ length: playlistCount }, (_, i) => {
    const record = {
      id: `pl_${i}`, name: i % 40 === 7 ? `${pick(NAMES)} ${i}` : `${phrase(3)} ${i}`, curator: `Curator ${i % 1900} ${pick(WORDS)}`,
      platform: pick(['Groover', 'One Submit', 'Direct', 'Other']), followers: 1000 + ((i * 7919) % 90000), reachLabel: 'Playlist followers',
      rate: (i * 13) % 100, rateType: pick(['approval', 'share', 'unknown']), cost: i % 3 ? 2 + (i % 20) : null, genres: [pick(WORDS), pick(WORDS)],
      focus: text(60), url: `https://submit.example/p/${i}`, spotify: `https://open.spotify.com/playlist/p${i}`, country: i % 5 ? 'US' : '',
      note: text(140), featured: false, researchConfidence: i % 4 ? 60 : null, scenarioStreams: i % 6 ? 1500 : null, redFlag: i % 97 === 0,
      source: 'scout-import',
    };
    const held = Math.min(FIGURES_PER_PLAYLIST, figuresLeft);
    if (held > 0) {
      figuresLeft -= held;
      record.followerHistory = Array.from({ length: held }, (_, day) => ({
        date: new Date(Date.UTC(2026, 0, 1 + day)).toISOString().slice(0, 10), followers: record.followers - (held - day) * 11, source: 'stats',
      }));
    }
    return record;
  });
  const entries = [];
  const perSong = Math.ceil(entryCount / songCount);
  for (let s = 0; s < songCount && entries.length < entryCount; s += 1) {
    for (let k = 0; k < perSong && entries.length < entryCount; k += 1) {
      const status = pick(STATUSES);
      const sent = status === 'saved' ? '' : `2026-0${1 + (k % 9)}-1${k % 10}`;
      entries.push({
        id: `entry_${s}_${k}`, songId: `song_${s}`, playlistId: `pl_${(s * 14 + k * 233) % playlistCount}`, status, sent,
        spent: status === 'saved' ? null : 5, streams: status === 'accepted' ? 1200 + k : null, listeners: status === 'accepted' ? 300 + k : null,
        playlistUrl: '', notes: text(60), customPitch: text(pitch),
      });
    }
  }
  return {
    schema: 2, artist: 'Bench Artist', songs, activeSong: 'song_0', playlists, entries, payout: 0.003, selection: 'pl_0',
    autoQueue: [], processedEvents: [], autoEndpoint: '',
  };
}

/** The bytes of a document as a save sends it. */
export const documentBytes = (document) => Buffer.byteLength(JSON.stringify(document));

/**
 * A workspace of the largest make scaled to at most `bytes` (and within one
 * submission of it): every count in proportion, then submissions off the
 * end until it fits. Without figures, none of it can give way to a save.
 */
// The bytes of the largest, with and without figures, made once.
const fullBytes = new Map();

export function workspaceNear(bytes, { figures = true } = {}) {
  if (!fullBytes.has(figures)) fullBytes.set(figures, documentBytes(largeWorkspace(figures ? LARGEST : { figures: 0 })));
  const full = fullBytes.get(figures);
  const share = bytes / full;
  // Beyond the largest counts only the pitches grow (up to their 10,000).
  // A little over the size, then trimmed: within one submission of it.
  const scaled = (name, value) => (name === 'pitch' ? Math.ceil(value * Math.max(1, share * 1.05)) : Math.max(1, Math.ceil(value * Math.min(1, share * 1.1))));
  const counts = Object.fromEntries(Object.entries(LARGEST).map(([name, value]) => [name, scaled(name, value)]));
  if (!figures) counts.figures = 0;
  let document = largeWorkspace(counts);
  let size = documentBytes(document);
  // Pitches are not all of a document: when the first guess falls short,
  // each pitch takes its share of what is missing, and a little more.
  if (size < bytes && counts.pitch < 10000) {
    counts.pitch = Math.min(10000, counts.pitch + Math.ceil(((bytes - size) / document.entries.length) * 1.05));
    document = largeWorkspace(counts);
    size = documentBytes(document);
  }
  while (size > bytes && document.entries.length) size -= Buffer.byteLength(JSON.stringify(document.entries.pop())) + 1;
  return document;
}
