import { agoText, appendNote, followUpDays, setEntryStatus, titleOfRelease } from "../model/model-campaign.js";
import { addDays, dayCount, dayNumber } from "../model/model-dates.js";
import { playlistsById } from "../model/model-lookups.js";
import { clearField, setField } from "../model/model-state.js";

// ---- Follow-ups: which curators have waited long enough for a nudge ----
// Every release's entries, so nothing waiting is missed for being filed
// under another release.

const SNOOZE_DAYS = 3;
// An entry in follow-up this long after the nudge is offered to be
// closed as no reply.
const CLOSE_AFTER_DAYS = 14;
// The rows the Overview shows before it is asked for all.
export const FOLLOW_UP_ROWS_SHOWN = 8;
export const FOLLOW_UP_ROWS_MAX = 250;

// The entries due on a day, oldest submission first: submitted at least
// followUpDays ago with no reply ("due"), or in follow-up for 14 more
// days ("close"); not those snoozed past the day. Each row: { entry,
// playlist, song, kind, waited, followedUp } (days, or null when unknown).
export function dueFollowUps(workspace, day) {
  const today = dayNumber(day);
  if (today === null) return [];
  const wait = followUpDays(workspace);
  let playlists = null;
  let songs = null;
  const rows = [];
  for (const own of workspace.entries) {
    const submitted = own.status === "submitted";
    if (!submitted && own.status !== "followup") continue;
    const sent = dayNumber(own.sent);
    const followedUp = submitted ? null : dayNumber(own.followedUp);
    const since = submitted ? sent : followedUp ?? sent;
    if (since === null || today - since < (submitted ? wait : CLOSE_AFTER_DAYS)) continue;
    const snoozed = dayNumber(own.snoozed);
    if (snoozed !== null && snoozed > today) continue;
    if (!playlists) {
      playlists = playlistsById(workspace);
      songs = new Map(workspace.songs.map((record) => [record.id, record]));
    }
    const playlist = playlists.get(own.playlistId);
    const song = songs.get(own.songId);
    if (!playlist || !song) continue;
    rows.push({
      entry: own, playlist, song, kind: submitted ? "due" : "close", oldest: sent ?? since,
      waited: sent === null ? null : today - sent,
      followedUp: followedUp === null ? null : today - followedUp,
    });
  }
  // Stable: rows of one day keep the entries' order.
  rows.sort((a, b) => a.oldest - b.oldest);
  return rows;
}

// The small line of a row: how long it has waited.
export function followUpLine(row) {
  const parts = [titleOfRelease(row.song)];
  if (row.waited !== null) parts.push(dayCount(row.waited) + " waiting");
  if (row.followedUp !== null) parts.push("followed up " + agoText(row.followedUp));
  return parts.join(" · ");
}

export function markFollowedUp(own, day) {
  own.status = "followup";
  setField(own, "followedUp", day);
  clearField(own, "snoozed");
}

export function snoozeFollowUp(own, day) {
  setField(own, "snoozed", addDays(day, SNOOZE_DAYS));
}

export function closeNoReply(own, day) {
  setEntryStatus(own, "declined", day);
  clearField(own, "snoozed");
  own.notes = appendNote(own.notes, "Closed as no reply on " + day);
}
