import { dayNumber } from "./model-dates.js";
import { SENT_DATE, isRecord, n, textOf, today } from "./model-values.js";

// ---- Playlist health: follower history and the warning signs ----

// Where a follower figure came from, as the history records it.
const FOLLOWER_SOURCES = ["search", "stats", "import", "edit"];
// Sixty days of daily figures, or sixty figures over a longer time: the
// chart's span, and enough steps to tell a playlist's usual rise.
const MAX_FOLLOWER_SNAPSHOTS = 60;
// All the histories of a workspace together. Sixty figures for each of
// 7,000 playlists (about 23 MiB) would crowd out the research and the
// pitches the saved size is meant for. Fifteen thousand figures take
// about 0.9 MiB; beyond that the oldest figures of the workspace give
// way, whichever playlist holds them.
const MAX_STORED_SNAPSHOTS = 15000;
// The fewest bytes a figure takes in the stored JSON:
// {"date":"2026-11-02","followers":0,"source":"edit"}, and a comma.
const FIGURE_MIN_BYTES = 50;
// A UTF-8 byte for each of the document's string units at the least,
// three at the most.
const MAX_UTF8_PER_UNIT = 3;
const MAX_CHECKED_SIGNS = 50;
const MAX_SIGN_KEY = 160;

// The thresholds of the warning signs, each with the reason it stands
// where it does. A sign names its figures, so the artist can judge.
//
// A jump: a day's rise that is large in followers and in share of the
// audience, and far above the playlist's own usual daily rise. Real
// lists grow by word of mouth and editorial luck, rarely by more than a
// few per cent a day; bought followers arrive in one block.
const JUMP_MIN_FOLLOWERS_PER_DAY = 1000;  // below this a rise tells little
const JUMP_MIN_SHARE_PER_DAY = 0.05;      // 5 % of the audience in a day
const JUMP_TREND_FACTOR = 10;             // ten times its usual daily rise
// Followers who never listen: a placement that reached fewer than one
// listener per 1,000 followers. Even a list played in the background
// reaches several per thousand; bought followers reach none.
const MIN_LISTENERS_PER_1000_FOLLOWERS = 1;
// Plays without people: more than four streams per listener over a
// placement. People rarely play one song that often from a list; bots
// on repeat do.
const MAX_STREAMS_PER_LISTENER = 4;

const HEALTH_TEXTS = {
  jump: "A sudden rise like this usually means bought followers, which never listen.",
  listeners: "Followers who never listen are usually bought.",
  plays: "Many plays from few listeners usually means bots, which streaming services remove along with the song's plays.",
  payment: "Paid placement breaks the streaming service's rules and often brings bot plays.",
};

// What the review queue says of a reply that asks for money.
export const PAYMENT_WARNING = "This curator asks for payment for a placement. " + HEALTH_TEXTS.payment;

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
  "November", "December"];
// What a playlist without signs gives; never changed by anyone.
const NO_SIGNS = Object.freeze([]);

// Made on first use: the first formatter a page makes loads the language
// data, which start-up need not wait for.
const FORMATS = { perThousand: 2, perListener: 1, count: 0 };
const formats = {};

function formatted(kind, value) {
  formats[kind] ||= new Intl.NumberFormat("en-US", { maximumFractionDigits: FORMATS[kind] });
  return formats[kind].format(value);
}

// Listeners per 1,000 followers, or null when either is unknown or there
// are no followers to count against.
export function listenersPerThousand(listeners, followers) {
  const people = n(listeners);
  const audience = n(followers);
  return people === null || audience === null || audience <= 0 ? null : (people / audience) * 1000;
}

// Streams per listener, or null without listeners.
export function streamsPerListener(streams, listeners) {
  const plays = n(streams);
  const people = n(listeners);
  return plays === null || people === null || people <= 0 ? null : plays / people;
}

export function perThousandText(value) {
  return value === null ? "—" : formatted("perThousand", value);
}

export function perListenerText(value) {
  return value === null ? "—" : formatted("perListener", value);
}

