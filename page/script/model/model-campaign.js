import { dayCount, dayNumber, daysBetween, spokenDate } from "./model-dates.js";
import { equivalent, playlistsById } from "./model-lookups.js";
import { FOLLOW_UP_DAYS, clearField, setField, wholeFollowUpDays } from "./model-state.js";
import { n, textOf } from "./model-values.js";

// ---- The campaign across releases: who was pitched and answered when ----
// Pitch and Scout both say so before a curator is pitched twice by
// accident; the Overview, Pitch, Tracker and Automation record answers
// and notes the same way.

// A curator of this name is no name at all: the pitch greeting uses the
// playlist's name instead, and no two playlists share a curator by it.
export const ANONYMOUS_CURATOR = "Independent curator";

// A curator pitched this recently is worth a word before the next pitch.
const REPITCH_WINDOW_DAYS = 30;

const NOTES_MAX = 10000;

export function appendNote(notes, line) {
  const old = textOf(notes);
  return (old ? old + "\n" + line : line).slice(0, NOTES_MAX);
}

// The statuses that record a curator's answer.
export const ANSWERED_STATUSES = ["accepted", "declined"];

// The words a status is shown in across the page.
export const STATUS_WORDS = {
  saved: "Saved", submitted: "Submitted", accepted: "Accepted", declined: "Declined", followup: "Follow up",
};

// A final answer keeps the day it was recorded, which the page names
// later; a status that is no answer leaves no reply day behind.
export function setEntryStatus(own, status, day) {
  if (ANSWERED_STATUSES.includes(status)) {
    if (own.status !== status) setField(own, "replied", day);
  } else if (Object.hasOwn(own, "replied")) {
    clearField(own, "replied");
  }
  own.status = status;
}

// Whether giving an entry a status would throw away the answer it
// records: an accepted or declined pitch moved back to a pending stage.
export function discardsReply(own, status) {
  return Boolean(own) && ANSWERED_STATUSES.includes(own.status) && !ANSWERED_STATUSES.includes(status);
}

// The question asked before that happens, naming what would be lost.
export function discardReplyQuestion(own, status, day) {
  const when = spokenDate(own.replied, day);
  return "This pitch is recorded as " + STATUS_WORDS[own.status] + (when ? " on " + when : "") + ". Change it to " +
    (STATUS_WORDS[status] || STATUS_WORDS.saved) + " and discard that reply?";
}

// A pitch marked as sent: the first day it went out stays, and an amount
// not yet logged becomes the playlist's review fee, so Results count what
// was paid; the artist may change it in the Tracker.
export function markEntrySubmitted(own, record, day, currency = "") {
  setEntryStatus(own, "submitted", day);
  if (!own.sent) own.sent = day;
  // A fee in another currency than the workspace's is not the amount spent.
  const foreign = record && record.feeCurrency && record.feeCurrency !== currency;
  const fee = record && !foreign ? n(record.cost) : null;
  if ((own.spent === null || own.spent === undefined) && fee !== null) own.spent = fee;
}

// How long after a submission without reply the Overview asks for a nudge.
export function followUpDays(workspace) {
  return wholeFollowUpDays(workspace.followUpDays) ?? FOLLOW_UP_DAYS.start;
}

// One curator by name, whatever the case, spacing or punctuation, in
// any script; empty when the playlist names no one.
const CURATOR_KEYS = new WeakMap();

function curatorNameKey(name) {
  return textOf(name).normalize("NFKC").toLowerCase().replace(/[^\p{L}\p{N}]+/gu, "");
}

const ANONYMOUS_KEY = curatorNameKey(ANONYMOUS_CURATOR);

export function curatorKey(record) {
  const name = textOf(record.curator);
  const known = CURATOR_KEYS.get(record);
  if (known && known.name === name) return known.key;
  let key = curatorNameKey(name);
  if (key === ANONYMOUS_KEY) key = "";
  CURATOR_KEYS.set(record, { name, key });
  return key;
}

export function titleOfRelease(record) {
  return record && textOf(record.title).trim() ? textOf(record.title) : "Untitled release";
}

export function agoText(days) {
  return days === 0 ? "today" : dayCount(days) + " ago";
}

