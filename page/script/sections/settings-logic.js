import { calendarDate } from "../model/model-dates.js";
import { genreText } from "../model/model-genres.js";
import { playlistHealth, recordFollowers } from "../model/model-health.js";
import { addResearch, appendEntry, assure, entriesForSong, isBlank, playlist, removeEntries, removeEntriesAlters, researchIndex, song } from "../model/model-lookups.js";
import { currencyOf, knownCurrency } from "../model/model-money.js";
import { DEFAULT_GENRE, FEATURED, LEGACY_DESK, LEGACY_SCOUT, MAX_PLAYLISTS, cleanDraft, clearField, contactsFrom, sanitizeState, setContacts, setField } from "../model/model-state.js";
import { SENT_DATE, finite, isRecord, limited, n, safeUrl, textOf, today } from "../model/model-values.js";
import { state, storeReplace } from "../model/store.js";

// ---- Setup & Data logic ----
// CSV reading and writing, backup and import formats, and the migration
// of the earlier apps' stored data go here.

// The workspace backup: the whole document, nothing added or left out,
// keys in the order the records hold them, two-space indent and no final
// line break. The import recognises it by its three arrays (validData).
export const BACKUP_TYPE = "application/json";

// A download's name carries the day it was made, so a week of backups
// stands side by side in the downloads folder, in the order of the days.
export function datedFileName(stem, extension, day = today()) {
  return stem + "-" + day + "." + extension;
}

export function backupFileName(day) {
  return datedFileName("trackwell-backup", "json", day);
}

export function backupText(document) {
  return JSON.stringify(document, null, 2);
}

// ---- CSV ----
// Every field is quoted, rows end in CR LF and the last row has no line
// break, so the files open the same in every spreadsheet.
export const CSV_TYPE = "text/csv;charset=utf-8";

// A spreadsheet runs a cell that starts with one of these as a formula,
// even after leading blanks or control characters; an apostrophe in front
// makes it plain text.
const CSV_FORMULA_START = /^[\u0000-\u0020]*[=+@-]/;

