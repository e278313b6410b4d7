// What the page says about backups: the "last backup" line, the rows of the
// list, the Overview's warnings and the request that opens a backup file.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import {
  agoText, backupRow, backupWarning, backupWarningText, dismissReminder, lastBackupLine, lastGoodBackup,
  openRequestParts, passphraseProblem, sizeText,
} from '../../page/script/sections/backup-logic.js';

const NOW = Date.parse('2027-01-04T12:00:00Z');
const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const iso = (ms) => new Date(ms).toISOString();

function backup(ago, fields = {}) {
  return {
    created: iso(NOW - ago), name: `trackwell-${iso(NOW - ago)}.twbackup`, size_bytes: 2048, opens: 'yes',
    songs: 2, playlists: 17, entries: 5, ...fields,
  };
}

test('relative times: minutes, hours and days, singular and plural, a clock ahead is just now', () => {
  const cases = [
    [0, 'just now'],
    [59_999, 'just now'],
    [-5 * MINUTE, 'just now'],
    [MINUTE, '1 minute ago'],
    [59 * MINUTE, '59 minutes ago'],
    [HOUR, '1 hour ago'],
    [2 * HOUR + 59 * MINUTE, '2 hours ago'],
    [DAY - 1, '23 hours ago'],
    [DAY, '1 day ago'],
    [40 * DAY, '40 days ago'],
  ];
  for (const [ago, text] of cases) assert.equal(agoText(NOW - ago, NOW), text, `${ago} ms ago`);
});

test('the last backup line: relative time of the newest, the count, and the folder as a part of its own', () => {
  const folder = '/home/דנה/Documents/Trackwell Backups';
  assert.deepEqual(lastBackupLine({ last_backup: iso(NOW - 2 * HOUR), count: 14, folder }, NOW),
    { lead: 'Last backup 2 hours ago · 14 kept in ', folder });
  assert.deepEqual(lastBackupLine({ last_backup: iso(NOW - DAY), count: 1, folder }, NOW),
    { lead: 'Last backup 1 day ago · 1 kept in ', folder });
  assert.deepEqual(lastBackupLine({ last_backup: '', count: 0, folder }, NOW),
    { lead: 'No backup yet · 0 kept in ', folder });
  assert.equal(lastBackupLine({ last_backup: 'not a time', count: 3, folder }, NOW).lead, 'No backup yet · 3 kept in ');
});

test('list rows: date, size, counts with plurals; another passphrase and damage are said, without counts', () => {
  const row = backupRow(backup(HOUR, { songs: 1, playlists: 1, entries: 0 }), 'en-GB');
  assert.equal(row.counts, '1 release · 1 playlist · 0 submissions');
  assert.equal(row.size, '2.0 KB');
  assert.equal(row.note, '');
  assert.equal(row.opens, 'yes');
  assert.equal(row.date, new Date(NOW - HOUR).toLocaleString('en-GB', { dateStyle: 'medium', timeStyle: 'short' }));
  assert.equal(backupRow(backup(HOUR, { songs: 3, playlists: 7000, entries: 12 })).counts,
    '3 releases · 7000 playlists · 12 submissions');

  const other = backupRow(backup(DAY, { opens: 'passphrase', songs: null, playlists: null, entries: null }));
  assert.equal(other.counts, '');
  assert.equal(other.note, 'Made with another passphrase');
  const damaged = backupRow(backup(DAY, { opens: 'damaged', songs: null, playlists: null, entries: null }));
  assert.equal(damaged.note, 'Damaged: it cannot be opened');
  assert.equal(backupRow(backup(DAY, { opens: 'something new' })).opens, 'damaged', 'an unknown answer never offers a restore');
  assert.equal(backupRow(backup(DAY, { created: '' })).date, 'Unknown date');
});

test('sizes as people read them', () => {
  const cases = [[0, '0 bytes'], [1, '1 byte'], [1023, '1023 bytes'], [1536, '1.5 KB'], [200 * 1024, '200 KB'],
    [27_053_261, '25.8 MB'], [-1, '—'], [null, '—']];
  for (const [bytes, text] of cases) assert.equal(sizeText(bytes), text, String(bytes));
});

test('the Overview warns while not set up (until dismissed) and while the last good backup is older than three days', () => {
  const fresh = starter();
  const dismissed = starter();
  dismissReminder(dismissed);
  const on = (backups) => ({ set_up: true, backups });
  const cases = [
    ['nothing known yet', null, fresh, null],
    ['not set up', { set_up: false, backups: [] }, fresh, 'setup'],
    ['not set up, dismissed', { set_up: false, backups: [] }, dismissed, null],
    ['set up, backup an hour old', on([backup(HOUR)]), fresh, null],
    ['set up, exactly three days', on([backup(3 * DAY)]), fresh, null],
    ['set up, older than three days', on([backup(3 * DAY + MINUTE)]), fresh, 'stale'],
    ['set up, older than three days, dismissed', on([backup(4 * DAY)]), dismissed, 'stale'],
    ['set up, none yet', on([]), fresh, 'stale'],
    ['newest is damaged, the good one is old', on([backup(HOUR, { opens: 'damaged' }), backup(5 * DAY)]), fresh, 'stale'],
    ['newest needs another passphrase', on([backup(HOUR, { opens: 'passphrase' }), backup(5 * DAY)]), fresh, 'stale'],
  ];
  for (const [what, status, workspace, kind] of cases) {
    const warning = backupWarning(status, workspace, NOW);
    assert.equal(warning === null ? null : warning.kind, kind, what);
  }
  assert.equal(backupWarningText({ kind: 'stale', last: NOW - 5 * DAY }, NOW), 'The last backup was 5 days ago.');
  assert.equal(backupWarningText({ kind: 'stale', last: null }, NOW), 'No backup has been written yet.');
  assert.equal(lastGoodBackup(on([backup(5 * DAY), backup(HOUR, { opens: 'damaged' }), backup(2 * DAY)])), NOW - 2 * DAY);
});

test('the dismissed reminder is a workspace field that a load keeps, and earlier documents load without it', () => {
  const doc = starter();
  dismissReminder(doc);
  const loaded = sanitizeState(JSON.parse(JSON.stringify(doc)));
  assert.equal(loaded.backupReminderDismissed, true);
  assert.equal(JSON.stringify(loaded), JSON.stringify(doc), 'stored again byte for byte');
  assert.equal(Object.hasOwn(sanitizeState(JSON.parse(JSON.stringify(starter()))), 'backupReminderDismissed'), false);
  assert.equal(Object.hasOwn(sanitizeState({ ...starter(), backupReminderDismissed: 'yes' }), 'backupReminderDismissed'), false);
});

test('the set-up form: the confirmation must match; the open request is one JSON line, then the file', async () => {
  assert.equal(passphraseProblem('correct horse', 'correct horse'), '');
  assert.equal(passphraseProblem('correct horse', 'correct hors'), 'The two passphrases are not the same.');
  const file = new Blob([new Uint8Array([0, 10, 255, 34])]);
  const body = new Uint8Array(await new Blob(openRequestParts('pa"ss\nword', file)).arrayBuffer());
  const line = '{"passphrase":"pa\\"ss\\nword"}\n';
  assert.deepEqual([...body], [...new TextEncoder().encode(line), 0, 10, 255, 34]);
});