function digitAt(text, at) {
  return text.charCodeAt(at) - 48;
}

export function isCalendarDate(text) {
  if (typeof text !== "string" || !SENT_DATE.test(text)) return false;
  const year = digitAt(text, 0) * 1000 + digitAt(text, 1) * 100 + digitAt(text, 2) * 10 + digitAt(text, 3);
  const month = digitAt(text, 5) * 10 + digitAt(text, 6);
  const day = digitAt(text, 8) * 10 + digitAt(text, 9);
  if (month < 1 || month > 12 || day < 1) return false;
  const leap = year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0);
  const length = month === 2 ? (leap ? 29 : 28) : [4, 6, 9, 11].includes(month) ? 30 : 31;
  return day <= length;
}

// "2 November" or "2 November 2025" when it is not the year of `than`.
export function dayWords(date, than = date) {
  const text = Number(date.slice(8, 10)) + " " + MONTHS[Number(date.slice(5, 7)) - 1];
  return date.slice(0, 4) === than.slice(0, 4) ? text : text + " " + date.slice(0, 4);
}

// "between 2 and 3 November", "between 31 October and 1 November",
// "between 31 December 2025 and 1 January".
function dayRangeText(from, to) {
  const first = from.slice(0, 7) === to.slice(0, 7) ? String(Number(from.slice(8))) : dayWords(from, to);
  return "between " + first + " and " + dayWords(to);
}

// The local calendar date a reply came on: its own date, or the local
// day of its moment, never after today; today when it names neither.
export function replyDay(value, now = today()) {
  const text = textOf(value).trim();
  let day = "";
  if (isCalendarDate(text)) day = text;
  else if (/^\d{4}-\d{2}-\d{2}T/.test(text) && !Number.isNaN(Date.parse(text))) {
    const moment = new Date(text);
    const two = (number) => String(number).padStart(2, "0");
    day = String(moment.getFullYear()).padStart(4, "0") + "-" + two(moment.getMonth() + 1) + "-" + two(moment.getDate());
  }
  return day && day <= now ? day : now;
}

// The history as stored: dated figures, one a day, oldest first, none
// after `upTo` (today by default), the last MAX_FOLLOWER_SNAPSHOTS kept.
// Anything that cannot be read is dropped.
export function cleanFollowerHistory(value, upTo) {
  if (!Array.isArray(value) || !value.length) return [];
  const last = upTo || today();
  const byDay = new Map();
  for (const item of value) {
    if (!isRecord(item)) continue;
    const date = textOf(item.date);
    const followers = n(item.followers);
    if (!isCalendarDate(date) || date > last) continue;
    if (followers === null || followers < 0 || !Number.isInteger(followers) || followers > 1000000000) continue;
    const source = FOLLOWER_SOURCES.includes(item.source) ? item.source : "import";
    // A later figure of the same day replaces an earlier one.
    byDay.set(date, { date, followers, source });
  }
  return [...byDay.values()].sort((a, b) => (a.date < b.date ? -1 : 1)).slice(-MAX_FOLLOWER_SNAPSHOTS);
}

// Keeps a newly learnt figure on the playlist: at most one a day (the
// later replaces the earlier), the last MAX_FOLLOWER_SNAPSHOTS. Gives
// whether the history changed, so an unchanged one is not saved again.
export function recordFollowers(playlist, followers, source, date = today()) {
  const count = n(followers);
  if (count === null || count < 0 || count > 1000000000 || !isCalendarDate(date)) return false;
  const snapshot = { date, followers: Math.round(count), source: FOLLOWER_SOURCES.includes(source) ? source : "edit" };
  const history = playlist.followerHistory || [];
  const last = history[history.length - 1];
  // The common case, a figure of a later day than any: appended.
  if (!last || last.date < date) {
    playlist.followerHistory = [...history.slice(1 - MAX_FOLLOWER_SNAPSHOTS), snapshot];
    return true;
  }
  const same = history.find((item) => item.date === date);
  if (same && same.followers === snapshot.followers && same.source === snapshot.source) return false;
  playlist.followerHistory = cleanFollowerHistory([...history.filter((item) => item.date !== date), snapshot], "9999-12-31");
  return true;
}

