// Calendar days: which texts name a day, days between two dates across
// month and year ends, and where a release stands.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { addDays, calendarDate, dayNumber, daysBetween, releaseText, spokenDate } from '../../page/script/model/model-dates.js';


test('only a year-month-day text of a real calendar day is a date', () => {
  const cases = [
    ['2026-03-04', true], ['2024-02-29', true], ['2026-02-29', false], ['2026-02-30', false], ['2026-13-01', false],
    ['2026-00-10', false], ['2026-04-31', false], ['0099-01-01', true], ['2026-3-4', false], ['2026-03-04T00:00', false],
    [' 2026-03-04', false], ['', false], [null, false], [20260304, false],
  ];
  for (const [input, real] of cases) {
    assert.equal(dayNumber(input) !== null, real, String(input));
    assert.equal(calendarDate(input), real ? input : '', String(input));
  }
  assert.equal(dayNumber('1970-01-02'), 1);
});

test('days between and days added count calendar days across month, year and leap-day ends', () => {
  const cases = [
    ['2026-01-31', '2026-02-01', 1], ['2026-02-28', '2026-03-01', 1], ['2024-02-28', '2024-03-01', 2],
    ['2025-12-25', '2026-01-01', 7], ['2026-03-29', '2026-03-30', 1], ['2026-10-24', '2026-10-26', 2],
    ['2026-03-04', '2026-03-04', 0], ['2026-03-04', '2026-02-25', -7],
  ];
  for (const [from, to, days] of cases) {
    assert.equal(daysBetween(from, to), days, `${from} → ${to}`);
    assert.equal(addDays(from, days), to, `${from} + ${days}`);
  }
  assert.equal(daysBetween('2026-02-30', '2026-03-01'), null);
  assert.equal(addDays('', 3), '');
});

test('where a release stands on a day', () => {
  const cases = [
    ['2026-03-16', '2026-03-04', 'Out in 12 days'], ['2026-03-05', '2026-03-04', 'Out in 1 day'],
    ['2026-03-04', '2026-03-04', 'Out today'], ['2026-03-03', '2026-03-04', 'Out since 1 day'],
    ['2026-03-01', '2026-03-04', 'Out since 3 days'], ['2026-01-01', '2025-12-31', 'Out in 1 day'],
    ['', '2026-03-04', ''], ['2026-02-30', '2026-03-04', ''],
  ];
  for (const [release, day, text] of cases) assert.equal(releaseText(release, day), text, `${release} on ${day}`);
});

test('a day is written as people write it, with the year only when it is not this one', () => {
  const cases = [
    ['2027-01-03', '2027-01-04', '3 January'],
    ['2026-12-25', '2027-01-04', '25 December 2026'],
    ['2027-11-30', '2027-01-04', '30 November'],
    ['2027-01-03', '', '3 January 2027'],
    ['2027-02-30', '2027-01-04', ''],
    ['', '2027-01-04', ''],
    [undefined, '2027-01-04', ''],
  ];
  for (const [value, day, expected] of cases) assert.equal(spokenDate(value, day), expected, `${value} on ${day}`);
});
