import { ANSWERED_STATUSES, appendNote, discardsReply, markEntrySubmitted, setEntryStatus } from "../model/model-campaign.js";
import { markPaymentAsked, replyDay } from "../model/model-health.js";
import { currencyOf } from "../model/model-money.js";
import { playlistsById } from "../model/model-lookups.js";
import { MAX_PROCESSED_EVENTS, MAX_QUEUE } from "../model/model-state.js";
import { isRecord, limited, mkid, n, normalizedStatus, safeUrl, textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { PLAYER_HOST } from "./search-logic.js";
import { parseCSV } from "./settings-logic.js";

// ---- Automation logic ----
// Curator replies come from the inbox, the manual form or a report file.
// Each is read into one response event, recognised by its fingerprint so
// that it is never applied twice, matched to a submission (an entry) and
// either applied (clear receipts from the inbox) or queued for review.

// The update panel's status line after a check that answered.
export function updateCheckText(answer) {
  if (answer && answer.available) {
    return "Version " + answer.version + " is available. " + (answer.notes || "") +
      " Install only if you trust the published release.";
  }
  return "App is up to date (version " + (answer ? answer.current : "") + ").";
}

export function updateCheckFailureText(message) {
  return "Cannot check updates: " + message + ". You can continue using Trackwell.";
}

// The local program reports what the online service answered; a 401 or
// 403 there means the service no longer accepts the stored account.
// Gives that status, or "" for any other trouble.
export function inboxRefusal(message) {
  const found = /\bservice returned HTTP (401|403)\b/.exec(textOf(message));
  return found ? found[1] : "";
}

// What the inbox card says while the service refuses the stored account.
export function inboxRefusedText(status) {
  return "The online service refused this computer's stored account (HTTP " + status + "), so no curator replies arrive. " +
    "To reconnect, choose Disconnect this computer below, then connect again with your connection link and a new invitation code.";
}

const INBOX_SOURCE = "forwarded-email";
const AUTO_APPLY_CONFIDENCE = 0.92;
const FINGERPRINT_MAX = 1300;
const FORWARDED_NOTE_CHARS = 280;
const MAX_IMPORT_EVENTS = 2000;
const MAX_IMPORT_CHARS = 2 * 1024 * 1024;
const ISSUE_NONE = "No matching submission";
const ISSUE_AMBIGUOUS = "Ambiguous match";
const UNKNOWN_PLAYLIST = "Unknown playlist";
// Which submissions the manual form lists first: those still waiting.
const SUBMISSION_ORDER = ["submitted", "followup", "accepted", "declined", "saved"];

export const EXAMPLE_FILE = "trackwell_response_example.json";
export const EXAMPLE_TYPE = "application/json";
export const ID_REFERENCE_STEM = "trackwell-submission-ids";
const ID_REFERENCE_HEADER = ["submission_id", "song_id", "song", "playlist_id", "playlist", "curator", "platform", "status"];

// Empty for a reply's fields: missing, null, an empty text, 0 or false.
function isEmptyField(value) {
  return value === undefined || value === null || value === "" || value === 0 || value === false;
}

// The first of the keys whose value is not empty, or undefined.
function firstField(item, keys) {
  for (const key of keys) {
    if (Object.hasOwn(item, key) && !isEmptyField(item[key])) return item[key];
  }
  return undefined;
}

function trimmedField(item, keys, max) {
  return limited(firstField(item, keys), max).trim();
}

// One reply as the page reads it, whatever shape it came in (an inbox
// event, an imported row, the manual form's record).
export function readResponse(item) {
  return {
    source: limited(firstField(item, ["source", "platform"]) ?? "External", 160),
    eventId: trimmedField(item, ["event_id", "eventId", "message_id"], 220),
    status: normalizedStatus(firstField(item, ["status", "decision"])),
    message: limited(firstField(item, ["message", "feedback", "body"]), 2000),
    submissionId: trimmedField(item, ["submission_id", "submissionId", "entry_id"], 128),
    songId: trimmedField(item, ["song_id", "songId"], 128),
    playlistId: trimmedField(item, ["playlist_id", "playlistId"], 128),
    songTitle: trimmedField(item, ["song", "song_title"], 220).toLowerCase(),
    playlistName: trimmedField(item, ["playlist", "playlist_name"], 220).toLowerCase(),
    playlistUrl: safeUrl(firstField(item, ["playlist_url", "playlistUrl"])),
    date: limited(firstField(item, ["date", "timestamp"]), 80),
    label: limited(firstField(item, ["playlist", "playlist_name", "submission_id"]) ?? UNKNOWN_PLAYLIST, 180),
    // The inbox's classification: the curator asks to be paid for a placement.
    paymentRequest: item.payment_request === true,
  };
}

// A reply's identity: its source and id when it has an id, else what it
// says. The raw item gives the three naming fields unchanged.
export function fingerprintOf(item, reply = readResponse(item)) {
  if (reply.eventId) return JSON.stringify([reply.source, reply.eventId]);
  const raw = (keys) => firstField(item, keys) ?? "";
  return JSON.stringify([
    reply.source,
    raw(["submission_id", "submissionId", "entry_id"]),
    raw(["playlist_id", "playlist", "playlist_name"]),
    raw(["song_id", "song", "song_title"]),
    reply.status,
    reply.message,
    reply.date,
  ]).slice(0, FINGERPRINT_MAX);
}

// An inbox event's fingerprint, from its fields as received.
export function inboxFingerprint(event) {
  return JSON.stringify([event.source, event.event_id]);
}

function nameKey(value) {
  return textOf(value).trim().toLowerCase();
}

// Whether the reply names enough to find a submission by.
function identifiesSubmission(reply) {
  return Boolean(reply.submissionId || reply.playlistId || (reply.songTitle && reply.playlistName));
}

// The matching rule as written: every entry, in order, against every test.
export function matchEventScan(workspace, reply) {
  if (!identifiesSubmission(reply)) return [];
  return workspace.entries.filter((record) => {
    if (reply.submissionId && record.id !== reply.submissionId) return false;
    if (reply.songId && record.songId !== reply.songId) return false;
    if (reply.playlistId && record.playlistId !== reply.playlistId) return false;
    const songRecord = workspace.songs.find((item) => item.id === record.songId);
    const playlistRecord = workspace.playlists.find((item) => item.id === record.playlistId);
    if (!songRecord || !playlistRecord) return false;
    if (reply.songTitle && nameKey(songRecord.title) !== reply.songTitle) return false;
    if (reply.playlistName && nameKey(playlistRecord.name) !== reply.playlistName) return false;
    return true;
  });
}

export function firstById(records) {
  const map = new Map();
  for (const record of records) if (!map.has(record.id)) map.set(record.id, record);
  return map;
}

function pushTo(map, key, value) {
  const list = map.get(key);
  if (list) list.push(value);
  else map.set(key, [value]);
}

// The same rule over lookups made once, so a poll of a thousand replies
// does not read every entry for each. Candidates come from the most
// telling field the reply gives, in entries order; each is then held to
// every test. Entries appended while it is in use are given to add().
// Each lookup is made only when a reply first needs it: inbox replies
// name playlists, imports name submissions or names.
export function entryMatcher(workspace) {
  const songs = firstById(workspace.songs);
  const playlists = playlistsById(workspace);
  // Two parts in one key; a rare clash only adds a candidate that the
  // tests below then turn away.
  const pairKey = (first, second) => first + "\u0000" + second;
  const keyOf = {
    id: (record) => record.id,
    playlist: (record) => record.playlistId,
    names(record) {
      const songRecord = songs.get(record.songId);
      const playlistRecord = playlists.get(record.playlistId);
      return songRecord && playlistRecord ? pairKey(nameKey(songRecord.title), nameKey(playlistRecord.name)) : null;
    },
  };
  const lookups = new Map();

  function addTo(lookup, kind, record) {
    const key = keyOf[kind](record);
    if (key !== null) pushTo(lookup, key, record);
  }

  function lookupBy(kind) {
    if (!lookups.has(kind)) {
      const lookup = new Map();
      for (const record of workspace.entries) addTo(lookup, kind, record);
      lookups.set(kind, lookup);
    }
    return lookups.get(kind);
  }

  function add(record) {
    for (const [kind, lookup] of lookups) addTo(lookup, kind, record);
  }

  function candidates(reply) {
    if (reply.submissionId) return lookupBy("id").get(reply.submissionId);
    if (reply.playlistId) return lookupBy("playlist").get(reply.playlistId);
    return lookupBy("names").get(pairKey(reply.songTitle, reply.playlistName));
  }

  function match(reply) {
    if (!identifiesSubmission(reply)) return [];
    return (candidates(reply) || []).filter((record) => {
      if (reply.submissionId && record.id !== reply.submissionId) return false;
      if (reply.songId && record.songId !== reply.songId) return false;
      if (reply.playlistId && record.playlistId !== reply.playlistId) return false;
      const songRecord = songs.get(record.songId);
      const playlistRecord = playlists.get(record.playlistId);
      if (!songRecord || !playlistRecord) return false;
      if (reply.songTitle && nameKey(songRecord.title) !== reply.songTitle) return false;
      if (reply.playlistName && nameKey(playlistRecord.name) !== reply.playlistName) return false;
      return true;
    });
  }

  return { match, add, song: (id) => songs.get(id), playlist: (id) => playlists.get(id) };
}

export function matchEvent(item) {
  return entryMatcher(state).match(readResponse(item));
}

// Appends a fingerprint of a handled reply; only the newest are kept.
export function addProcessed(workspace, fingerprint) {
  workspace.processedEvents.push(fingerprint);
  const over = workspace.processedEvents.length - MAX_PROCESSED_EVENTS;
  if (over > 0) workspace.processedEvents.splice(0, over);
}

function ensureAutomationLists(workspace) {
  if (!Array.isArray(workspace.autoQueue)) workspace.autoQueue = [];
  if (!Array.isArray(workspace.processedEvents)) workspace.processedEvents = [];
}

// A reply that asks for money gives its playlist the payment sign: the
// playlist the inbox named, else the one of the submission it matched.
function notePaymentRequest(workspace, record, playlistRecord) {
  if (!record.paymentRequest) return;
  let target = playlistRecord;
  if (!target) {
    const own = entryById(workspace, record.entryId);
    target = own ? workspace.playlists.find((item) => item.id === own.playlistId) : undefined;
  }
  if (target) markPaymentAsked(target, replyDay(record.timestamp));
}

// Adds the new replies to the review queue and counts what happened to
// each: added, already known (handled before or waiting), or unusable.
export function stageInto(workspace, items, matcher = entryMatcher(workspace)) {
  ensureAutomationLists(workspace);
  const counts = { added: 0, dups: 0, invalid: 0 };
  const handled = new Set(workspace.processedEvents);
  const waiting = new Set(workspace.autoQueue.map((record) => record.fingerprint));
  for (const item of items) {
    if (!isRecord(item)) {
      counts.invalid += 1;
      continue;
    }
    const reply = readResponse(item);
    const fingerprint = fingerprintOf(item, reply);
    if (!reply.status && !reply.message && !reply.eventId) {
      counts.invalid += 1;
    } else if (handled.has(fingerprint) || waiting.has(fingerprint)) {
      counts.dups += 1;
    } else if (workspace.autoQueue.length >= MAX_QUEUE) {
      counts.invalid += 1;
    } else {
      const matched = matcher.match(reply);
      const record = {
        key: mkid(),
        fingerprint,
        eventId: reply.eventId,
        entryId: matched.length === 1 ? matched[0].id : "",
        issue: matched.length === 0 ? ISSUE_NONE : matched.length > 1 ? ISSUE_AMBIGUOUS : "",
        status: reply.status,
        source: reply.source,
        message: reply.message,
        playlistUrl: reply.playlistUrl,
        timestamp: reply.date,
        label: reply.label,
      };
      if (reply.paymentRequest) record.paymentRequest = true;
      workspace.autoQueue.push(record);
      notePaymentRequest(workspace, record, reply.playlistId ? matcher.playlist(reply.playlistId) : undefined);
      waiting.add(fingerprint);
      counts.added += 1;
    }
  }
  return counts;
}

export function stagedText(counts) {
  return counts.added + " staged · " + counts.dups + " duplicates · " + counts.invalid + " skipped";
}

function newEntry(songId, playlistId) {
  return {
    id: mkid(), songId, playlistId, status: "saved", sent: "", spent: null, streams: null, listeners: null,
    playlistUrl: "", notes: "", customPitch: null,
  };
}

// A reply that asks for money is never applied without the artist,
// whatever else it says.
function isAutoApplicable(event, status, songRecord, playlistRecord, matched) {
  return event.auto_apply === true && event.payment_request !== true && (n(event.confidence) ?? 0) >= AUTO_APPLY_CONFIDENCE &&
    status === "submitted" && Boolean(songRecord) && Boolean(playlistRecord) && matched.length <= 1;
}

// One inbox poll's answer, applied to the workspace in one go. Clear
// submission receipts change their entry at once; a reply handled before
// (its acknowledgement never reached the service) only waits to be
// acknowledged again; every other reply is returned for the review queue.
// `pending` holds the ids that wait for acknowledgement.
export function applyInboxEvents(workspace, events, pending, day = today(), matcher = entryMatcher(workspace)) {
  ensureAutomationLists(workspace);
  const result = { changed: false, applied: 0, review: [] };
  const handled = new Set(workspace.processedEvents);
  for (const event of Array.isArray(events) ? events : []) {
    if (!isRecord(event)) continue;
    const id = event.event_id;
    if (pending.has(id)) continue;
    const fingerprint = inboxFingerprint(event);
    if (handled.has(fingerprint)) {
      pending.add(id);
      result.changed = true;
      continue;
    }
    const reply = readResponse(event);
    const matched = matcher.match(reply);
    const songRecord = matcher.song(event.song_id);
    const playlistRecord = matcher.playlist(event.playlist_id);
    const status = normalizedStatus(event.status);
    if (!isAutoApplicable(event, status, songRecord, playlistRecord, matched)) {
      result.review.push(event);
      continue;
    }
    let record = matched[0];
    if (!record) {
      record = newEntry(songRecord.id, playlistRecord.id);
      workspace.entries.push(record);
      matcher.add(record);
    }
    // A final decision is never changed without review.
    if (ANSWERED_STATUSES.includes(record.status)) {
      result.review.push(event);
      continue;
    }
    markEntrySubmitted(record, playlistRecord, day, currencyOf(workspace));
    const note = "[Forwarded email] " + textOf(event.message).slice(0, FORWARDED_NOTE_CHARS);
    if (!textOf(record.notes).includes(note)) record.notes = appendNote(record.notes, note);
    addProcessed(workspace, fingerprint);
    handled.add(fingerprint);
    pending.add(id);
    result.changed = true;
    result.applied += 1;
  }
  return result;
}

// The ids of the listed inbox events whose outcome the workspace now
// holds: queued for review, or handled before. Only these may be
// acknowledged; any other comes again at the next poll.
export function settledEventIds(workspace, events) {
  const waiting = new Set(workspace.autoQueue.map((record) => record.fingerprint));
  const handled = new Set(workspace.processedEvents);
  const ids = [];
  for (const event of events) {
    if (!isRecord(event)) continue;
    const fingerprint = fingerprintOf(event);
    if (waiting.has(fingerprint) || handled.has(fingerprint)) ids.push(event.event_id);
  }
  return ids;
}

export function unpackEvents(value) {
  let list = null;
  if (Array.isArray(value)) list = value;
  else if (isRecord(value) && Array.isArray(value.events)) list = value.events;
  else if (isRecord(value) && Array.isArray(value.responses)) list = value.responses;
  if (!list) throw new Error('Expected a JSON array or {"events":[...]}');
  if (list.length > MAX_IMPORT_EVENTS) throw new Error("Max 2,000 events per import");
  return list;
}

// The replies of a report's text, or an error that stops the import
// before anything is staged.
export function importedEvents(text, isCSV) {
  const source = textOf(text);
  if (source.length > MAX_IMPORT_CHARS) throw new Error("Import exceeds the 2 MB limit");
  let rows;
  if (isCSV) {
    rows = parseCSV(source);
    if (rows.length && !rows.some((row) => Object.hasOwn(row, "status") || Object.hasOwn(row, "decision"))) {
      throw new Error("Expected a status or decision column in the response CSV");
    }
  } else {
    rows = unpackEvents(JSON.parse(source));
  }
  if (rows.length > MAX_IMPORT_EVENTS) throw new Error("Maximum 2,000 events");
  return rows;
}

// ---- The review queue ----

export function queueRecord(workspace, key) {
  return workspace.autoQueue.find((record) => record.key === key);
}

export function entryById(workspace, id) {
  return id ? workspace.entries.find((record) => record.id === id) : undefined;
}

// What approving a record would do: refuse (no matched entry that exists,
// or no status), ask first (a status that would discard the recorded
// answer), or go.
export function approvalCheck(workspace, record) {
  const target = entryById(workspace, record.entryId);
  if (!target || !record.status) return { entry: target, allowed: false, asks: false };
  const asks = discardsReply(target, record.status);
  return { entry: target, allowed: true, asks };
}

// A reply approved as a submission counts its fee the way "Mark as
// submitted" does.
export function applyApproval(workspace, record, target, day = today()) {
  if (record.status === "submitted") {
    markEntrySubmitted(target, workspace.playlists.find((own) => own.id === target.playlistId), day, currencyOf(workspace));
  } else {
    setEntryStatus(target, record.status, day);
  }
  if (record.playlistUrl) target.playlistUrl = record.playlistUrl;
  const line = "[" + record.source + (record.timestamp ? " " + record.timestamp : "") + "] " + record.message;
  target.notes = appendNote(target.notes, line);
}

// The artist chose the submission a reply belongs to.
export function matchQueueRecord(workspace, record, target) {
  record.entryId = target.id;
  record.issue = "";
  notePaymentRequest(workspace, record);
}

// Approved or dismissed: the reply is handled and leaves the queue.
export function closeQueueRecord(workspace, record) {
  addProcessed(workspace, record.fingerprint);
  const at = workspace.autoQueue.indexOf(record);
  if (at >= 0) workspace.autoQueue.splice(at, 1);
}

// ---- What the page shows ----

function songTitleOf(record) {
  return record && textOf(record.title).trim() ? record.title : "Untitled song";
}

export function automationStats(workspace) {
  const queue = workspace.autoQueue;
  const matched = queuedEntries(workspace);
  const unmatched = queue.filter((record) => !matched.has(record.entryId)).length;
  const waiting = workspace.entries.filter((record) => record.status === "submitted").length;
  return [
    ["Pending review", queue.length, "Nothing changes until approved"],
    ["Needs matching", unmatched, "Choose song + playlist"],
    ["Processed", workspace.processedEvents.length, "Handled notifications"],
    ["Awaiting replies", waiting, "Across all releases"],
  ];
}

function submissionText(songRecord, playlistRecord, record) {
  return songTitleOf(songRecord) + " → " + (playlistRecord ? playlistRecord.name : UNKNOWN_PLAYLIST) +
    " (" + record.status + ")";
}

// The manual form's choices: submissions whose song and playlist exist,
// those still waiting for an answer first.
export function submissionOptions(workspace) {
  const songs = firstById(workspace.songs);
  const playlists = firstById(workspace.playlists);
  const rank = (status) => {
    const at = SUBMISSION_ORDER.indexOf(status);
    return at < 0 ? SUBMISSION_ORDER.length : at;
  };
  const listed = [];
  workspace.entries.forEach((record, order) => {
    const songRecord = songs.get(record.songId);
    const playlistRecord = playlists.get(record.playlistId);
    if (!songRecord || !playlistRecord) return;
    listed.push({ value: record.id, text: submissionText(songRecord, playlistRecord, record), rank: rank(record.status), order });
  });
  listed.sort((a, b) => a.rank - b.rank || a.order - b.order);
  return listed.map(({ value, text }) => ({ value, text }));
}

export function submissionCount(workspace) {
  const songs = new Set(workspace.songs.map((record) => record.id));
  const playlists = playlistsById(workspace);
  return workspace.entries.filter((record) => songs.has(record.songId) && playlists.has(record.playlistId)).length;
}

// The matching dialog's choices: every entry, in entries order, or those
// of one release (its song id) when `release` names one.
export function matchOptions(workspace, release = MATCH_ALL_RELEASES) {
  const songs = firstById(workspace.songs);
  const playlists = firstById(workspace.playlists);
  const listed = release === MATCH_ALL_RELEASES ? workspace.entries : workspace.entries.filter((record) => record.songId === release);
  return listed.map((record) => ({
    value: record.id,
    text: submissionText(songs.get(record.songId), playlists.get(record.playlistId), record),
  }));
}

// The matching dialog's release list: "All releases", then each release
// that has a submission, in the workspace's order.
export const MATCH_ALL_RELEASES = "";
// A list of every submission takes the browser a tenth of a second to show
// past a few thousand and is no help to read: past this many the dialog
// opens on one release's submissions.
export const MATCH_LIST_ALL_LIMIT = 1000;

export function matchReleaseOptions(workspace) {
  const used = new Set(workspace.entries.map((record) => record.songId));
  return [{ value: MATCH_ALL_RELEASES, text: "All releases" },
    ...workspace.songs.filter((record) => used.has(record.id)).map((record) => ({ value: record.id, text: songTitleOf(record) }))];
}

// The release the dialog opens on for a reply: every release while their
// submissions are few; else that of the submission it is matched to, the
// active release, or the first that has a submission.
export function matchReleaseFor(workspace, queued) {
  if (workspace.entries.length <= MATCH_LIST_ALL_LIMIT) return MATCH_ALL_RELEASES;
  const matched = entryById(workspace, queued.entryId);
  if (matched && workspace.songs.some((record) => record.id === matched.songId)) return matched.songId;
  const releases = matchReleaseOptions(workspace).slice(1);
  return (releases.find((option) => option.value === workspace.activeSong) || releases[0] || { value: MATCH_ALL_RELEASES }).value;
}

const PREVIEW_CHARS = 240;

// Gmail's forwarding confirmation, in whatever language it is written: the
// link on Gmail's settings host marks it, and the code stands in its
// subject as "(#digits)". A curator's reply with a number in brackets has
// no such link.
const CONFIRMATION_LINK = /https:\/\/mail-settings\.google\.com\/[^\s<>"'()[\]]+/;
const CONFIRMATION_CODE = /\(#(\d{5,12})\)/;

// { code, link } for a forwarding confirmation (code "" when the message
// lost it), else null.
export function forwardingConfirmation(message) {
  const text = textOf(message);
  const found = text.match(CONFIRMATION_LINK);
  const link = found ? safeUrl(found[0].replace(/[.,;:!?]+$/, "")) : "";
  if (!link) return null;
  const code = text.match(CONFIRMATION_CODE);
  return { code: code ? code[1] : "", link };
}

// The entries that queue records name, by id (the first of an id): the
// queue names a few hundred of thousands.
function queuedEntries(workspace) {
  const named = new Set(workspace.autoQueue.map((record) => record.entryId));
  const found = new Map();
  for (const record of workspace.entries) {
    if (named.has(record.id) && !found.has(record.id)) found.set(record.id, record);
  }
  return found;
}

// One row of the review table per queue record, in queue order.
export function queueRows(workspace) {
  const songs = firstById(workspace.songs);
  const playlists = playlistsById(workspace);
  const entries = queuedEntries(workspace);
  return workspace.autoQueue.map((record) => {
    const target = record.entryId ? entries.get(record.entryId) : undefined;
    const playlistRecord = target ? playlists.get(target.playlistId) : undefined;
    const songRecord = target ? songs.get(target.songId) : undefined;
    return {
      key: record.key,
      source: record.source,
      where: playlistRecord ? playlistRecord.name : record.label,
      song: songRecord ? songTitleOf(songRecord) : "",
      issue: target ? "" : record.issue || "Missing match",
      status: record.status,
      preview: record.message ? record.message.slice(0, PREVIEW_CHARS) : "No message",
      message: record.message,
      paymentRequest: record.paymentRequest === true,
      canApprove: Boolean(target) && Boolean(record.status),
      confirmation: forwardingConfirmation(record.message),
    };
  });
}

export function exampleReport(day = today()) {
  return JSON.stringify({
    events: [{
      event_id: "unique-email-or-platform-event-id",
      submission_id: "REPLACE_WITH_TRACKER_ENTRY_ID",
      source: "Groover",
      status: "accepted",
      message: "Curator confirmed addition",
      playlist_url: "https://" + PLAYER_HOST + "/playlist/REPLACE",
      date: day,
    }],
  }, null, 2);
}

export function idReferenceRows(workspace) {
  const songs = firstById(workspace.songs);
  const playlists = firstById(workspace.playlists);
  const rows = [ID_REFERENCE_HEADER];
  for (const record of workspace.entries) {
    const songRecord = songs.get(record.songId);
    const playlistRecord = playlists.get(record.playlistId);
    rows.push([
      record.id,
      record.songId,
      songRecord ? songRecord.title : "",
      record.playlistId,
      playlistRecord ? playlistRecord.name : "",
      playlistRecord ? playlistRecord.curator : "",
      playlistRecord ? playlistRecord.platform : "",
      record.status,
    ]);
  }
  return rows;
}