// Holds all the histories of the workspace to MAX_STORED_SNAPSHOTS: the
// oldest figures go first (on the boundary day, those of the playlists
// first in the list). Gives the number dropped.
export function trimFollowerHistories(playlists, max = MAX_STORED_SNAPSHOTS) {
  let total = 0;
  for (const record of playlists) if (record.followerHistory) total += record.followerHistory.length;
  if (total <= max) return 0;
  const perDay = new Map();
  for (const record of playlists) {
    for (const item of record.followerHistory || []) perDay.set(item.date, (perDay.get(item.date) || 0) + 1);
  }
  let over = total - max;
  let boundary = "";
  for (const date of [...perDay.keys()].sort()) {
    const count = perDay.get(date);
    boundary = date;
    if (count >= over) break;
    over -= count;
  }
  // Histories run oldest first, so what goes is always a beginning.
  for (const record of playlists) {
    const history = record.followerHistory;
    if (!history) continue;
    let from = 0;
    while (from < history.length && (history[from].date < boundary || (history[from].date === boundary && over > 0))) {
      if (history[from].date === boundary) over -= 1;
      from += 1;
    }
    if (from === history.length) delete record.followerHistory;
    else if (from > 0) record.followerHistory = history.slice(from);
  }
  return total - max;
}

// The bytes of a document's JSON when they are more than maxBytes, else
// 0; a text too short to reach maxBytes is not counted.
function jsonBytesBeyond(value, maxBytes) {
  const text = JSON.stringify(value);
  if (text.length * MAX_UTF8_PER_UNIT <= maxBytes) return 0;
  const bytes = text.length > maxBytes ? text.length : new TextEncoder().encode(text).length;
  return bytes > maxBytes ? bytes : 0;
}

// The follower figures give way first when the workspace would be too
// large to store: the oldest go until its JSON takes at most maxBytes.
// Gives the number dropped. Costs a serialization only while the
// workspace holds figures.
export function fitFollowerHistories(workspace, maxBytes) {
  let held = 0;
  for (const record of workspace.playlists) if (record.followerHistory) held += record.followerHistory.length;
  let dropped = 0;
  let bytes = held ? jsonBytesBeyond(workspace, maxBytes) : 0;
  while (bytes && held) {
    // Each figure frees at least its fewest bytes; so many go at once.
    const drop = Math.min(held, Math.ceil((bytes - maxBytes) / FIGURE_MIN_BYTES));
    held -= drop;
    dropped += drop;
    trimFollowerHistories(workspace.playlists, held);
    bytes = jsonBytesBeyond(workspace, maxBytes);
  }
  return dropped;
}

// The rise (or fall) per 30 days from the first to the last figure, or
// null without two figures on different days.
export function followerChangePer30Days(history) {
  if (history.length < 2) return null;
  const first = history[0];
  const last = history[history.length - 1];
  const days = dayNumber(last.date) - dayNumber(first.date);
  return days > 0 ? Math.round(((last.followers - first.followers) / days) * 30) : null;
}

// The chart's points in a width × height box: time across, followers up,
// the lowest figure at the bottom.
export function followerChartPoints(history, width, height) {
  if (!history.length) return [];
  const start = dayNumber(history[0].date);
  const span = Math.max(1, dayNumber(history[history.length - 1].date) - start);
  const counts = history.map((item) => item.followers);
  const low = Math.min(...counts);
  const range = Math.max(1, Math.max(...counts) - low);
  return history.map((item) => ({
    x: Math.round(((dayNumber(item.date) - start) / span) * width * 10) / 10,
    y: Math.round((height - ((item.followers - low) / range) * height) * 10) / 10,
  }));
}

// The median of a sorted list with one of its items (at `skip`) left out.
function medianWithout(sorted, skip) {
  const size = sorted.length - 1;
  const at = (i) => sorted[i < skip ? i : i + 1];
  const middle = size >> 1;
  return size % 2 ? at(middle) : (at(middle - 1) + at(middle)) / 2;
}

