import { setField } from "../model/model-state.js";
import { isRecord } from "../model/model-values.js";

// ---- Backups: what the card and the Overview say about them ----
// The program writes the backups; the page only reads its status
// (GET /api/backups) and says it in words.

const MINUTE_MS = 60 * 1000;
const HOUR_MS = 60 * MINUTE_MS;
const DAY_MS = 24 * HOUR_MS;
// The Overview warns once the newest backup that opens is older than this.
export const BACKUP_STALE_MS = 3 * DAY_MS;

// The workspace field that keeps the "not set up" warning away.
export const REMINDER_FIELD = "backupReminderDismissed";

function plural(count, one, many = one + "s") {
  return count + " " + (count === 1 ? one : many);
}

// "just now", "5 minutes ago", "2 hours ago", "3 days ago". A time a
// little ahead (another PC's clock) is "just now", never "in the future".
export function agoText(thenMs, nowMs) {
  const past = Math.max(0, nowMs - thenMs);
  if (past < MINUTE_MS) return "just now";
  if (past < HOUR_MS) return plural(Math.floor(past / MINUTE_MS), "minute") + " ago";
  if (past < DAY_MS) return plural(Math.floor(past / HOUR_MS), "hour") + " ago";
  return plural(Math.floor(past / DAY_MS), "day") + " ago";
}

function timeOf(text) {
  const ms = typeof text === "string" && text ? Date.parse(text) : NaN;
  return Number.isFinite(ms) ? ms : null;
}

// The newest backup that opens with the kept key, as a time in ms, or null.
export function lastGoodBackup(status) {
  if (!isRecord(status) || !Array.isArray(status.backups)) return null;
  let newest = null;
  for (const backup of status.backups) {
    if (!isRecord(backup) || backup.opens !== "yes") continue;
    const made = timeOf(backup.created);
    if (made !== null && (newest === null || made > newest)) newest = made;
  }
  return newest;
}

// The card's line, in two parts so that the folder is shown as a name of
// its own (it may read right to left): "Last backup 2 hours ago · 14 kept
// in " and the folder.
export function lastBackupLine(status, nowMs) {
  const last = timeOf(status.last_backup);
  const count = Number.isInteger(status.count) ? status.count : 0;
  const when = last === null ? "No backup yet" : "Last backup " + agoText(last, nowMs);
  return { lead: when + " · " + count + " kept in ", folder: status.folder || "" };
}

// Bytes as people read a file's size.
export function sizeText(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0) return "—";
  if (bytes < 1024) return plural(bytes, "byte");
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(bytes < 10 * 1024 ? 1 : 0) + " KB";
  return (bytes / (1024 * 1024)).toFixed(1) + " MB";
}

const DATE_FORMAT = { dateStyle: "medium", timeStyle: "short" };

export function backupDateText(created, locale = undefined) {
  const made = timeOf(created);
  return made === null ? "Unknown date" : new Date(made).toLocaleString(locale, DATE_FORMAT);
}

// What each answer of "opens" means for the artist.
const OPEN_NOTES = {
  yes: "",
  passphrase: "Made with another passphrase",
  damaged: "Damaged: it cannot be opened",
};

// One row of the list: { name, date, size, counts, note, opens }. The
// program names releases "songs" and submissions "entries".
export function backupRow(backup, locale = undefined) {
  const opens = Object.hasOwn(OPEN_NOTES, backup.opens) ? backup.opens : "damaged";
  const counted = [
    [backup.songs, "release"],
    [backup.playlists, "playlist"],
    [backup.entries, "submission"],
  ];
  const counts = counted.every(([value]) => Number.isInteger(value))
    ? counted.map(([value, word]) => plural(value, word)).join(" · ")
    : "";
  return {
    name: String(backup.name || ""),
    date: backupDateText(backup.created, locale),
    size: sizeText(backup.size_bytes),
    counts,
    note: OPEN_NOTES[opens],
    opens,
  };
}

// Which warning the Overview shows: null, { kind: "setup" } while backups
// are not set up (until the artist dismisses it for this workspace), or
// { kind: "stale", last } while the newest good backup is older than three
// days (or there is none), whatever was dismissed.
export function backupWarning(status, workspace, nowMs) {
  if (!isRecord(status)) return null;
  if (status.set_up !== true) {
    return isRecord(workspace) && workspace[REMINDER_FIELD] === true ? null : { kind: "setup" };
  }
  const last = lastGoodBackup(status);
  if (last === null || nowMs - last > BACKUP_STALE_MS) return { kind: "stale", last };
  return null;
}

export function backupWarningText(warning, nowMs) {
  if (warning.kind === "setup") return "Backups are not set up. If this PC is lost, so is your workspace.";
  if (warning.last === null) return "No backup has been written yet.";
  return "The last backup was " + agoText(warning.last, nowMs) + ".";
}

export function dismissReminder(workspace) {
  setField(workspace, REMINDER_FIELD, true);
}

// What is wrong with the set-up form before it is sent, or "". Its
// length is the program's rule, and the program's answer says it.
export function passphraseProblem(passphrase, confirmation) {
  if (passphrase !== confirmation) return "The two passphrases are not the same.";
  return "";
}

// The body of POST /api/backup-open: one JSON line, a line feed, then the
// file's own bytes.
export function openRequestParts(passphrase, file) {
  return [JSON.stringify({ passphrase }) + "\n", file];
}