export function csvField(value) {
  let text = textOf(value);
  if (CSV_FORMULA_START.test(text)) text = "'" + text;
  return '"' + text.replace(/"/g, '""') + '"';
}

export function toCSV(rows) {
  return rows.map((row) => row.map(csvField).join(",")).join("\r\n");
}

// Spreadsheet programs read a CSV file as UTF-8, so that "Nora Käfer"
// stays whole, only when it begins with the byte-order mark.
export const CSV_BOM = "\uFEFF";

export function csvFile(rows) {
  return CSV_BOM + toCSV(rows);
}

// Outside quotes, the characters that end a run of plain text, for each
// separator a file may use between its fields.
const CSV_SPECIAL = { ",": /[",\n]/g, ";": /[";\n]/g, "\t": /["\t\n]/g };

// The records of a CSV text as lists of fields, the header row first,
// blank rows included.
export function csvRows(input, separator = ",") {
  const text = textOf(input).replace(/^\uFEFF/, "");
  const special = CSV_SPECIAL[separator];
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  let i = 0;
  // Runs of ordinary characters are taken whole: a file of thousands of
  // rows is read in one pass without growing a field by single letters.
  while (i < text.length) {
    if (quoted) {
      const quote = text.indexOf('"', i);
      if (quote === -1) {
        field += text.slice(i);
        break;
      }
      field += text.slice(i, quote);
      if (text[quote + 1] === '"') {
        field += '"';
        i = quote + 2;
      } else {
        quoted = false;
        i = quote + 1;
      }
      continue;
    }
    special.lastIndex = i;
    const found = special.exec(text);
    if (!found) {
      field += text.slice(i);
      break;
    }
    field += text.slice(i, found.index);
    i = found.index + 1;
    if (found[0] === '"') {
      quoted = true;
    } else if (found[0] === separator) {
      row.push(field);
      field = "";
    } else {
      row.push(field.endsWith("\r") ? field.slice(0, -1) : field);
      field = "";
      rows.push(row);
      row = [];
    }
  }
  if (row.length > 0 || field !== "") {
    row.push(field);
    rows.push(row);
  }
  return rows;
}

// The header's names: trim() also takes off the byte-order mark a
// spreadsheet may write before the first name.
export function csvHeader(row) {
  return row.map((name) => name.trim());
}

export function csvBlankRow(fields) {
  return !fields.some((value) => value.trim() !== "");
}

// The rows of a CSV text as objects named by the header row. A header
// alone gives nothing; rows with only blank fields are dropped; short
// rows read empty text for their missing fields.
export function parseCSV(input, separator = ",") {
  const rows = csvRows(input, separator);
  if (rows.length < 2) return [];
  const header = csvHeader(rows[0]);
  const objects = [];
  for (let r = 1; r < rows.length; r++) {
    const fields = rows[r];
    if (csvBlankRow(fields)) continue;
    const object = {};
    for (let i = 0; i < header.length; i++) {
      const value = i < fields.length ? fields[i] : "";
      // A column named "__proto__" is defined rather than assigned, so it
      // is read as plain data like any other.
      if (header[i] === "__proto__") {
        Object.defineProperty(object, "__proto__", { value, enumerable: true, writable: true, configurable: true });
      } else {
        object[header[i]] = value;
      }
    }
    objects.push(object);
  }
  return objects;
}

// ---- Exports ----
export function campaignFileName(day) {
  return datedFileName("trackwell-campaign", "csv", day);
}

export function playlistsFileName(day) {
  return datedFileName("trackwell-playlists", "csv", day);
}

const CAMPAIGN_COLUMNS = ["artist", "song", "playlist", "curator", "platform", "status", "submitted", "spent", "currency", "streams",
  "listeners", "submission_url", "playlist_url", "notes"];

// The names the Crateview import reads, so the file can come back in;
// the warning signs come last and are not read back.
const PLAYLIST_COLUMNS = ["name", "curator", "genre", "country", "followers", "approval", "cost", "currency", "streams", "trust",
  "value", "url", "email", "website", "socials", "risk", "notes", "status", "sent", "actualStreams", "signs"];
// Between two signs in one cell; each sign's text ends in a full stop.
const SIGN_SEPARATOR = " | ";

// The active release's campaign: a header, then one row per entry whose
// playlist exists, in the entries' order.
export function campaignRows() {
  const release = song();
  const byId = new Map();
  for (const record of state.playlists) if (!byId.has(record.id)) byId.set(record.id, record);
  const rows = [CAMPAIGN_COLUMNS];
  // Amounts say what they count, so a spreadsheet never mixes currencies.
  const currency = currencyOf(state);
  for (const own of entriesForSong()) {
    const record = byId.get(own.playlistId);
    rows.push([state.artist, release.title, record.name, record.curator, record.platform, own.status, own.sent, own.spent,
      currency, own.streams, own.listeners, record.url, own.playlistUrl || record.spotify, own.notes]);
  }
  return rows;
}

// The active release's entries by playlist, the first of each as entry()
// finds it, so thousands of rows do not scan them all
// per row.
function releaseEntries() {
  const mine = new Map();
  for (const own of state.entries) {
    if (own.songId === state.activeSong && !mine.has(own.playlistId)) mine.set(own.playlistId, own);
  }
  return mine;
}

// The whole research database, with the active release's entry of each
// and the playlist's warning signs.
export function playlistRows() {
  const mine = releaseEntries();
  const health = playlistHealth(state);
  const rows = [PLAYLIST_COLUMNS];
  const currency = currencyOf(state);
  for (const record of state.playlists) {
    const own = mine.get(record.id);
    rows.push([record.name, record.curator, (record.genres || []).join(" / "), record.country, record.followers, record.rate,
      record.cost, record.feeCurrency || currency, record.scenarioStreams, record.researchConfidence, state.payout, record.url, record.email, record.website, record.socials, record.redFlag === true ? "yes" : "no",
      record.note, own ? own.status : "Researching", own ? own.sent : "", own ? own.streams : "",
      health.signs(record).map((sign) => sign.text).join(SIGN_SEPARATOR)]);
  }
  return rows;
}

// ---- Imports ----
export const UNREADABLE_FILE_TEXT = "Could not read the selected file. Please choose a local JSON or CSV file.";
export const IMPORT_FAILED_PREFIX = "Import failed; your existing records are unchanged. ";
const APP_FILE_TEXT = "This is an APP file (.html), not a backup. To open Trackwell, double-click Trackwell.exe. Only IMPORT a .json backup or a .csv playlist list.";
export const RESTORE_QUESTION = "Replace current data with this Trackwell backup? Export your current data first.";

// The earlier scout app's status words.
const CRATEVIEW_STATUS = new Map([
  ["Ready to pitch", "saved"], ["Submitted", "submitted"], ["Accepted", "accepted"], ["Rejected", "declined"],
  ["Follow up", "followup"],
  ["saved", "saved"], ["submitted", "submitted"], ["accepted", "accepted"], ["declined", "declined"], ["followup", "followup"],
]);

// The earlier desk app's status words; any other gives "saved".
const GIGBOARD_STATUS = new Map([
  ["notstarted", "saved"], ["submitted", "submitted"], ["accepted", "accepted"], ["declined", "declined"],
  ["noresponse", "followup"],
]);

const RISK_WORD = /^(yes|true|1)$/i;

// The playlist data of one Crateview row, whose name is already taken.
function crateviewPlaylist(item, name) {
  const genre = limited(item.genre, 90);
  return {
    name,
    curator: limited(item.curator, 220),
    platform: "Other",
    followers: finite(item.followers),
    rate: finite(item.approval, 0, 100),
    rateType: "unknown",
    cost: finite(item.cost, 0, 1000000),
    genres: genre ? [genre] : [],
    url: safeUrl(item.url),
    country: limited(item.country, 100),
    note: limited(item.notes, 4000),
    researchConfidence: finite(item.trust, 0, 100),
    scenarioStreams: finite(item.streams),
    redFlag: RISK_WORD.test(textOf(item.risk)),
    source: "scout-import",
    feeCurrency: knownCurrency(textOf(item.currency).trim().toUpperCase()),
  };
}

// The number columns of a Crateview row: the row's name, the field it
// fills, and what the import's result calls one.
const CRATEVIEW_NUMBERS = [
  ["followers", "followers", "follower count", "follower counts"],
  ["approval", "rate", "acceptance rate", "acceptance rates"],
  ["cost", "cost", "fee", "fees"],
  ["trust", "researchConfidence", "research confidence", "research confidences"],
  ["streams", "scenarioStreams", "projected stream count", "projected stream counts"],
];

// ---- What an import did ----
// Every row is new, merged into a playlist already known (and what it
// filled), or unchanged; a number the reader could not read is named
// with its row and its text rather than dropped without a word.
export function importReport() {
  return { rows: 0, added: 0, merged: 0, unchanged: 0, filled: new Map(), unread: new Map() };
}

// What the result calls a field a merge filled.
const FILLED_WORDS = {
  followers: "followers", rate: "acceptance rate", cost: "fee", researchConfidence: "research confidence",
  scenarioStreams: "projected streams", spotify: "Spotify link", country: "country", note: "notes",
  email: "e-mail", website: "website", socials: "social handles", status: "status", sent: "date sent", streams: "streams",
};
const REPORT_EXAMPLES = 3;

function noteUnread(report, [, , one, many], row, text) {
  const known = report.unread.get(one) || { one, many, rows: [] };
  known.rows.push([row, limited(text, 40)]);
  report.unread.set(one, known);
}

function countWords(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

// The result in words: "Imported 6 rows: 4 new, 1 merged (fee filled),
// 1 unchanged. 3 follower counts could not be read: row 4 '1,2 Mio', …"
export function importReportText(report) {
  const parts = [];
  if (report.added) parts.push(report.added + " new");
  if (report.merged) {
    const filled = [...report.filled].map(([field, count]) => FILLED_WORDS[field] + (report.merged > 1 ? " " + count + "×" : ""));
    parts.push(report.merged + " merged into playlists you had" + (filled.length ? " (" + filled.join(", ") + " filled)" : ""));
  }
  if (report.unchanged) parts.push(report.unchanged + " already known and unchanged");
  let text = "Imported " + countWords(report.rows, "row", "rows") + (parts.length ? ": " + parts.join(", ") : "") + ".";
  for (const { one, many, rows } of report.unread.values()) {
    const shown = rows.slice(0, REPORT_EXAMPLES).map(([row, value]) => "row " + row + " '" + value + "'");
    text += " " + countWords(rows.length, one, many) + " could not be read and " + (rows.length === 1 ? "was" : "were") +
      " left empty: " + shown.join(", ") + (rows.length > REPORT_EXAMPLES ? ", …" : "") + ".";
  }
  return text;
}

// A playlist's fields an import may fill, to see what a row changed.
const MERGE_WATCHED = ["followers", "rate", "cost", "researchConfidence", "scenarioStreams", "spotify", "country", "note"];

// Merges Crateview rows into the research database and the active
// release's shortlist. Counts every row with a name. A failure ends the
// call; the rows merged before it stay, so a file import works on a copy.
// toPlaylist reads a row's playlist data; rows of a file whose columns
// the artist matched bring their own reading.
// report: an importReport to fill; numbers: the number columns whose
// unreadable texts it names (CRATEVIEW_NUMBERS' form).
export function importScout(rows, toPlaylist = crateviewPlaylist, report = importReport(), numbers = CRATEVIEW_NUMBERS) {
  if (!Array.isArray(rows) || rows.length > MAX_PLAYLISTS) throw new Error("Too many playlist rows (limit: 7,000)");
  const index = researchIndex();
  const mine = releaseEntries();
  const day = today();
  const workspaceCurrency = currencyOf(state);
  let count = 0;
  rows.forEach((item, position) => {
    if (!isRecord(item)) return;
    const name = limited(item.name, 220).trim();
    if (!name) return;
    // The header is the file's first row.
    const row = position + 2;
    const { feeCurrency, ...data } = toPlaylist(item, name);
    for (const column of numbers) {
      const text = textOf(item[column[0]]).trim();
      if (text !== "" && (data[column[1]] === null || data[column[1]] === undefined)) noteUnread(report, column, row, text);
    }
    const known = index.find(data);
    // A row that matches a known playlist still passes at the limit.
    if (!known && state.playlists.length >= MAX_PLAYLISTS) throw new Error("Playlist limit reached (7,000)");
    const before = known ? MERGE_WATCHED.map((field) => known[field]) : null;
    const record = addResearch(data, index);
    const filled = known ? MERGE_WATCHED.filter((field, at) => record[field] !== before[at]) : [];
    // A fee given in another currency than the workspace's keeps it.
    const feeFilled = !known || filled.includes("cost");
    if (feeFilled && feeCurrency && feeCurrency !== workspaceCurrency && n(record.cost) !== null) setField(record, "feeCurrency", feeCurrency);
    filled.push(...setContacts(record, contactsFrom(item), false));
    // The row's figure joins the history when it is the playlist's own
    // (new, a gap filled, or the same); a known playlist keeps its own
    // figure, and a figure beside it would draw a jump that is none.
    const figure = n(item.followers);
    if (figure !== null && record.followers === figure) recordFollowers(record, figure, "import", day);
    const status = typeof item.status === "string" ? CRATEVIEW_STATUS.get(item.status) : undefined;
    if (status || item.saved === true || item.saved === "true") {
      let own = mine.get(record.id);
      // Not in the index means the release has no entry for it yet.
      const made = !own;
      if (made) mine.set(record.id, (own = appendEntry(record.id)));
      const was = [own.status, own.sent, own.streams];
      own.status = status || "saved";
      const sent = textOf(item.sent);
      if (SENT_DATE.test(sent)) own.sent = sent;
      const streams = finite(item.actualStreams);
      if (streams !== null) own.streams = streams;
      if (known) ["status", "sent", "streams"].forEach((field, at) => {
        if (made ? field === "status" : own[field] !== was[at]) filled.push(field);
      });
    }
    report.rows += 1;
    if (!known) report.added += 1;
    else if (filled.length) {
      report.merged += 1;
      for (const field of filled) report.filled.set(field, (report.filled.get(field) || 0) + 1);
    } else report.unchanged += 1;
    count += 1;
  });
  return count;
}

// Missing, null, false, 0 or empty text.
export function absent(value) {
  return !value;
}

function deskRecorded(record) {
  const status = record.status;
  if (!(status === undefined || status === null || status === "" || status === "notstarted")) return true;
  return ["amount", "streams", "notes", "customPitch"].some((field) => !absent(record[field]));
}

// Copies a Gigboard backup's song details and its four featured records
// into the active release. Nothing is validated here: the sanitizing
// that follows every import applies the workspace's rules.
export function importDesk(obj) {
  if (!obj || absent(obj.song) || absent(obj.entries)) throw new Error("Not a Gigboard backup");
  const incoming = obj.song;
  const release = song();
  if (isBlank(release.title) && !isBlank(incoming.title)) release.title = incoming.title;
  if (isBlank(release.url) && !isBlank(incoming.url)) release.url = incoming.url;
  if (!isBlank(incoming.artist)) state.artist = incoming.artist;
  if (!isBlank(incoming.genre)) release.genre = incoming.genre;
  if (!isBlank(incoming.mood)) release.mood = incoming.mood;
  if (!isBlank(incoming.angle)) release.about = incoming.angle;
  let count = 0;
  for (const id of FEATURED) {
    const record = obj.entries[id];
    if (!isRecord(record) || !deskRecorded(record)) continue;
    // A featured playlist gone from the database could hold no entry:
    // the sanitizing would drop it, so it is neither made nor counted.
    if (!playlist(id)) continue;
    const own = assure(id);
    own.status = GIGBOARD_STATUS.get(record.status) || "saved";
    if (!isBlank(record.submitted)) own.sent = record.submitted;
    const spent = n(record.amount);
    if (spent !== null) own.spent = spent;
    const streams = n(record.streams);
    if (streams !== null) own.streams = streams;
    if (!isBlank(record.notes)) own.notes = record.notes;
    if (record.customPitch !== null && record.customPitch !== undefined) own.customPitch = record.customPitch;
    count += 1;
  }
  return count;
}

// A deep copy of a document of plain values, as a round trip through
// JSON would give it but without writing the text, for the copy an
// import works on.
export function copyDocument(value) {
  if (Array.isArray(value)) return value.map(copyDocument);
  if (value === null || typeof value !== "object") return value;
  const copy = {};
  for (const key of Object.keys(value)) {
    const inner = copyDocument(value[key]);
    if (key === "__proto__") {
      Object.defineProperty(copy, key, { value: inner, enumerable: true, writable: true, configurable: true });
    } else {
      copy[key] = inner;
    }
  }
  return copy;
}

// An HTML file is most likely the app itself, chosen by mistake; the
// app carries its seed playlists, so a web page saved under another
// name is told apart from it.
const APP_FILE_NAME = /\.html?$/i;
const APP_FILE_START = /^\s*(<!doctype\s+html|<html)/i;
const APP_FILE_MARK = /<script\s+id="seed-data"/;
const WEB_PAGE_START = /^\s*<(!doctype\s+html|html|head|body|meta|!--)/i;
const WEB_PAGE_TEXT = "This file is a web page (HTML), not a playlist list or a backup. Save the list from your spreadsheet as CSV (comma, semicolon or tab separated), or choose a Trackwell backup (.json).";
// Text files hold no NUL; workbooks, PDFs and UTF-16 text do.
const NOT_TEXT_MARK = /^(%PDF-|PK\u0003\u0004)|\u0000/;
const NOT_TEXT_TEXT = "This file is not plain text: it looks like a spreadsheet workbook, a PDF or text saved as UTF-16. Save the list from your spreadsheet as CSV UTF-8 (comma, semicolon or tab separated) and import that file.";

// Why a file can be neither a backup nor a playlist list, or "".
export function fileKindRefusal(name, text) {
  if (APP_FILE_NAME.test(name) || (APP_FILE_START.test(text) && APP_FILE_MARK.test(text))) return APP_FILE_TEXT;
  if (WEB_PAGE_START.test(text)) return WEB_PAGE_TEXT;
  if (NOT_TEXT_MARK.test(text)) return NOT_TEXT_TEXT;
  return "";
}

// The files read as playlist lists rather than as JSON.
export const TABLE_FILE = /\.(csv|tsv)$/i;

// Merges what the earlier apps left in this browser's storage into the
// live state; read(key) gives the stored text or null and may throw. A
// failing step adds nothing more, and what it merged before stays.
// Gives the number of records merged.
export function mergeLegacy(read) {
  let count = 0;
  try {
    const text = read(LEGACY_SCOUT);
    if (text !== null && text !== undefined) {
      const rows = JSON.parse(text);
      if (Array.isArray(rows)) count += importScout(rows);
    }
  } catch {
    // Unreadable storage, bad JSON or a limit: nothing more from here.
  }
  try {
    const text = read(LEGACY_DESK);
    if (text !== null && text !== undefined) count += importDesk(JSON.parse(text));
  } catch {
    // The same for the desk app's backup.
  }
  try {
    storeReplace(sanitizeState(state));
  } catch {
    // Merging stays within the limits the sanitizing checks; should it
    // ever not, the state as merged is kept rather than nothing.
  }
  return count;
}

// ---- The song form ----
// The genres the form suggests first; any other text is a genre too.
const SONG_GENRES = ["Melodic rap", "Underground rap", "Emo hip-hop", "Trap", "Hip-hop", "R&B", "Pop crossover", "Other"];
const GENRE_SUGGESTIONS_MAX = 300;

// The form's genre suggestions: the usual choices, then the genres the
// playlists carry, each genre once however it is spelt (the first
// spelling met wins), in alphabetical order.
export function genreSuggestions(workspace) {
  const seen = new Set(SONG_GENRES.map(genreText));
  // Thousands of playlists share a few hundred tags: each distinct
  // spelling is read once.
  const spellings = new Set();
  for (const record of workspace.playlists) {
    if (Array.isArray(record.genres)) for (const tag of record.genres) spellings.add(textOf(tag).trim());
  }
  const found = [];
  for (const tag of spellings) {
    const key = genreText(tag);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    found.push(tag);
  }
  found.sort((a, b) => a.localeCompare(b, "en", { sensitivity: "base" }));
  return [...SONG_GENRES, ...found].slice(0, GENRE_SUGGESTIONS_MAX);
}

// What the form shows for a release: its draft while there is one, else
// what is stored.
export function songFormValues(release, artist) {
  if (release.draft) return { ...release.draft };
  return {
    artist: textOf(artist), title: textOf(release.title), genre: textOf(release.genre), url: textOf(release.url),
    mood: textOf(release.mood), about: textOf(release.about), releaseDate: calendarDate(release.releaseDate),
  };
}

// The draft to keep for what the form holds, or null when it holds
// exactly what is stored.
export function songDraftOf(raw, release, artist) {
  const draft = cleanDraft(raw);
  const stored = songFormValues({ ...release, draft: undefined }, artist);
  return Object.keys(draft).every((name) => draft[name] === stored[name]) ? null : draft;
}

export function songDetailsPending(workspace) {
  return workspace.songs.some((release) => release.draft);
}

// The song form's values as they are stored, or null when the link is
// not a valid https address (then nothing is saved).
export function songFromForm(raw) {
  const link = textOf(raw.url).trim();
  const url = link ? safeUrl(link) : "";
  if (link && !url) return null;
  return {
    artist: limited(textOf(raw.artist).trim() || "Independent Artist", 180),
    title: limited(textOf(raw.title).trim(), 220),
    url,
    genre: limited(textOf(raw.genre).trim(), 120) || DEFAULT_GENRE,
    mood: limited(textOf(raw.mood).trim(), 300),
    about: limited(textOf(raw.about).trim(), 4000),
    releaseDate: calendarDate(raw.releaseDate),
  };
}

// Saves the form's values into the release and ends its draft. A
// release that never had a date gains no empty one.
export function applySong(workspace, release, values) {
  workspace.artist = values.artist;
  release.title = values.title;
  release.url = values.url;
  release.genre = values.genre;
  release.mood = values.mood;
  release.about = values.about;
  if (values.releaseDate || Object.hasOwn(release, "releaseDate")) setField(release, "releaseDate", values.releaseDate);
  clearField(release, "draft");
}

const ofRelease = (release) => (own) => own.songId === release.id;

// What removeRelease alters, for Undo.
export function removeReleaseAlters(workspace) {
  const release = song();
  return release ? [workspace.songs, ...removeEntriesAlters(workspace, ofRelease(release))] : [];
}

// Removes the active release with all its entries; the first remaining
// release becomes active. Gives false when it is the only release.
export function removeRelease() {
  if (state.songs.length <= 1) return false;
  const release = song();
  removeEntries(state, ofRelease(release));
  state.songs.splice(state.songs.indexOf(release), 1);
  state.activeSong = state.songs[0].id;
  return true;
}

// Where this window keeps the workspace, as it is on the system it runs
// on: the desktop program seals it for the user (the Data Protection API
// on Windows, a key in the keyring or a private file elsewhere); a page
// opened as a file keeps it in the browser's storage, unencrypted.
export function storageSentence(desktop, system) {
  if (!desktop) return "In this browser window your workspace is kept in the browser's own storage, which is not encrypted.";
  if (system === "Windows") return "Your local database is encrypted with your Windows account.";
  if (system === "Linux") {
    return "Your local database is encrypted with a key kept in your desktop's keyring, or where there is none, in a file only your user can read.";
  }
  return "Your local database is kept encrypted for your user on this computer.";
}

// The system the page runs on, from what the browser says of it.
export function systemOf(platform) {
  const text = textOf(platform).toLowerCase();
  if (text.startsWith("win")) return "Windows";
  if (text.includes("linux") || text.includes("x11") || text.includes("cros")) return "Linux";
  if (text.startsWith("mac")) return "macOS";
  return "";
}