// Whether any step of the history could be a jump at all: a day or more
// lies between two figures, so a rise per day is at most the rise.
function mayHoldJump(history) {
  let before = history[0].followers;
  for (let i = 1; i < history.length; i += 1) {
    const after = history[i].followers;
    const rise = after - before;
    if (rise >= JUMP_MIN_FOLLOWERS_PER_DAY && rise >= JUMP_MIN_SHARE_PER_DAY * (before > 1 ? before : 1)) return true;
    before = after;
  }
  return false;
}

// The jump signs of each history, kept while it lives: a history is
// never changed in place (every change makes a new list), so after a
// change to the workspace only the lists that changed are read again.
const JUMPS_SEEN = new WeakMap();

function followerJumpSigns(history) {
  let signs = JUMPS_SEEN.get(history);
  if (!signs) {
    signs = findJumps(history);
    JUMPS_SEEN.set(history, signs);
  }
  return signs;
}

// One sign for each step of the history that rose far above the rest.
// Most histories have no step that could be one, so the dates are read
// only once one does.
function findJumps(history) {
  const steps = history.length - 1;
  if (steps < 1 || !mayHoldJump(history)) return NO_SIGNS;
  const perDay = new Array(steps);
  let previous = dayNumber(history[0].date);
  for (let i = 1; i <= steps; i += 1) {
    const day = dayNumber(history[i].date);
    perDay[i - 1] = (history[i].followers - history[i - 1].followers) / Math.max(1, day - previous);
    previous = day;
  }
  let sorted = null;
  const signs = [];
  for (let index = 0; index < steps; index += 1) {
    const from = history[index];
    const to = history[index + 1];
    const rise = to.followers - from.followers;
    if (perDay[index] < JUMP_MIN_FOLLOWERS_PER_DAY) continue;
    if (perDay[index] < JUMP_MIN_SHARE_PER_DAY * Math.max(1, from.followers)) continue;
    let usual = null;
    if (steps > 1) {
      sorted = sorted || perDay.slice().sort((a, b) => a - b);
      usual = Math.max(1, medianWithout(sorted, sorted.indexOf(perDay[index])));
      if (perDay[index] < JUMP_TREND_FACTOR * usual) continue;
    }
    const when = dayRangeText(from.date, to.date);
    const scale = usual !== null
      ? formatted("count", Math.round(perDay[index] / usual)) + " times its usual daily rise"
      : formatted("count", Math.round((rise / Math.max(1, from.followers)) * 100)) + " % of its followers before";
    signs.push({
      key: "jump:" + to.date,
      kind: "jump",
      text: "+" + formatted("count", rise) + " followers " + when + ", " + scale + ".",
      meaning: HEALTH_TEXTS.jump,
    });
  }
  return signs;
}

// Signs from the artist's own placements on the playlist: accepted
// entries with streams and listeners recorded.
function placementSigns(playlist, entries, songTitle) {
  const signs = [];
  for (const entry of entries) {
    if (entry.playlistId !== playlist.id || entry.status !== "accepted") continue;
    const streams = n(entry.streams);
    const listeners = n(entry.listeners);
    if (streams === null || listeners === null) continue;
    const song = songTitle(entry.songId) || "your song";
    const reach = listenersPerThousand(listeners, playlist.followers);
    if (reach !== null && reach < MIN_LISTENERS_PER_1000_FOLLOWERS) {
      signs.push({
        key: "listeners:" + entry.id,
        kind: "listeners",
        text: formatted("count", listeners) + " listeners for '" + song + "' from " + formatted("count", n(playlist.followers)) +
          " followers (" + perThousandText(reach) + " per 1,000).",
        meaning: HEALTH_TEXTS.listeners,
      });
    }
    const plays = streamsPerListener(streams, listeners);
    if (plays !== null && plays > MAX_STREAMS_PER_LISTENER) {
      signs.push({
        key: "plays:" + entry.id,
        kind: "plays",
        text: formatted("count", streams) + " streams of '" + song + "' from " + formatted("count", listeners) +
          " listeners (" + perListenerText(plays) + " per listener).",
        meaning: HEALTH_TEXTS.plays,
      });
    }
  }
  return signs;
}