// What to know before pitching a playlist for a release, on a day: that
// it already declined this release, and that its curator (by name, on
// any playlist, for any release) was pitched within the last 30 days.
// Notices, never a refusal.
export function pitchWarnings(workspace, playlistId, songId, day) {
  const playlists = playlistsById(workspace);
  const target = playlists.get(playlistId);
  if (!target) return [];
  const key = curatorKey(target);
  const today = dayNumber(day);
  let declined = null;
  let recent = null;
  for (const own of workspace.entries) {
    if (own.songId === songId && own.status === "declined" && !declined) {
      const record = playlists.get(own.playlistId);
      if (record && (own.playlistId === playlistId || equivalent(record, target))) declined = own;
    }
    if (!key || today === null || own.status === "saved") continue;
    if (own.playlistId === playlistId && own.songId === songId) continue;
    const sent = dayNumber(own.sent);
    if (sent === null || today - sent < 0 || today - sent > REPITCH_WINDOW_DAYS) continue;
    if (recent && today - sent >= recent.ago) continue;
    const record = playlists.get(own.playlistId);
    if (!record || curatorKey(record) !== key || !workspace.songs.some((item) => item.id === own.songId)) continue;
    recent = { ago: today - sent, own };
  }
  const songs = new Map(workspace.songs.map((record) => [record.id, record]));
  const warnings = [];
  if (declined) {
    const when = spokenDate(declined.replied, day);
    warnings.push("This playlist declined '" + titleOfRelease(songs.get(songId)) + "'" + (when ? " on " + when : ""));
  }
  if (recent) {
    const title = titleOfRelease(songs.get(recent.own.songId));
    const outcome = ANSWERED_STATUSES.includes(recent.own.status) ? "; they " + recent.own.status + " it" +
      (spokenDate(recent.own.replied, day) ? " on " + spokenDate(recent.own.replied, day) : "") : "";
    warnings.push("You pitched this curator " + agoText(recent.ago) + " for '" + title + "'" + outcome);
  }
  return warnings;
}

// How a playlist's curator has answered the artist's other pitches, on
// any of their playlists and for any release: "This curator answered 2
// of your 3 pitches (1 accepted), usually within 4 days."; empty for a
// curator never pitched before or without a name.
export function answerHabit(workspace, playlistId, songId) {
  const playlists = playlistsById(workspace);
  const target = playlists.get(playlistId);
  const key = target ? curatorKey(target) : "";
  if (!key) return "";
  const history = { sent: 0, replies: 0, accepted: 0, days: [] };
  for (const own of workspace.entries) {
    if (own.status === "saved" || (own.playlistId === playlistId && own.songId === songId)) continue;
    const record = playlists.get(own.playlistId);
    if (!record || curatorKey(record) !== key) continue;
    history.sent += 1;
    if (!ANSWERED_STATUSES.includes(own.status)) continue;
    history.replies += 1;
    if (own.status === "accepted") history.accepted += 1;
    const waited = daysBetween(own.sent, own.replied);
    if (waited !== null && waited >= 0) history.days.push(waited);
  }
  return history.sent ? answerHabitText(history) : "";
}

function answerHabitText({ sent, replies, accepted, days }) {
  const pitches = sent === 1 ? "your 1 pitch" : "your " + sent + " pitches";
  if (!replies) return "This curator has not answered " + pitches + " yet.";
  const sorted = days.slice().sort((a, b) => a - b);
  const middle = sorted.length ? sorted[Math.floor((sorted.length - 1) / 2)] : null;
  return "This curator answered " + replies + " of " + pitches + " (" + accepted + " accepted)" +
    (middle === null ? "" : ", usually within " + dayCount(middle)) + ".";
}

// Share links carry who shared them with whom; a curator needs none of it.
const TRACKING_PARAMETER = /^(si|utm_[a-z_]+|fbclid|gclid|igsh|igshid|mc_cid|mc_eid|ref_src)$/i;

// The song's link as a pitch gives it: without tracking parameters such
// as "?si=…", everything else as stored.
export function pitchLink(value) {
  const text = textOf(value).trim();
  if (!text.includes("?")) return text;
  let address;
  try {
    address = new URL(text);
  } catch {
    return text;
  }
  const parameters = [...address.searchParams];
  const kept = parameters.filter(([name]) => !TRACKING_PARAMETER.test(name));
  if (kept.length === parameters.length) return text;
  address.search = new URLSearchParams(kept).toString();
  return address.href;
}
