import { calendarDate } from "./model-dates.js";
import { cleanHealthFields, trimFollowerHistories } from "./model-health.js";
import { mappingMemoryClean } from "./model-mappings.js";
import { knownCurrency } from "./model-money.js";
import { cleanPlan } from "./model-plan.js";
import { SENT_DATE, emailAddress, feedUrl, finite, isRecord, limited, mkid, normalizedStatus, onlyStatus, safeUrl, textOf, today } from "./model-values.js";
import { seed } from "./store.js";

// ---- The workspace document: new, loaded from outside, recognised ----

// Browser-storage keys: the workspace in browser mode, the copy of stored
// text that was unreadable at start, and the two earlier apps.
export const KEY = "trackwell-unified-2015-v1";
export const RECOVERY_KEY = KEY + "_recovery";
export const LEGACY_SCOUT = "crateview-v1";
export const LEGACY_DESK = "verolanz-gigboard-four-v1";

// The high-acceptance leads, in the order the Overview lists them.
export const FEATURED = ["heartbreak", "hiphopday", "hiphopvox", "rizing"];

// The same counts as the local server refuses to store.
const MAX_SONGS = 500;
export const MAX_PLAYLISTS = 7000;
export const MAX_ENTRIES = 15000;
export const MAX_QUEUE = 250;
export const MAX_PROCESSED_EVENTS = 3000;

const DEFAULT_ARTIST = "Vero Lanz";
export const DEFAULT_GENRE = "Melodic rap";
const DEFAULT_PAYOUT = 0.003;
export const RATE_TYPES = ["approval", "share", "unknown"];
// Fields a workspace, a song or an entry may carry or not, each list in
// the order its fields follow the ones every record has. A document of
// an earlier version has none of them and loads as it always did; a
// record gets one once it is used, through setField, which keeps this
// order, so a backup written at any time restores byte for byte.
const OPTIONAL_FIELDS = {
  workspace: ["firstStart", "followUpDays", "importMappings", "backupReminderDismissed", "currency", "scoutFilters"],
  song: ["releaseDate", "draft", "plan"],
  entry: ["followedUp", "snoozed", "replied", "followUpPitch"],
  // A curator's contact details.
  playlist: ["email", "website", "socials", "feeCurrency", "archived"],
};
// A playlist's health fields follow its optional ones, as a load puts them.
const PLAYLIST_HEALTH_FIELDS = ["followerHistory", "checkedSigns", "paymentAsked"];
const FIELD_ORDER = new Map(Object.entries(OPTIONAL_FIELDS).flatMap(([kind, names]) => {
  const order = kind === "playlist" ? [...names, ...PLAYLIST_HEALTH_FIELDS] : names;
  return names.map((name) => [name, order]);
}));

// What a curator's contact fields hold at most.
export const CONTACT_FIELDS = ["email", "website", "socials"];
const SOCIALS_MAX = 500;

// Scout's filters: a few short named texts and switches, nothing else.
const SCOUT_FILTER_KEYS = 30;
const SCOUT_FILTER_TEXT = 200;

function cleanScoutFilters(value) {
  if (!isRecord(value)) return undefined;
  const kept = {};
  for (const [name, item] of Object.entries(value).slice(0, SCOUT_FILTER_KEYS)) {
    if (!/^[A-Za-z]{1,40}$/.test(name)) continue;
    if (typeof item === "boolean") kept[name] = item;
    else if (typeof item === "string") kept[name] = item.slice(0, SCOUT_FILTER_TEXT);
  }
  return Object.keys(kept).length ? kept : undefined;
}

function cleanSocials(value) {
  return limited(textOf(value).trim(), SOCIALS_MAX) || undefined;
}

// How the artist chose to begin: with the sample, or with a workspace of
// their own, whose artist name may then stay empty until it is typed.
const FIRST_STARTS = ["sample", "own"];
export const FOLLOW_UP_DAYS = { min: 3, max: 30, start: 7 };

// The follow-up setting as whole days in its range, or null for no number.
export function wholeFollowUpDays(value) {
  const days = finite(value, FOLLOW_UP_DAYS.min, FOLLOW_UP_DAYS.max);
  return days === null ? null : Math.round(days);
}

// What the song form holds while it is not saved, as typed.
const DRAFT_LIMITS = { artist: 180, title: 220, genre: 120, url: 2000, mood: 300, about: 4000 };

export function cleanDraft(value) {
  if (!isRecord(value)) return undefined;
  const draft = {};
  for (const [name, max] of Object.entries(DRAFT_LIMITS)) draft[name] = limited(value[name], max);
  draft.releaseDate = calendarDate(value.releaseDate);
  return draft;
}