// A curator reply that asked for money, recorded on the playlist as the
// day it came.
function paymentSigns(playlist) {
  const date = textOf(playlist.paymentAsked);
  if (!isCalendarDate(date)) return NO_SIGNS;
  return [{
    key: "payment:" + date,
    kind: "payment",
    text: "The curator asked for payment for a placement on " + dayWords(date, today()) + ".",
    meaning: HEALTH_TEXTS.payment,
  }];
}

// Every sign of the playlist, the ones the artist marked as checked left
// out. Most playlists have none: nothing is made for them.
export function playlistSigns(playlist, entries, songTitle) {
  const jumps = playlist.followerHistory ? followerJumpSigns(playlist.followerHistory) : NO_SIGNS;
  const placements = entries.length ? placementSigns(playlist, entries, songTitle) : NO_SIGNS;
  const payment = playlist.paymentAsked ? paymentSigns(playlist) : NO_SIGNS;
  if (!jumps.length && !placements.length && !payment.length) return NO_SIGNS;
  const signs = [...jumps, ...placements, ...payment];
  if (!playlist.checkedSigns) return signs;
  const checked = new Set(playlist.checkedSigns);
  return signs.filter((sign) => !checked.has(sign.key));
}

// "I checked this playlist": what it shows now stays hidden; a new sign
// still appears.
export function markSignsChecked(playlist, signs) {
  const keys = [...(playlist.checkedSigns || []), ...signs.map((sign) => sign.key)];
  playlist.checkedSigns = [...new Set(keys)].slice(-MAX_CHECKED_SIGNS);
}

// A reply of that day asked for money; a later request makes a new sign,
// even when the artist checked an earlier one.
export function markPaymentAsked(playlist, date) {
  if (!isCalendarDate(date)) return false;
  if (isCalendarDate(playlist.paymentAsked) && playlist.paymentAsked >= date) return false;
  playlist.paymentAsked = date;
  return true;
}

// The signs of a workspace's playlists, each list worked out once, when
// first asked for. Made anew after every change to the workspace.
export function playlistHealth(workspace) {
  const known = new Map();
  let placements = null;
  let titles = null;
  function index() {
    placements = new Map();
    for (const record of workspace.entries) {
      if (record.status !== "accepted" || n(record.streams) === null || n(record.listeners) === null) continue;
      const list = placements.get(record.playlistId);
      if (list) list.push(record);
      else placements.set(record.playlistId, [record]);
    }
    titles = new Map();
    for (const record of workspace.songs) if (!titles.has(record.id)) titles.set(record.id, textOf(record.title).trim());
  }
  const title = (id) => titles.get(id) || "";
  return {
    signs(record) {
      let found = known.get(record);
      if (!found) {
        if (!placements) index();
        found = playlistSigns(record, placements.get(record.id) || NO_SIGNS, title);
        known.set(record, found);
      }
      return found;
    },
  };
}

// The stored health fields of a playlist, only those it has, so a
// document without them loads as it did. `upTo`: the last day a figure
// may carry (today).
export function cleanHealthFields(item, record, upTo) {
  const history = cleanFollowerHistory(item.followerHistory, upTo);
  if (history.length) record.followerHistory = history;
  if (Array.isArray(item.checkedSigns)) {
    const keys = item.checkedSigns.filter((key) => typeof key === "string").map((key) => key.slice(0, MAX_SIGN_KEY));
    if (keys.length) record.checkedSigns = [...new Set(keys)].slice(-MAX_CHECKED_SIGNS);
  }
  const asked = textOf(item.paymentAsked);
  if (isCalendarDate(asked) && asked <= (upTo || today())) record.paymentAsked = asked;
  return record;
}
