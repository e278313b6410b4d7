import { textOf } from "./model-values.js";

// ---- Calendar days: the page's local dates, written year-month-day ----
// Days are counted on the calendar, not in hours, so a clock change or a
// month's end never makes a day of 23 or 25 hours.

const DAY_MS = 86400000;
const DAY_TEXT = /^(\d{4})-(\d{2})-(\d{2})$/;

// Thousands of entries share a few hundred dates; each text is read once.
const DAY_NUMBERS = new Map();
const DAY_NUMBERS_MAX = 20000;

// The number of a year-month-day text that names a real calendar day
// (days since 1970-01-01), else null: "2026-02-30" names none.
export function dayNumber(value) {
  if (typeof value !== "string" || value === "") return null;
  const known = DAY_NUMBERS.get(value);
  if (known !== undefined) return known;
  if (DAY_NUMBERS.size >= DAY_NUMBERS_MAX) DAY_NUMBERS.clear();
  const number = readDayNumber(value);
  DAY_NUMBERS.set(value, number);
  return number;
}

function readDayNumber(value) {
  const match = DAY_TEXT.exec(value);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(0);
  // setUTCFullYear, unlike Date.UTC, leaves the years 0 to 99 as they are.
  date.setUTCFullYear(year, month - 1, day);
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  return Math.round(date.getTime() / DAY_MS);
}

function dayText(number) {
  const date = new Date(number * DAY_MS);
  const two = (value) => String(value).padStart(2, "0");
  return String(date.getUTCFullYear()).padStart(4, "0") + "-" + two(date.getUTCMonth() + 1) + "-" + two(date.getUTCDate());
}

// The text when it names a real day, else empty: how a stored date that
// is no date reads.
export function calendarDate(value) {
  return dayNumber(value) === null ? "" : textOf(value);
}

// Days from the first date to the second (negative when the second comes
// first), or null when either is no date.
export function daysBetween(from, to) {
  const start = dayNumber(from);
  const end = dayNumber(to);
  return start === null || end === null ? null : end - start;
}

export function addDays(value, count) {
  const start = dayNumber(value);
  return start === null ? "" : dayText(start + count);
}

export function dayCount(count) {
  return count + (count === 1 ? " day" : " days");
}

// Where a release stands on a day: "Out in 12 days", "Out today",
// "Out since 3 days"; empty for a release without a date.
export function releaseText(releaseDate, day) {
  const left = daysBetween(day, releaseDate);
  if (left === null) return "";
  if (left > 0) return "Out in " + dayCount(left);
  if (left === 0) return "Out today";
  return "Out since " + dayCount(-left);
}

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
  "November", "December"];

// A day as people write it: "3 January", with the year when it is not
// the year of the day it is read on ("3 January 2026"); empty for no day.
export function spokenDate(value, day) {
  if (dayNumber(value) === null) return "";
  const [year, month, date] = value.split("-").map(Number);
  const now = dayNumber(day) === null ? null : Number(day.slice(0, 4));
  return date + " " + MONTHS[month - 1] + (year === now ? "" : " " + year);
}
