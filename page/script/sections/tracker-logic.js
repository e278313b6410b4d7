import { ANSWERED_STATUSES } from "../model/model-campaign.js";
import { typedNumber } from "../model/model-money.js";
import { calendarDate, dayNumber, daysBetween } from "../model/model-dates.js";
import { ENTRY_GROUPS, entriesForSong } from "../model/model-lookups.js";
import { SENT_DATE, finite, limited, n, onlyStatus, safeUrl, textOf } from "../model/model-values.js";
import { trackerSortCollator } from "../display/display.js";

// ---- Tracker logic ----
// The submission list's status filter and the entry dialog's reading of
// its fields.

// The status filter's choices: a value and its text; empty shows all.
// After the statuses, the groups the stat cards count (ENTRY_GROUPS).
export const TRACK_FILTERS = [
  ["", "All stages"], ["saved", "Saved"], ["submitted", "Submitted"], ["accepted", "Accepted"],
  ["declined", "Declined"], ["followup", "Follow up"],
  ["sent", "All sent"], ["waiting", "Waiting on reply"], ["spent", "Spend logged"],
  ["streams", "Streams logged"], ["listeners", "Listeners logged"],
];

// The entry dialog's status choices, in the words of the dialog.
const EDIT_STATUSES = [
  ["saved", "Saved for later"], ["submitted", "Submitted"], ["accepted", "Accepted / placed"],
  ["declined", "Declined"], ["followup", "Follow up"],
];

// The active release's entries in their stored order; with a filter, only
// those of that group, or whose status is exactly it.
export function trackerRows(filter) {
  const rows = entriesForSong();
  if (!filter) return rows;
  return rows.filter(Object.hasOwn(ENTRY_GROUPS, filter) ? ENTRY_GROUPS[filter] : (own) => own.status === filter);
}

// ---- Tracker sorting, days waiting and the notes preview ----

// The columns the list sorts by, in their order on screen.
export const TRACKER_SORT_COLUMNS = [
  ["playlist", "Playlist"], ["status", "Status"], ["sent", "Date sent"], ["waiting", "Days waiting"],
  ["spent", "Spent"], ["streams", "Streams"], ["listeners", "Listeners"],
];

// Statuses sort along the pipeline, not by their words.
const TRACKER_SORT_STAGES = ["saved", "submitted", "followup", "accepted", "declined"];

// Whole days an entry has waited for an answer since it was sent, on a
// day; null when it is not waiting or has no usable date.
export function trackerDaysWaiting(own, day) {
  if (own.status !== "submitted" && own.status !== "followup") return null;
  const days = daysBetween(own.sent, day);
  return days === null || days < 0 ? null : days;
}

// An entry's value in a column: a text or a number, null when empty.
function trackerSortValue(key, own, record, day) {
  switch (key) {
    case "playlist": return record && textOf(record.name) !== "" ? textOf(record.name) : null;
    case "status": return TRACKER_SORT_STAGES.indexOf(onlyStatus(own.status));
    case "sent": return dayNumber(own.sent);
    case "waiting": return trackerDaysWaiting(own, day);
    default: return n(own[key]);
  }
}

// The rows in a column's order (sort: { key, direction } or null for the
// stored order). Empty values go last whichever the direction, and rows
// that tie keep their stored order.
export function trackerSortRows(rows, sort, playlistsById, day) {
  if (!sort) return rows;
  const sign = sort.direction === "descending" ? -1 : 1;
  const keyed = rows.map((own, index) => ({
    own, index, value: trackerSortValue(sort.key, own, playlistsById.get(own.playlistId), day),
  }));
  keyed.sort((a, b) => {
    if (a.value === null || b.value === null) {
      if (a.value === b.value) return a.index - b.index;
      return a.value === null ? 1 : -1;
    }
    const order = typeof a.value === "string" ? trackerSortCollator.compare(a.value, b.value) : a.value - b.value;
    return order === 0 ? a.index - b.index : sign * order;
  });
  return keyed.map((item) => item.own);
}

// A header pressed: a new column sorts ascending, the sorted one turns
// descending, and a third press goes back to the stored order.
export function trackerSortNext(sort, key) {
  if (!sort || sort.key !== key) return { key, direction: "ascending" };
  return sort.direction === "ascending" ? { key, direction: "descending" } : null;
}

// A sort kept as text for the session, read back; anything else is none.
export function trackerSortFromText(text) {
  let sort;
  try {
    sort = JSON.parse(textOf(text));
  } catch {
    return null;
  }
  if (!sort || typeof sort !== "object") return null;
  const known = TRACKER_SORT_COLUMNS.some(([key]) => key === sort.key);
  return known && (sort.direction === "ascending" || sort.direction === "descending")
    ? { key: sort.key, direction: sort.direction } : null;
}

// How much of a note the list shows; the whole text is a click away.
const TRACKER_NOTE_PREVIEW = 60;

// A note on one line, cut at a word near the preview's length:
// { preview, cut }, cut saying whether the preview leaves anything out
// (a cut or a line break).
export function trackerNotePreview(notes) {
  const whole = textOf(notes);
  let preview = whole.replace(/\s+/gu, " ").trim();
  const characters = Array.from(preview);
  if (characters.length > TRACKER_NOTE_PREVIEW) {
    const head = characters.slice(0, TRACKER_NOTE_PREVIEW).join("");
    const space = head.lastIndexOf(" ");
    preview = (space > head.length / 2 ? head.slice(0, space) : head).trimEnd() + "…";
  }
  return { preview, cut: preview !== whole.trim() };
}

// An emptied number field is unknown (null), not zero.
function formNumber(value, max) {
  return textOf(value).trim() === "" ? null : finite(value, 0, max);
}

// An amount as the artist typed it: "4,50" is four and a half. The
// field's pattern keeps text that is no number from being saved.
function formAmount(value, max) {
  const number = typedNumber(value);
  return number === null || Number.isNaN(number) ? null : finite(number, 0, max);
}

// The dialog's seven fields as the entry stores them. A link that is not
// a valid https address is stored as empty, without a message.
export function entryFromForm(raw) {
  const sent = textOf(raw.sent);
  return {
    status: onlyStatus(raw.status),
    sent: SENT_DATE.test(sent) ? sent : "",
    spent: formAmount(raw.spent, 1000000),
    streams: formNumber(raw.streams, 1000000000),
    listeners: formNumber(raw.listeners, 1000000000),
    playlistUrl: safeUrl(raw.playlistUrl),
    notes: limited(raw.notes, 10000),
  };
}

// What the dialog shows of an entry: null and missing values as empty.
export function entryFormValues(own) {
  const shown = (value) => (value === null || value === undefined ? "" : String(value));
  return {
    status: onlyStatus(own.status), sent: shown(own.sent), spent: shown(own.spent), streams: shown(own.streams),
    listeners: shown(own.listeners), playlistUrl: shown(own.playlistUrl), notes: shown(own.notes),
  };
}

// The reply day the dialog shows: the day the answer was recorded, or
// empty while the pitch has no answer.
export function replyDayShown(own) {
  return ANSWERED_STATUSES.includes(own.status) ? calendarDate(own.replied) : "";
}

// The reply day after the dialog's status changed: today when the pitch
// gets an answer and no day is typed yet, none when it loses its answer.
export function replyDayForStatus(status, typed, day) {
  if (!ANSWERED_STATUSES.includes(status)) return "";
  return calendarDate(typed) || day;
}