// Each optional field's reading; undefined leaves the field out.
const OPTIONAL_CLEAN = {
  firstStart: (value) => (FIRST_STARTS.includes(value) ? value : undefined),
  followUpDays: (value) => wholeFollowUpDays(value) ?? undefined,
  // The columns the artist matched for playlist lists of their own.
  importMappings: (value) => mappingMemoryClean(value),
  // The artist chose not to be reminded to set up backups.
  backupReminderDismissed: (value) => (value === true ? true : undefined),
  // Scout's filters as the artist left them.
  scoutFilters: cleanScoutFilters,
  // The currency every amount of the workspace is in.
  currency: (value) => knownCurrency(value) || undefined,
  releaseDate: calendarDate,
  draft: cleanDraft,
  // What the artist changed in the release's plan.
  plan: cleanPlan,
  followedUp: calendarDate,
  snoozed: calendarDate,
  replied: calendarDate,
  followUpPitch: (value) => (value === null || value === undefined ? undefined : limited(value, 10000)),
  email: (value) => emailAddress(value) || undefined,
  website: (value) => safeUrl(value) || undefined,
  socials: cleanSocials,
  // The currency a playlist's fee was given in, when not the workspace's.
  feeCurrency: (value) => knownCurrency(value) || undefined,
  // The day a playlist with a history was put away: out of Scout and
  // Pitch's chooser, kept wherever its pitches are shown.
  archived: (value) => calendarDate(value) || undefined,
};

export function isArchived(record) {
  return Boolean(record && record.archived);
}

// A curator's contact details as read from a form or a file: only what
// is usable, as a load would keep it.
export function contactsFrom(raw) {
  const contacts = {};
  for (const name of CONTACT_FIELDS) {
    const value = OPTIONAL_CLEAN[name](raw[name]);
    if (value !== undefined) contacts[name] = value;
  }
  return contacts;
}

// Sets a playlist's contact fields to those given; replace: fields not
// given are removed (the dialog), else they stay (an import fills gaps).
// Gives the names of the fields that changed.
export function setContacts(record, contacts, replace) {
  const changed = [];
  for (const name of CONTACT_FIELDS) {
    const value = contacts[name];
    if (value !== undefined && (replace || !Object.hasOwn(record, name))) {
      if (record[name] !== value) {
        setField(record, name, value);
        changed.push(name);
      }
    } else if (replace && value === undefined && Object.hasOwn(record, name)) {
      clearField(record, name);
      changed.push(name);
    }
  }
  return changed;
}

function copyOptional(record, item, kind) {
  for (const name of OPTIONAL_FIELDS[kind]) {
    if (!Object.hasOwn(item, name)) continue;
    const value = OPTIONAL_CLEAN[name](item[name]);
    if (value !== undefined) record[name] = value;
  }
  return record;
}

// Sets an optional field where a load would put it: after the fields
// every record has and before the optional ones listed after it.
export function setField(record, name, value) {
  record[name] = value;
  const order = FIELD_ORDER.get(name);
  for (const later of order.slice(order.indexOf(name) + 1)) {
    if (!Object.hasOwn(record, later)) continue;
    const kept = record[later];
    delete record[later];
    record[later] = kept;
  }
}

export function clearField(record, name) {
  delete record[name];
}

function copyPlaylist(record) {
  return { ...record, genres: record.genres.slice() };
}

export function starter() {
  return {
    schema: 2,
    artist: DEFAULT_ARTIST,
    songs: [{ id: "song1", title: "", url: "", genre: DEFAULT_GENRE, mood: "dark, atmospheric", about: "" }],
    activeSong: "song1",
    playlists: seed.map(copyPlaylist),
    entries: [],
    payout: DEFAULT_PAYOUT,
    selection: "heartbreak",
    autoQueue: [],
    processedEvents: [],
    autoEndpoint: "",
  };
}

export function validData(value) {
  return isRecord(value) && Array.isArray(value.songs) && Array.isArray(value.playlists) &&
    Array.isArray(value.entries);
}

function cleanSong(item) {
  return copyOptional({
    id: limited(item.id, 128),
    title: limited(item.title, 220),
    url: safeUrl(item.url),
    genre: limited(item.genre, 120) || DEFAULT_GENRE,
    mood: limited(item.mood, 300),
    about: limited(item.about, 4000),
  }, item, "song");
}

// `day`: today, the last day a follower figure may carry.
function cleanPlaylist(item, day) {
  return cleanHealthFields(item, copyOptional({
    id: limited(item.id, 128),
    name: limited(item.name, 220) || "Untitled",
    curator: limited(item.curator, 220),
    platform: limited(item.platform, 100) || "Other",
    followers: finite(item.followers, 0, 1000000000),
    reachLabel: limited(item.reachLabel, 150) || "Reported audience",
    rate: finite(item.rate, 0, 100),
    rateType: RATE_TYPES.includes(item.rateType) ? item.rateType : "unknown",
    cost: finite(item.cost, 0, 1000000),
    genres: Array.isArray(item.genres) ? item.genres.slice(0, 30).map((genre) => limited(genre, 90)) : [],
    focus: limited(item.focus, 1500),
    url: safeUrl(item.url),
    spotify: safeUrl(item.spotify),
    country: limited(item.country, 100),
    note: limited(item.note, 4000),
    featured: item.featured === true,
    researchConfidence: finite(item.researchConfidence, 0, 100),
    scenarioStreams: finite(item.scenarioStreams, 0, 1000000000),
    redFlag: item.redFlag === true,
    source: limited(item.source, 120) || "import",
  }, item, "playlist"), day);
}

