import { recordFollowers, trimFollowerHistories } from "../model/model-health.js";
import { addResearch } from "../model/model-lookups.js";
import { MAX_PLAYLISTS } from "../model/model-state.js";
import { finite, isRecord, limited, safeUrl, textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { fmt } from "../display/display.js";

// ---- Live playlist search: its rules ----
// Rows come from outside the program through the local server. Only a
// row with a name and a plain public playlist link is shown; figures the
// catalog does not give are said to be unknown, never made up.

// The streaming service's public web player.
export const PLAYER_HOST = "open.spotify.com";
const LIVE_ROWS_MAX = 10;
const LIVE_PAGE_STEP = 10;
const LIVE_OFFSET_MAX = 990;
export const LIVE_QUERY_MIN = 2;
const LIVE_DESCRIPTION_CARD = 300;
const LIVE_DESCRIPTION_SAVED = 600;
const LIVE_PLAYLIST_LINK = /^https:\/\/open\.spotify\.com\/playlist\/([A-Za-z0-9]{22})(?:\?[^]*)?$/;

// A page not served by the program has no local server to ask.
export const LIVE_NEEDS_PROGRAM = "Open Trackwell.exe to search live.";
const LIVE_FIRST_STATUS = "Connect your account in Automation to activate in-app live search.";
export const LIVE_LOOKING = "Looking up public Spotify playlists…";
export const LIVE_REFRESHED = "Refreshed public Spotify metadata. These figures are not active listeners or streams.";
export const LIVE_FULL = "Your Scout database is full. Export or remove items first.";
export const LIVE_SAVED_TOAST = "Saved to Scout — verify curator submission contact before pitching";
const LIVE_NOTE = "Imported from public Spotify catalog. Curator contact and submission eligibility not verified.";

export function liveScoutLinkOK(url) {
  return typeof url === "string" && LIVE_PLAYLIST_LINK.test(url);
}

// Whether a row may be shown (and so looked up or saved).
export function liveScoutShows(row) {
  return isRecord(row) && typeof row.name === "string" && row.name !== "" && liveScoutLinkOK(row.url);
}

// The catalog's id of the playlist a public link names, or "".
export function catalogPlaylistId(url) {
  const match = typeof url === "string" ? LIVE_PLAYLIST_LINK.exec(url) : null;
  return match ? match[1] : "";
}

// Keeps the public follower figure of each shown row on every stored
// playlist whose streaming link names the same catalog playlist, dated
// today; `source` says how the page learnt it ("search" or "stats").
// Gives the number of histories that changed.
export function liveScoutKeepFigures(rows, source, date = today()) {
  const figures = new Map();
  for (const row of rows) {
    if (liveScoutShows(row) && typeof row.followers === "number" && Number.isFinite(row.followers)) {
      figures.set(catalogPlaylistId(row.url), row.followers);
    }
  }
  if (!figures.size) return 0;
  let changed = 0;
  for (const record of state.playlists) {
    if (!record.spotify) continue;
    const id = catalogPlaylistId(record.spotify);
    if (figures.has(id) && recordFollowers(record, figures.get(id), source, date)) changed += 1;
  }
  if (changed) trimFollowerHistories(state.playlists);
  return changed;
}

export function liveScoutSearchPath(query, offset) {
  return "/api/scout?q=" + encodeURIComponent(query) + "&offset=" + offset;
}

export function liveScoutDetailPath(id) {
  return "/api/scout/playlist?id=" + encodeURIComponent(textOf(id));
}

export function liveScoutNextOffset(offset) {
  return Math.min(LIVE_OFFSET_MAX, offset + LIVE_PAGE_STEP);
}

export function liveScoutDirectLink(text) {
  return "https://" + PLAYER_HOST + "/search/" + encodeURIComponent(textOf(text).trim()) + "/playlists";
}

// Every row of the answer that the page keeps, or an error.
export function liveScoutPage(answer) {
  if (!isRecord(answer) || !Array.isArray(answer.playlists)) throw new Error("Unexpected service response");
  return { rows: answer.playlists.slice(0, LIVE_ROWS_MAX), more: answer.has_more === true };
}

export function liveScoutFoundText(count) {
  return count + " public playlists found in this page. Actual streams and approval rates are not available from Spotify.";
}

export function liveScoutFailText(message) {
  return "Live search unavailable: " + message + " Use “Search on Spotify directly” in the meantime.";
}

export function liveScoutDetailFailText(message) {
  return "Could not retrieve details: " + message;
}

// A figure as the catalog gave it: a number, or unknown.
function liveFigure(value) {
  return typeof value === "number" && Number.isFinite(value) ? fmt(value) : "Unknown";
}

function liveText(value) {
  return typeof value === "string" ? value : "";
}

// What one card shows, all as plain text.
export function liveScoutCardFacts(row) {
  const description = liveText(row.description);
  return {
    name: row.name,
    curator: "Curator: " + (liveText(row.curator) || "Not provided"),
    description: description ? description.slice(0, LIVE_DESCRIPTION_CARD) : "No description supplied",
    followers: liveFigure(row.followers),
    tracks: liveFigure(row.tracks),
    url: row.url,
  };
}

// The row with the public figures of a lookup, or null when the answer
// is about another playlist.
export function liveScoutRefreshed(row, answer) {
  const found = isRecord(answer) && isRecord(answer.playlist) ? answer.playlist : null;
  if (!found || !isRecord(row) || found.id !== row.id) return null;
  return { ...row, followers: found.followers, tracks: found.tracks };
}

// The research record a row becomes. Outside texts and figures get the
// limits every stored playlist keeps.
export function liveScoutResearch(row) {
  const description = liveText(row.description);
  return {
    name: limited(row.name, 220),
    curator: limited(liveText(row.curator), 220),
    platform: "Spotify",
    followers: typeof row.followers === "number" ? finite(row.followers, 0, 1000000000) : null,
    rate: null,
    cost: null,
    genres: [],
    focus: description.slice(0, LIVE_DESCRIPTION_SAVED),
    url: "",
    spotify: safeUrl(row.url),
    source: "spotify-public-metadata",
    researchConfidence: null,
    note: LIVE_NOTE,
  };
}

// Merges a row into the research database, unless it is full. Returns
// the record that holds it, or null. The audience caption names the
// catalog's count only where the record's figure is that count: a known
// playlist that keeps its own figure keeps the caption that says what
// the figure is.
export function liveScoutSave(row) {
  if (state.playlists.length >= MAX_PLAYLISTS) return null;
  const data = liveScoutResearch(row);
  const count = state.playlists.length;
  const record = addResearch(data);
  if (state.playlists.length > count || (data.followers !== null && record.followers === data.followers)) {
    record.reachLabel = "Public Spotify followers";
  }
  return record;
}
