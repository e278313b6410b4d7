import { isRecord } from "../model/model-values.js";

// ---- Workspace size: how much a save carries, and what takes the room ----

// Sizes are shown as Windows Explorer shows the backup file: a megabyte
// is 1,048,576 bytes, for the workspace and for the program's limit alike.
const SIZE_MB_BYTES = 1024 * 1024;
// What the local server takes before its status has said otherwise: the
// smallest limit it has ever had. Nothing is saved before status answers.
export const SIZE_FALLBACK_MAX_BYTES = 4 * SIZE_MB_BYTES;
// A save sends the document inside {"state":…,"rev":…}; the revision
// never takes this much.
export const SAVE_ENVELOPE_BYTES = 64;
// A backup's indentation can take more bytes than the data it lays out
// (a follower figure twice its own); a file more than this many times
// the limit cannot hold a workspace the program can save.
export const SIZE_FILE_FACTOR = 3;
// The meter warns from this share of the limit on.
const SIZE_NOTICE_SHARE = 0.8;

// The UTF-8 bytes of a text without encoding it: only runs outside
// ASCII are read character by character.
const SIZE_NON_ASCII = /[^\x00-\x7f]+/g;

export function utf8Bytes(text) {
  let bytes = text.length;
  SIZE_NON_ASCII.lastIndex = 0;
  let run;
  while ((run = SIZE_NON_ASCII.exec(text)) !== null) {
    for (const character of run[0]) {
      // Two units of a pair make four bytes; a lone unit three.
      const point = character.codePointAt(0);
      bytes += point > 0xffff || point >= 0x800 ? 2 : 1;
    }
  }
  return bytes;
}

// The bytes of a value as a save writes it.
export function jsonBytes(value) {
  return value === undefined ? 0 : utf8Bytes(JSON.stringify(value));
}

// The JSON text of a workspace in pieces whose concatenation is exactly
// JSON.stringify(workspace): each list is written a record at a time, so
// a large workspace can be written in slices with the page answering
// between them. Each piece ends at a record's edge, never inside a
// character.
export function* sizeJsonPieces(workspace) {
  if (!isRecord(workspace) || typeof workspace.toJSON === "function") {
    yield JSON.stringify(workspace);
    return;
  }
  let comma = "";
  yield "{";
  for (const key of Object.keys(workspace)) {
    const value = workspace[key];
    if (Array.isArray(value)) {
      yield comma + JSON.stringify(key) + ":[";
      // What JSON.stringify writes for a hole, undefined or a function.
      for (let at = 0; at < value.length; at += 1) yield (at ? "," : "") + (JSON.stringify(value[at]) ?? "null");
      yield "]";
    } else {
      const text = JSON.stringify(value);
      if (text === undefined) continue;
      yield comma + JSON.stringify(key) + ":" + text;
    }
    comma = ",";
  }
  yield "}";
}

// "3.4 MB", "4 MB": one decimal, none when it is zero.
export function sizeText(bytes) {
  const tenths = Math.round((bytes / SIZE_MB_BYTES) * 10);
  if (bytes > 0 && tenths === 0) return "less than 0.1 MB";
  return (tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1)) + " MB";
}

// Whether a document of so many bytes can be saved under the limit.
export function sizeFits(documentBytes, maxBytes) {
  return documentBytes + SAVE_ENVELOPE_BYTES <= maxBytes;
}

// The parts of a workspace the artist can act on, each with where its
// bytes sit and how to make room there.
const SIZE_PARTS = [
  { key: "playlists", label: "Playlists", advice: "shorten long research notes and focus texts in the playlist details (Scout)." },
  { key: "history", label: "Follower history", advice: "the oldest figures give way on their own when a save needs the room." },
  { key: "entries", label: "Submissions", advice: "remove releases you no longer pitch (Setup & Data → Remove release), or take old playlists off their shortlists (Scout)." },
  { key: "pitches", label: "Pitches", advice: "reset pitches and follow-ups you no longer send to the song info (Pitch)." },
  { key: "notes", label: "Submission notes", advice: "shorten long notes (Tracker)." },
  { key: "songs", label: "Releases", advice: "shorten long stories, or remove releases you no longer pitch." },
  { key: "inbox", label: "Inbox replies", advice: "approve or dismiss the replies waiting for review (Automation)." },
];