function cleanEntry(item) {
  const sent = textOf(item.sent);
  return copyOptional({
    id: limited(item.id, 128),
    songId: limited(item.songId, 128),
    playlistId: limited(item.playlistId, 128),
    status: onlyStatus(item.status),
    sent: SENT_DATE.test(sent) ? sent : "",
    spent: finite(item.spent, 0, 1000000),
    streams: finite(item.streams, 0, 1000000000),
    listeners: finite(item.listeners, 0, 1000000000),
    playlistUrl: safeUrl(item.playlistUrl),
    notes: limited(item.notes, 10000),
    customPitch: item.customPitch === null || item.customPitch === undefined ? null : limited(item.customPitch, 10000),
  }, item, "entry");
}

function cleanQueueRecord(item, keptEntryIds) {
  const entryId = limited(item.entryId, 128);
  return {
    key: limited(item.key, 128) || mkid(),
    fingerprint: limited(item.fingerprint, 1300),
    eventId: limited(item.eventId, 220),
    entryId: keptEntryIds.has(entryId) ? entryId : "",
    issue: limited(item.issue, 180),
    status: normalizedStatus(item.status),
    source: limited(item.source, 160),
    message: limited(item.message, 2000),
    playlistUrl: safeUrl(item.playlistUrl),
    timestamp: limited(item.timestamp, 80),
    label: limited(item.label, 180),
    // Only on a reply that asks for money, so older queues load as they were.
    ...(item.paymentRequest === true ? { paymentRequest: true } : {}),
  };
}

// Keeps the records with a non-empty id not seen before, in order, so the
// first of two records with one id wins.
function keepDistinct(items, clean) {
  const kept = [];
  const ids = new Set();
  for (const item of items) {
    if (!isRecord(item)) continue;
    const record = clean(item);
    if (!record.id || ids.has(record.id)) continue;
    ids.add(record.id);
    kept.push(record);
  }
  return { kept, ids };
}

// Trusts nothing in its input, which it leaves untouched: builds a fresh
// document from the starter, copies, converts and caps each known field,
// drops what cannot be repaired and rebuilds the references.
export function sanitizeState(input) {
  if (!validData(input)) throw new Error("Invalid backup structure");
  if (input.songs.length > MAX_SONGS || input.playlists.length > MAX_PLAYLISTS ||
      input.entries.length > MAX_ENTRIES) {
    throw new Error("Backup is too large");
  }
  const out = starter();
  const own = input.firstStart === "own";
  out.artist = limited(input.artist, 180) || (own ? "" : DEFAULT_ARTIST);

  // An empty list falls back to the starter's, whose ids then count as
  // not kept, so no entry of the input can attach to them.
  const songs = keepDistinct(input.songs, cleanSong);
  const songIds = songs.kept.length ? songs.ids : new Set();
  if (songs.kept.length) out.songs = songs.kept;

  const day = today();
  const playlists = keepDistinct(input.playlists, (item) => cleanPlaylist(item, day));
  const playlistIds = playlists.kept.length ? playlists.ids : new Set();
  if (playlists.kept.length) out.playlists = playlists.kept;
  trimFollowerHistories(out.playlists);

  const entryIds = new Set();
  const pairs = new Map();
  for (const item of input.entries) {
    if (!isRecord(item)) continue;
    const record = cleanEntry(item);
    if (!songIds.has(record.songId) || !playlistIds.has(record.playlistId)) continue;
    if (!record.id || entryIds.has(record.id)) continue;
    let playlistsOfSong = pairs.get(record.songId);
    if (!playlistsOfSong) pairs.set(record.songId, (playlistsOfSong = new Set()));
    if (playlistsOfSong.has(record.playlistId)) continue;
    playlistsOfSong.add(record.playlistId);
    entryIds.add(record.id);
    out.entries.push(record);
  }

  out.activeSong = songIds.has(input.activeSong) ? input.activeSong : out.songs[0].id;
  out.selection = playlistIds.has(input.selection) ? input.selection : out.playlists[0].id;
  out.payout = finite(input.payout, 0, 10) ?? DEFAULT_PAYOUT;

  if (Array.isArray(input.processedEvents)) {
    const texts = input.processedEvents.filter((item) => typeof item === "string").slice(-MAX_PROCESSED_EVENTS);
    out.processedEvents = [...new Set(texts.map((text) => text.slice(0, 1300)))];
  }
  if (Array.isArray(input.autoQueue)) {
    out.autoQueue = input.autoQueue.slice(0, MAX_QUEUE).filter(isRecord)
      .map((item) => cleanQueueRecord(item, entryIds));
  }
  out.autoEndpoint = feedUrl(input.autoEndpoint);
  return copyOptional(out, input, "workspace");
}
