// The workspace's size: bytes as a save sends them, megabytes as the artist
// reads them, what takes the room, and the words of every refusal.
import assert from 'node:assert/strict';
import test from 'node:test';

import { largeWorkspace } from '../browser/support/large_workspace.mjs';
import './support/page_logic.mjs';
import { clearField, sanitizeState, setField, starter } from '../../page/script/model/model-state.js';
import { jsonBytes, sizeFileRefusal, sizeFits, sizeImportRefusal, sizeJsonPieces, sizeMeterText, sizeNoticeDue, sizeNoticeTitle, sizePartText, sizeSaveRefusal, sizeShare, sizeStorageFullText, sizeText, utf8Bytes, workspaceSizeParts } from '../../page/script/sections/size-logic.js';


const MB = 1048576;

test('bytes are counted as UTF-8 without encoding, for every kind of text', () => {
  const texts = ['', 'plain ascii', 'café', 'أغاني الليل', 'שיר', '中文歌', '🎵 emoji 🎧', 'mixed é中🎵a', '\ud800 lone', 'x'.repeat(5000) + 'é'];
  for (const text of texts) assert.equal(utf8Bytes(text), new TextEncoder().encode(text).length, JSON.stringify(text.slice(0, 20)));
  // A second call starts over: nothing of the first is left behind.
  assert.equal(utf8Bytes('éé'), 4);
  assert.equal(jsonBytes({ a: 'é' }), 10);
  assert.equal(jsonBytes(undefined), 0);
});

test('a workspace written record by record is exactly JSON.stringify of it, before and after each kind of change', async (t) => {
  const written = (document) => [...sizeJsonPieces(document)].join('');
  const entry = (id, playlistId, fields = {}) => ({
    id, songId: 'song1', playlistId, status: 'saved', sent: '', spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: '', customPitch: null, ...fields,
  });
  const loaded = () => {
    const document = starter();
    document.artist = 'نور \u{1F3B5} "quoted" \\ back';
    document.songs.push({ id: 'song2', title: 'שיר\u2028הלילה', url: '', genre: 'Trap', mood: '\ud800 lone', about: '\t\n' });
    document.entries = [
      entry('e1', document.playlists[0].id, { customPitch: '夜のドライブ', followUpPitch: 'Any news?' }),
      entry('e2', document.playlists[1].id, { streams: 1e21 }),
    ];
    document.playlists[0].followerHistory = [{ date: '2026-01-01', followers: 10, source: 'stats' }];
    return sanitizeState(document);
  };
  const documents = [
    ['the starter', () => starter()],
    ['a loaded workspace with text of every kind', loaded],
    ['empty lists', () => ({ ...starter(), songs: [], playlists: [], entries: [] })],
    ['a large workspace, loaded', () => sanitizeState(largeWorkspace({ songs: 40, playlists: 300, entries: 900, figures: 3000 }))],
    // What a change in memory may leave before a load tidies it up.
    ['fields and list items JSON leaves out or writes as null', () => {
      const document = loaded();
      document.entries[0].notes = undefined;
      document.entries.push(undefined, () => 1);
      document.autoQueue = [, 1];
      document.autoEndpoint = undefined;
      document.firstStart = () => 'sample';
      return document;
    }],
    ['a value that is not a record', () => [starter()]],
    ['a record that writes itself', () => ({ toJSON: () => ({ written: true }) })],
  ];
  for (const [name, make] of documents) {
    await t.test(name, () => assert.equal(written(make()), JSON.stringify(make())));
  }
  const changes = [
    ['an optional field set, out of order', (document) => {
      setField(document, 'followUpDays', 9);
      setField(document, 'firstStart', 'own');
    }],
    ['an optional field set on a record, then cleared', (document) => {
      setField(document.entries[1], 'followUpPitch', 'Later');
      setField(document.entries[1], 'followedUp', '2026-02-02');
      clearField(document.entries[0], 'followUpPitch');
    }],
    ['records removed, added and reordered', (document) => {
      document.entries.splice(0, 1);
      document.playlists.push({ ...document.playlists[0], id: 'copy', name: 'Ночной город' });
      document.songs.reverse();
    }],
    ['a list emptied and the document replaced', (document) => {
      document.autoQueue.length = 0;
      Object.assign(document, starter());
    }],
  ];
  for (const [name, change] of changes) {
    await t.test(name, () => {
      const document = loaded();
      assert.equal(document.entries.length, 2);
      change(document);
      assert.equal(written(document), JSON.stringify(document));
    });
  }
});

