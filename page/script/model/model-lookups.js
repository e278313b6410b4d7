import { MAX_ENTRIES } from "./model-state.js";
import { mkid, safeUrl, slug } from "./model-values.js";
import { state } from "./store.js";

// ---- Lookups, merging research and the counts of the active release ----

export function song() {
  return state.songs.find((record) => record.id === state.activeSong) || state.songs[0];
}

export function playlist(id) {
  return state.playlists.find((record) => record.id === id);
}

export function entry(playlistId, songId = state.activeSong) {
  return state.entries.find((record) => record.playlistId === playlistId && record.songId === songId);
}

// A change a rule of the workspace refuses before it alters anything:
// the door says its message and nothing is saved or drawn.
export class ChangeRefused extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

// The program refuses to store a workspace with more: one more entry
// would stop every save after it.
export const ENTRIES_FULL_TEXT = "This workspace holds 15,000 submissions, the most it can keep. Remove submissions you no longer need in the Tracker, then try again.";

// A new "saved" entry of the playlist for the active song, appended; for
// callers that already know there is none. Refused when the workspace
// holds as many as it can keep.
export function appendEntry(playlistId) {
  if (state.entries.length >= MAX_ENTRIES) throw new ChangeRefused("entries full", ENTRIES_FULL_TEXT);
  const record = {
    id: mkid(),
    songId: state.activeSong,
    playlistId,
    status: "saved",
    sent: "",
    spent: null,
    streams: null,
    listeners: null,
    playlistUrl: "",
    notes: "",
    customPitch: null,
  };
  state.entries.push(record);
  return record;
}

export function assure(playlistId) {
  return entry(playlistId) || appendEntry(playlistId);
}

// Takes out every entry `removing` accepts. A reply waiting for review
// loses its link to a removed entry, as the next load would take it.
export function removeEntries(workspace, removing) {
  const removed = new Set();
  workspace.entries = workspace.entries.filter((own) => {
    if (!removing(own)) return true;
    removed.add(own.id);
    return false;
  });
  for (const record of workspace.autoQueue || []) {
    if (removed.has(record.entryId)) record.entryId = "";
  }
}

// What removeEntries(workspace, removing) alters in place, for Undo: the
// replies linked to the entries it takes out. The list of entries itself
// it replaces, leaving the earlier one as it was.
export function removeEntriesAlters(workspace, removing) {
  const removed = new Set(workspace.entries.filter(removing).map((own) => own.id));
  return (workspace.autoQueue || []).filter((record) => removed.has(record.entryId));
}

function withoutTrailingSlash(address) {
  return address.endsWith("/") ? address.slice(0, -1) : address;
}

export function equivalent(a, b) {
  const urlA = safeUrl(a.url);
  const urlB = safeUrl(b.url);
  if (urlA && urlB && withoutTrailingSlash(urlA) === withoutTrailingSlash(urlB)) return true;
  return slug(a.name) === slug(b.name) && slug(a.curator) === slug(b.curator);
}

export function isBlank(value) {
  return value === null || value === undefined || value === "";
}

// What a merge may fill in on a known playlist; everything else about it
// stays as the artist keeps it.
const RESEARCH_GAPS = ["followers", "rate", "cost", "researchConfidence", "scenarioStreams", "spotify", "country", "note"];

// The keys under which two records are equivalent: the submission
// address without one trailing "/", and the name and curator slugs.
function researchKeys(record) {
  const address = safeUrl(record.url);
  return { address: address ? withoutTrailingSlash(address) : "", names: slug(record.name) + "\n" + slug(record.curator) };
}