// A field inside a record: its value, its name and the punctuation.
function fieldBytes(name, value) {
  return value === undefined || value === null ? 0 : jsonBytes(value) + name.length + 4;
}

// An empty list takes nothing the artist could remove.
function listBytes(list) {
  return Array.isArray(list) && list.length ? jsonBytes(list) : 0;
}

// What the follower figures of all playlists take.
export function historyBytes(playlists) {
  let bytes = 0;
  for (const record of playlists) bytes += fieldBytes("followerHistory", record.followerHistory);
  return bytes;
}

// What each part of the workspace takes, largest first, as
// [{ key, label, advice, bytes }]; parts that take nothing are left out.
export function workspaceSizeParts(workspace) {
  const bytes = { playlists: 0, history: 0, entries: 0, pitches: 0, notes: 0, songs: 0, inbox: 0 };
  const playlists = Array.isArray(workspace.playlists) ? workspace.playlists : [];
  bytes.history = historyBytes(playlists);
  bytes.playlists = listBytes(playlists) - bytes.history;
  const entries = Array.isArray(workspace.entries) ? workspace.entries : [];
  for (const own of entries) {
    bytes.pitches += fieldBytes("customPitch", own.customPitch) + fieldBytes("followUpPitch", own.followUpPitch);
    bytes.notes += own.notes ? fieldBytes("notes", own.notes) : 0;
  }
  bytes.entries = listBytes(entries) - bytes.pitches - bytes.notes;
  bytes.songs = listBytes(workspace.songs);
  bytes.inbox = listBytes(workspace.autoQueue) + listBytes(workspace.processedEvents);
  return SIZE_PARTS.map((part) => ({ ...part, bytes: Math.max(0, bytes[part.key]) }))
    .filter((part) => part.bytes > 0)
    .sort((a, b) => b.bytes - a.bytes);
}

// What the meter says: the size, and of how much when the program's
// limit applies (in browser mode the browser's storage decides).
export function sizeMeterText(bytes, maxBytes) {
  return maxBytes === null ? "Workspace: " + sizeText(bytes) : "Workspace: " + sizeText(bytes) + " of " + sizeText(maxBytes);
}

// The share of the limit taken, 0 to 1, for the bar.
export function sizeShare(bytes, maxBytes) {
  return maxBytes ? Math.min(1, (bytes + SAVE_ENVELOPE_BYTES) / maxBytes) : 0;
}

export function sizeNoticeDue(bytes, maxBytes) {
  return maxBytes !== null && sizeShare(bytes, maxBytes) > SIZE_NOTICE_SHARE;
}

export function sizeNoticeTitle(bytes, maxBytes) {
  const percent = Math.floor(sizeShare(bytes, maxBytes) * 100);
  return sizeFits(bytes, maxBytes)
    ? "Your workspace takes " + percent + " % of what Trackwell can save."
    : "Your workspace is larger than Trackwell can save.";
}

// One line of the notice for one part.
export function sizePartText(part) {
  return part.label + ": " + sizeText(part.bytes) + " — " + part.advice;
}

export const SIZE_BACKUP_FIRST = "Download a backup first (Backup everything): what you remove stays in that file.";

export function sizeImportRefusal(bytes, maxBytes) {
  return "This import would make your workspace " + sizeText(bytes) + "; the most Trackwell can save is " + sizeText(maxBytes) +
    ". Make room first (Setup & Data shows what takes it), or import a smaller file.";
}

export function sizeFileRefusal(fileBytes, maxBytes) {
  return "This file is " + sizeText(fileBytes) + ", too large to hold a workspace Trackwell can save (at most " + sizeText(maxBytes) + ").";
}

export function sizeSaveRefusal(bytes, maxBytes) {
  return "Your workspace is " + sizeText(bytes) + "; the most Trackwell can save is " + sizeText(maxBytes) +
    ", so your latest changes are kept in this window only. Make room in Setup & Data, which shows what takes it, or download a backup.";
}

export function sizeStorageFullText(bytes) {
  return " The workspace (" + sizeText(bytes) + ") no longer fits in what this browser keeps, so your latest changes are not saved here. " +
    "Download a backup (Setup & Data → Backup everything) and import it in the Trackwell program, which keeps larger workspaces.";
}