test('megabytes as Windows shows a file: 1,048,576 bytes, one decimal, none when it is zero', () => {
  const cases = [
    [0, '0 MB'], [1, 'less than 0.1 MB'], [52428, 'less than 0.1 MB'], [52429, '0.1 MB'], [4194304, '4 MB'],
    [3.4 * MB, '3.4 MB'], [52.3 * MB, '52.3 MB'], [48 * MB, '48 MB'], [47.96 * MB, '48 MB'], [10 * MB - 1, '10 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(sizeText(bytes), text, String(bytes));
});

test('a document fits when it and the save around it stay within the limit, at N and N+1', () => {
  assert.equal(sizeFits(936, 1000), true);
  assert.equal(sizeFits(937, 1000), false);
  assert.equal(sizeShare(936, 1000), 1);
  assert.equal(sizeShare(0, null), 0);
  // The notice comes above 80 % of the limit, and never without one.
  assert.equal(sizeNoticeDue(736, 1000), false);
  assert.equal(sizeNoticeDue(737, 1000), true);
  assert.equal(sizeNoticeDue(10 * MB, null), false);
});

test('what the meter and the notice say', () => {
  assert.equal(sizeMeterText(3.4 * MB, 4194304), 'Workspace: 3.4 MB of 4 MB');
  assert.equal(sizeMeterText(3.4 * MB, null), 'Workspace: 3.4 MB');
  assert.equal(sizeNoticeTitle(3.4 * MB, 4 * MB), 'Your workspace takes 85 % of what Trackwell can save.');
  assert.equal(sizeNoticeTitle(5 * MB, 4 * MB), 'Your workspace is larger than Trackwell can save.');
  assert.equal(sizePartText({ label: 'Pitches', bytes: 1.8 * MB, advice: 'reset them.' }), 'Pitches: 1.8 MB — reset them.');
});

test('the refusals name the sizes', () => {
  assert.equal(sizeImportRefusal(52.3 * MB, 48 * MB),
    'This import would make your workspace 52.3 MB; the most Trackwell can save is 48 MB. Make room first (Setup & Data shows what takes it), or import a smaller file.');
  assert.equal(sizeFileRefusal(160.2 * MB, 48 * MB),
    'This file is 160.2 MB, too large to hold a workspace Trackwell can save (at most 48 MB).');
  assert.equal(sizeSaveRefusal(4.5 * MB, 4 * MB),
    'Your workspace is 4.5 MB; the most Trackwell can save is 4 MB, so your latest changes are kept in this window only. ' +
    'Make room in Setup & Data, which shows what takes it, or download a backup.');
  assert.equal(sizeStorageFullText(6.1 * MB),
    ' The workspace (6.1 MB) no longer fits in what this browser keeps, so your latest changes are not saved here. ' +
    'Download a backup (Setup & Data → Backup everything) and import it in the Trackwell program, which keeps larger workspaces.');
});

test('the parts of a workspace, measured, largest first; empty parts left out', () => {
  const history = [{ date: '2026-01-01', followers: 10, source: 'edit' }, { date: '2026-01-02', followers: 12, source: 'edit' }];
  const workspace = {
    schema: 2,
    artist: 'A',
    songs: [{ id: 's', title: 'Song', about: 'é'.repeat(100) }],
    playlists: [{ id: 'p', name: 'List', followerHistory: history }, { id: 'q', name: 'Other' }],
    entries: [
      { id: 'e1', songId: 's', playlistId: 'p', notes: 'n'.repeat(300), customPitch: 'p'.repeat(2000) },
      { id: 'e2', songId: 's', playlistId: 'q', notes: '', customPitch: null, followUpPitch: 'f'.repeat(500) },
    ],
    autoQueue: [],
    processedEvents: [],
  };
  const parts = workspaceSizeParts(workspace);
  const bytes = Object.fromEntries(parts.map((part) => [part.key, part.bytes]));
  // Each value with its name, quotes, colon and comma.
  assert.equal(bytes.pitches, (2002 + 15) + (502 + 17));
  assert.equal(bytes.notes, 302 + 9);
  assert.equal(bytes.history, JSON.stringify(history).length + 19);
  assert.equal(bytes.entries + bytes.pitches + bytes.notes, JSON.stringify(workspace.entries).length);
  assert.equal(bytes.playlists + bytes.history, JSON.stringify(workspace.playlists).length);
  assert.equal(bytes.songs, new TextEncoder().encode(JSON.stringify(workspace.songs)).length);
  assert.deepEqual(parts.map((part) => part.key), ['pitches', 'notes', 'songs', 'history', 'entries', 'playlists'], 'largest first, no inbox');
  for (const part of parts) assert.match(part.advice, /\S\.$/, `${part.key} says how to make room`);
  // A document with nothing but empty arrays names nothing to remove.
  assert.deepEqual(workspaceSizeParts({ songs: [], playlists: [], entries: [] }), []);
});