// The research database by those keys, for merging many rows at once: a
// scan per row would compare every row with every record. find gives the
// same record as the first equivalent one in array order, as long as
// records are only appended (through add) while the index is in use.
export function researchIndex() {
  const byAddress = new Map();
  const byNames = new Map();
  const positions = new Map();
  const add = (record) => {
    const keys = researchKeys(record);
    positions.set(record, positions.size);
    if (keys.address && !byAddress.has(keys.address)) byAddress.set(keys.address, record);
    if (!byNames.has(keys.names)) byNames.set(keys.names, record);
  };
  state.playlists.forEach(add);
  return {
    add,
    find(data) {
      const keys = researchKeys(data);
      const byUrl = keys.address ? byAddress.get(keys.address) : undefined;
      const byName = byNames.get(keys.names);
      if (!byUrl || !byName) return byUrl || byName;
      return positions.get(byUrl) < positions.get(byName) ? byUrl : byName;
    },
  };
}

// index: a researchIndex of the database, kept up to date, when many
// rows are merged in one go.
export function addResearch(data, index) {
  const known = index ? index.find(data) : state.playlists.find((record) => equivalent(record, data));
  if (known) {
    for (const field of RESEARCH_GAPS) {
      if (isBlank(known[field]) && !isBlank(data[field])) known[field] = data[field];
    }
    return known;
  }
  const record = {
    id: "added_" + mkid(),
    name: data.name || "Untitled",
    curator: data.curator || "",
    platform: data.platform || "Other",
    followers: data.followers ?? null,
    reachLabel: "Reported audience",
    rate: data.rate ?? null,
    rateType: data.rateType || "unknown",
    cost: data.cost ?? null,
    genres: Array.isArray(data.genres) ? data.genres.slice() : [],
    focus: data.focus || "",
    url: data.url || "",
    spotify: data.spotify || "",
    country: data.country || "",
    note: data.note || "",
    featured: false,
    researchConfidence: data.researchConfidence ?? null,
    scenarioStreams: data.scenarioStreams ?? null,
    redFlag: Boolean(data.redFlag),
    source: data.source || "manual",
  };
  state.playlists.push(record);
  if (index) index.add(record);
  return record;
}

// The research database by id (the first record of an id, as playlist()
// finds it), kept while the list is the same list of the same length: a
// record's id never changes once made, and records are only appended.
// The lists of a whole release or of every entry look thousands of
// playlists up at once.
const PLAYLIST_INDEXES = new WeakMap();

export function playlistsById(workspace) {
  const list = workspace.playlists;
  const known = PLAYLIST_INDEXES.get(list);
  if (known && known.length === list.length) return known.byId;
  const byId = new Map();
  for (const record of list) if (!byId.has(record.id)) byId.set(record.id, record);
  PLAYLIST_INDEXES.set(list, { length: list.length, byId });
  return byId;
}

export function entriesForSong() {
  const byId = playlistsById(state);
  return state.entries.filter((record) => record.songId === state.activeSong && byId.has(record.playlistId));
}

// The groups of a release's entries that its figures count, beside the
// five statuses; the Tracker's filter shows each of them by its name.
export const ENTRY_GROUPS = {
  sent: (record) => record.status !== "saved",
  waiting: (record) => record.status === "submitted" || record.status === "followup",
  spent: (record) => (record.spent ?? 0) > 0,
  streams: (record) => record.streams !== null && record.streams !== undefined,
  listeners: (record) => record.listeners !== null && record.listeners !== undefined,
};

export function numbers() {
  const counts = { saved: 0, sent: 0, pending: 0, accepted: 0, spent: 0, streams: 0, listeners: 0, measured: 0 };
  for (const record of entriesForSong()) {
    counts.saved += 1;
    if (ENTRY_GROUPS.sent(record)) counts.sent += 1;
    if (ENTRY_GROUPS.waiting(record)) counts.pending += 1;
    if (record.status === "accepted") counts.accepted += 1;
    counts.spent += record.spent ?? 0;
    counts.streams += record.streams ?? 0;
    counts.listeners += record.listeners ?? 0;
    if (ENTRY_GROUPS.streams(record)) counts.measured += 1;
  }
  return counts;
}
