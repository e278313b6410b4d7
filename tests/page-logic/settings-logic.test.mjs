// The workspace backup: the text a "Download backup" writes and the import
// of Setup & Data restores.
import assert from 'node:assert/strict';
import test from 'node:test';

import { loadPageLogic } from './support/page_script.mjs';

const scope = loadPageLogic();
const { backupText, sanitizeState, starter, validData } = globalThis;

test('the backup file is named and typed as the import expects', () => {
  assert.equal(scope('BACKUP_FILE'), 'trackwell_full_backup.json');
  assert.equal(scope('BACKUP_TYPE'), 'application/json');
});

test('the backup text: two-space indent, the records\' own key order, no final line break', () => {
  const document = { schema: 2, artist: 'Mira', songs: [{ id: 's', title: 'A "b" \\ c', genre: 'x' }], empty: [], none: null, nested: {} };
  assert.equal(
    backupText(document),
    '{\n  "schema": 2,\n  "artist": "Mira",\n  "songs": [\n    {\n      "id": "s",\n      "title": "A \\"b\\" \\\\ c",\n' +
      '      "genre": "x"\n    }\n  ],\n  "empty": [],\n  "none": null,\n  "nested": {}\n}',
  );
  // Keys stay in the order the record holds them, not sorted.
  assert.deepEqual(Object.keys(JSON.parse(backupText({ b: 1, a: 2 }))), ['b', 'a']);
});

test('text outside ASCII is written as itself, not escaped', () => {
  const text = backupText({ artist: 'فرقة الليل 🎵 שיר', note: 'line\nbreak\u2028' });
  assert.ok(text.includes('"artist": "فرقة الليل 🎵 שיר"'));
  assert.ok(text.includes('"note": "line\\nbreak\u2028"'));
  assert.ok(!text.endsWith('\n'));
});

test('a workspace\'s backup is recognised and restored as the same workspace', () => {
  globalThis.state = starter();
  const workspace = starter();
  workspace.artist = 'نور';
  workspace.songs.push({ id: 'song_new', title: 'שיר חדש', url: '', genre: 'Trap', mood: '', about: '' });
  workspace.activeSong = 'song_new';
  workspace.entries.push({
    id: 'e1', songId: 'song_new', playlistId: 'fog', status: 'submitted', sent: '2026-03-01', spent: 6, streams: null,
    listeners: null, playlistUrl: '', notes: 'sent', customPitch: null,
  });
  const restored = JSON.parse(backupText(workspace));
  assert.equal(validData(restored), true);
  assert.deepEqual(sanitizeState(restored), workspace);
  // Restoring it and backing up again gives the same text.
  assert.equal(backupText(sanitizeState(restored)), backupText(workspace));
});
