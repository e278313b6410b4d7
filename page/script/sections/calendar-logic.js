import { followUpDays, titleOfRelease } from "../model/model-campaign.js";
import { addDays, dayNumber } from "../model/model-dates.js";
import { playlistsById } from "../model/model-lookups.js";
import { textOf } from "../model/model-values.js";
import { firstFollowUps, releasePlan } from "./plan-logic.js";

// ---- The plan in the artist's own calendar: an iCalendar file ----
// All-day events for every release's plan and every follow-up due. Each
// event's UID is made of the ids of what it stands for, so importing a
// newer file updates the events of the last one instead of adding them
// again; its sequence is the minute the file was made, so the newer wins.
// Titles, dates and the plan's own advice only: no curator, no note, no
// address of anyone.

export const CALENDAR_FILE = "trackwell-release-plan.ics";
export const CALENDAR_TYPE = "text/calendar;charset=utf-8";
const PRODUCT_ID = "-//Trackwell//Release plan//EN";
const CALENDAR_NAME = "Trackwell release plan";
const UID_DOMAIN = "@trackwell";
// A content line is at most this many octets before its line break.
const LINE_OCTETS = 75;
const SEQUENCE_EPOCH = Date.UTC(2026, 0, 1);
const MINUTE_MS = 60000;

// TEXT as the standard writes it: backslash, semicolon, comma and line
// breaks escaped.
export function icalText(value) {
  return textOf(value).replace(/[\\;,]/g, (mark) => "\\" + mark).replace(/\r\n|\r|\n/g, "\\n");
}

function octets(codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  return codePoint < 0x10000 ? 3 : 4;
}

// A content line folded into lines of at most 75 octets of UTF-8, each
// continuation starting with one blank; never inside a character.
const ASCII = /^[\x00-\x7f]*$/;

export function foldLine(line) {
  // Three octets at most for each unit of the page's text.
  if (line.length * 3 <= LINE_OCTETS) return line;
  if (ASCII.test(line)) {
    if (line.length <= LINE_OCTETS) return line;
    const parts = [line.slice(0, LINE_OCTETS)];
    for (let at = LINE_OCTETS; at < line.length; at += LINE_OCTETS - 1) parts.push(line.slice(at, at + LINE_OCTETS - 1));
    return parts.join("\r\n ");
  }
  let folded = "";
  let used = 0;
  for (const character of line) {
    const size = octets(character.codePointAt(0));
    if (used + size > LINE_OCTETS) {
      folded += "\r\n ";
      used = 1;
    }
    folded += character;
    used += size;
  }
  return folded;
}

function uidPart(value) {
  return encodeURIComponent(textOf(value));
}

function compactDate(day) {
  return day.replace(/-/g, "");
}

function stamp(now) {
  return now.toISOString().replace(/[-:]/g, "").replace(/\.\d+/, "");
}

// The events of the file: { uid, date, summary, description }, the plans
// in the order of the releases, then the follow-ups.
export function calendarEvents(workspace, day) {
  const events = [];
  const followUps = firstFollowUps(workspace);
  for (const release of workspace.songs) {
    const plan = releasePlan(workspace, release, day, followUps);
    if (!plan) continue;
    const title = titleOfRelease(release);
    for (const step of plan.steps) {
      const words = step.own ? "A step of your own for " + title + "." : step.todo + "\nIn Trackwell: " + step.link + ".";
      events.push({
        uid: "plan/" + uidPart(release.id) + "/" + uidPart(step.key) + UID_DOMAIN,
        date: step.due,
        summary: (step.done ? "✓ " : "") + step.title + " · " + title,
        description: words,
      });
    }
  }
  const wait = followUpDays(workspace);
  const playlists = playlistsById(workspace);
  const songs = new Map(workspace.songs.map((record) => [record.id, record]));
  for (const own of workspace.entries) {
    if (own.status !== "submitted" || dayNumber(own.sent) === null) continue;
    const record = playlists.get(own.playlistId);
    const release = songs.get(own.songId);
    if (!record || !release) continue;
    let date = addDays(own.sent, wait);
    if (dayNumber(own.snoozed) !== null && dayNumber(own.snoozed) > dayNumber(date)) date = own.snoozed;
    events.push({
      uid: "followup/" + uidPart(own.id) + UID_DOMAIN,
      date,
      summary: "Follow up: " + textOf(record.name) + " · " + titleOfRelease(release),
      description: "No reply since " + own.sent + ". Draft the follow-up from Due for follow-up on the Overview.",
    });
  }
  return events;
}

// The whole file, with CRLF line breaks as the standard asks.
export function calendarText(workspace, day, now = new Date()) {
  const dtstamp = stamp(now);
  const sequence = Math.max(0, Math.floor((now.getTime() - SEQUENCE_EPOCH) / MINUTE_MS));
  const lines = [
    "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:" + PRODUCT_ID, "CALSCALE:GREGORIAN", "METHOD:PUBLISH",
    "X-WR-CALNAME:" + icalText(CALENDAR_NAME),
  ];
  // Thousands of events share a few descriptions: each is written once.
  const descriptions = new Map();
  for (const event of calendarEvents(workspace, day)) {
    let description = descriptions.get(event.description);
    if (description === undefined) {
      description = foldLine("DESCRIPTION:" + icalText(event.description));
      descriptions.set(event.description, description);
    }
    lines.push(
      "BEGIN:VEVENT",
      foldLine("UID:" + icalText(event.uid)),
      "DTSTAMP:" + dtstamp,
      "SEQUENCE:" + sequence,
      "DTSTART;VALUE=DATE:" + compactDate(event.date),
      "DTEND;VALUE=DATE:" + compactDate(addDays(event.date, 1)),
      foldLine("SUMMARY:" + icalText(event.summary)),
      description,
      "TRANSP:TRANSPARENT",
      "END:VEVENT",
    );
  }
  lines.push("END:VCALENDAR");
  return lines.join("\r\n") + "\r\n";
}
