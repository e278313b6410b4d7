// The workspace backup: the text a "Download backup" writes and the import
// of Setup & Data restores.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { playlist } from '../../page/script/model/model-lookups.js';
import { sanitizeState, starter, validData } from '../../page/script/model/model-state.js';
import { today } from '../../page/script/model/model-values.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { importText } from '../../page/script/sections/import-mapping-logic.js';
import { BACKUP_TYPE, CSV_BOM, applySong, importReport, importReportText, storageSentence, systemOf, backupFileName, campaignFileName, csvFile, playlistsFileName, backupText, campaignRows, copyDocument, csvField, genreSuggestions, importDesk, importScout, mergeLegacy, parseCSV, playlistRows, removeRelease, songDetailsPending, songDraftOf, songFormValues, songFromForm, toCSV } from '../../page/script/sections/settings-logic.js';


test('the backup file is named and typed as the import expects', () => {
  assert.equal(backupFileName('2027-01-04'), 'trackwell-backup-2027-01-04.json');
  assert.equal(BACKUP_TYPE, 'application/json');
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
  storeReplace(starter());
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


test('csvField quotes every value, doubles quotes and writes numbers in their shortest form', () => {
  const cases = [
    ['plain', '"plain"'],
    ['', '""'],
    [null, '""'],
    [undefined, '""'],
    [0, '"0"'],
    [12.5, '"12.5"'],
    [1e21, '"1e+21"'],
    [true, '"true"'],
    ['say "hi"', '"say ""hi"""'],
    ['"', '""""'],
    ['a,b', '"a,b"'],
    ['line\r\nbreak', '"line\r\nbreak"'],
    ['Ünïcode 🎵 שיר', '"Ünïcode 🎵 שיר"'],
  ];
  for (const [input, expected] of cases) assert.equal(csvField(input), expected, `csvField(${JSON.stringify(input)})`);
});

test('csvField puts an apostrophe before a text a spreadsheet would run as a formula', () => {
  const cases = [
    ['=SUM(A1)', `"'=SUM(A1)"`],
    ['+1', `"'+1"`],
    ['-1', `"'-1"`],
    [-1, `"'-1"`],
    ['@cmd', `"'@cmd"`],
    // Leading blanks and control characters do not hide it; the apostrophe
    // goes before the whole text.
    ['  =1+1', `"'  =1+1"`],
    ['\t=HYPERLINK("x")', `"'\t=HYPERLINK(""x"")"`],
    ['\r\n+cmd', `"'\r\n+cmd"`],
    ['\u0000@x', `"'\u0000@x"`],
    ['\u0001\u001f -x', `"'\u0001\u001f -x"`],
    // Not a formula: the sign is not first after the blanks, or the blank is
    // outside the range a spreadsheet skips.
    ['a=1', '"a=1"'],
    ['x -1', '"x -1"'],
    ['\u00a0=1', '"\u00a0=1"'],
    ["'=1", `"'=1"`],
    ['2026-01-01', '"2026-01-01"'],
  ];
  for (const [input, expected] of cases) assert.equal(csvField(input), expected, `csvField(${JSON.stringify(input)})`);
});

test('toCSV joins fields with commas and rows with CR LF, with no final line break', () => {
  assert.equal(toCSV([['a', 'b'], [1, null]]), '"a","b"\r\n"1",""');
  assert.equal(toCSV([['only']]), '"only"');
  assert.equal(toCSV([]), '');
  assert.equal(toCSV([[]]), '');
});

test('parseCSV reads rows as objects named by the header', () => {
  const cases = [
    ['a plain file', 'name,curator\nOne,Ann\nTwo,Bo', [{ name: 'One', curator: 'Ann' }, { name: 'Two', curator: 'Bo' }]],
    ['CR LF line ends', 'name,curator\r\nOne,Ann\r\nTwo,Bo\r\n', [{ name: 'One', curator: 'Ann' }, { name: 'Two', curator: 'Bo' }]],
    ['mixed line ends', 'name,curator\r\nOne,Ann\nTwo,Bo\r\n', [{ name: 'One', curator: 'Ann' }, { name: 'Two', curator: 'Bo' }]],
    ['a quoted field with commas and line breaks', 'name,notes\n"A, B","x\r\ny\nz"\n',
      [{ name: 'A, B', notes: 'x\r\ny\nz' }]],
    ['doubled quotes', 'name\n"say ""hi"""\n""""', [{ name: 'say "hi"' }, { name: '"' }]],
    ['a quote in the middle of a field keeps what came before', 'name\nab"c,d"e\n', [{ name: 'abc,de' }]],
    ['an unclosed quote runs to the end', 'name,x\n"open,1\n2', [{ name: 'open,1\n2', x: '' }]],
    ['a byte-order mark before the header', '\uFEFFname,curator\nOne,Ann', [{ name: 'One', curator: 'Ann' }]],
    ['header names are trimmed, field values are not', ' name , curator\n One , Ann ', [{ name: ' One ', curator: ' Ann ' }]],
    ['blank rows are dropped', 'name,x\n\n , \nOne,1\n\r\n,,\n', [{ name: 'One', x: '1' }]],
    ['short rows read empty text', 'name,curator,genre\nOne\nTwo,Bo', [
      { name: 'One', curator: '', genre: '' }, { name: 'Two', curator: 'Bo', genre: '' }]],
    ['fields beyond the header are ignored', 'name\nOne,extra,more', [{ name: 'One' }]],
    ['the later of two columns with one name wins', 'name,name\nfirst,second', [{ name: 'second' }]],
    ['a last row without a line break', 'name\nOne', [{ name: 'One' }]],
    ['a carriage return without a line feed stays in the field', 'name,x\nOne,a\rb', [{ name: 'One', x: 'a\rb' }]],
    ['a quoted empty last field still ends the row', 'name,x\nOne,""', [{ name: 'One', x: '' }]],
  ];
  for (const [what, input, expected] of cases) assert.deepEqual(parseCSV(input), expected, what);
});

test('parseCSV gives nothing for a header alone, an empty text or blank rows only', () => {
  for (const input of ['', 'name,curator', 'name,curator\r\n', 'name\n\n\n', '\uFEFF', null]) {
    assert.deepEqual(parseCSV(input), [], JSON.stringify(input));
  }
});

test('parseCSV reads a column named like object machinery as plain data', () => {
  const [row] = parseCSV('__proto__,constructor\nx,y');
  assert.equal(Object.getPrototypeOf(row), Object.prototype);
  assert.deepEqual(Object.entries(row), [['__proto__', 'x'], ['constructor', 'y']]);
});

test('what toCSV writes, parseCSV reads back', () => {
  const rows = [['name', 'notes', 'count'], ['A "quoted", name', 'two\r\nlines', 3], ['=formula', '', null]];
  assert.deepEqual(parseCSV(toCSV(rows)), [
    { name: 'A "quoted", name', notes: 'two\r\nlines', count: '3' },
    // The guard's apostrophe stays: the file holds plain text, not the formula.
    { name: "'=formula", notes: '', count: '' },
  ]);
});


function entryOf(id, playlistId, status, fields = {}) {
  return {
    id, songId: 'song1', playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: '', customPitch: null, ...fields,
  };
}

const fresh = () => (storeReplace(starter()));
const CAMPAIGN_HEADER = '"artist","song","playlist","curator","platform","status","submitted","spent","currency","streams","listeners","submission_url","playlist_url","notes"';

test('the campaign CSV: the release\'s entries whose playlist exists, in their order, exact columns', () => {
  fresh();
  state.artist = 'Vero "V" Lanz';
  state.songs[0].title = 'Night Drive';
  const fog = playlist('fog');
  const sad = playlist('sad');
  state.entries.push(
    entryOf('1', 'sad', 'accepted', { sent: '2026-01-02', spent: 6.5, streams: 1200, listeners: 0, notes: '=cmd\r\nline 2' }),
    entryOf('2', 'gone', 'submitted'),
    { ...entryOf('3', 'run', 'submitted'), songId: 'other' },
    entryOf('4', 'fog', 'saved', { playlistUrl: 'https://open.spotify.com/playlist/own' }),
  );
  assert.equal(toCSV(campaignRows()), [
    CAMPAIGN_HEADER,
    `"Vero ""V"" Lanz","Night Drive","${sad.name}","${sad.curator}","Groover","accepted","2026-01-02","6.5","USD","1200","0","${sad.url}","${sad.spotify}","'=cmd\r\nline 2"`,
    `"Vero ""V"" Lanz","Night Drive","${fog.name}","${fog.curator}","Groover","saved","","","USD","","","${fog.url}","https://open.spotify.com/playlist/own",""`,
  ].join('\r\n'));
  // The workspace's currency names what the amounts count.
  state.currency = 'EUR';
  assert.ok(toCSV(campaignRows()).split('\r\n')[1].includes(',"6.5","EUR","1200",'));
  // No entries: the header alone, with no line break after it.
  fresh();
  assert.equal(toCSV(campaignRows()), CAMPAIGN_HEADER);
});

test('the playlists CSV: every record with the active release\'s entry, in the Crateview names', () => {
  fresh();
  state.payout = 0.004;
  state.entries.push(entryOf('1', 'heartbreak', 'submitted', { sent: '2026-03-04', streams: null }),
    { ...entryOf('2', 'fog', 'accepted', { streams: 50 }), songId: 'other' });
  const rows = playlistRows();
  assert.equal(rows.length, 18);
  assert.deepEqual(rows[0], ['name', 'curator', 'genre', 'country', 'followers', 'approval', 'cost', 'currency', 'streams', 'trust', 'value', 'url', 'email', 'website', 'socials',
    'risk', 'notes', 'status', 'sent', 'actualStreams', 'signs']);
  const heartbreak = playlist('heartbreak');
  assert.deepEqual(rows[1 + state.playlists.indexOf(heartbreak)], [heartbreak.name, heartbreak.curator, 'emo hip-hop / melodic rap / sad trap',
    '', 2053, 72, 9, 'USD', null, null, 0.004, heartbreak.url, undefined, undefined, undefined, 'no', heartbreak.note, 'submitted', '2026-03-04', null, '']);
  // Another release's entry does not count: no entry here. Its signs do:
  // they are the playlist's, whichever release was placed.
  assert.deepEqual(rows[1].slice(-4), ['Researching', '', '', '']);
  assert.ok(toCSV(rows).split('\r\n')[1].includes(',"0.004","'), 'the value, the same in every row');
});

test('the playlists CSV names each playlist\'s warning signs with their figures, in one cell', () => {
  fresh();
  const fog = playlist('fog');
  fog.paymentAsked = '2026-03-01';
  state.entries.push(entryOf('1', 'fog', 'accepted', { streams: 900, listeners: 100 }));
  const rows = playlistRows();
  const cell = rows[1 + state.playlists.indexOf(fog)].at(-1);
  assert.equal(cell, "900 streams of 'your song' from 100 listeners (9 per listener). | " +
    `The curator asked for payment for a placement on 1 March${today().startsWith('2026') ? '' : ' 2026'}.`);
  // A checked sign is left out, here as on screen.
  fog.checkedSigns = ['payment:2026-03-01'];
  assert.equal(playlistRows()[1 + state.playlists.indexOf(fog)].at(-1), "900 streams of 'your song' from 100 listeners (9 per listener).");
  // The column is not read back: the file imports as before.
  assert.equal(importText('trackwell_scout.csv', toCSV(playlistRows()), () => true), 17);
});

test('an imported figure joins the history only where it is the playlist\'s own; bad figures never', () => {
  const cases = [
    ['a new playlist', { name: 'New List', followers: '1200' }, [1200]],
    ['a gap filled', { name: 'Gap', followers: '3400' }, [3400]],
    ['the same figure', { name: 'Same', followers: '5000' }, [5000]],
    ['another figure beside the playlist\'s own', { name: 'Same', followers: '90000' }, []],
    ['a negative figure', { name: 'New List', followers: '-5' }, []],
    ['not a number', { name: 'New List', followers: 'many' }, []],
    ['above the cap', { name: 'New List', followers: '2e9' }, []],
  ];
  for (const [what, row, figures] of cases) {
    fresh();
    state.playlists.push({ ...playlist('fog'), id: 'gap', name: 'Gap', curator: '', url: '', followers: null },
      { ...playlist('fog'), id: 'same', name: 'Same', curator: '', url: '', followers: 5000 });
    importScout([row]);
    const record = state.playlists.find((p) => p.name === row.name);
    assert.deepEqual((record.followerHistory || []).map((item) => [item.date, item.followers, item.source]),
      figures.map((followers) => [today(), followers, 'import']), what);
  }
});

test('the playlists CSV imported again merges into the records it came from and adds none', () => {
  fresh();
  state.entries.push(entryOf('1', 'heartbreak', 'accepted', { sent: '2026-03-04', streams: 77 }), entryOf('2', 'fog', 'declined'));
  const own = state.playlists.find((p) => p.id === 'purple');
  own.note = '';
  own.redFlag = true;
  const before = structuredClone(state);
  const text = toCSV(playlistRows());
  const added = importText('trackwell_scout.csv', text, () => assert.fail('no question for a CSV'));
  assert.equal(added, 17);
  assert.equal(state.playlists.length, 17);
  // Researching rows make no entry; the others keep what they hold.
  assert.deepEqual(state.entries, before.entries);
  // Known playlists get no new genre tag; the empty note stays empty since
  // the row's note is its own empty note. Each figure, the playlist's own,
  // is kept as today's imported figure.
  assert.deepEqual(state.playlists, before.playlists.map((p) => ({
    ...p, followerHistory: [{ date: today(), followers: p.followers, source: 'import' }],
  })));
  assert.equal(state.payout, before.payout, 'the value column is ignored');

  // Into a workspace that lacks a playlist, the row makes one with a single
  // tag holding all the exported tags.
  const lone = state.playlists.find((p) => p.id === 'hiphopvox');
  storeReplace(starter());
  state.playlists = state.playlists.filter((p) => p.id !== 'hiphopvox');
  importText('again.CSV', text, () => true);
  const made = state.playlists.at(-1);
  assert.equal(made.name, lone.name);
  assert.deepEqual(made.genres, ['hip-hop / trap / cloud rap / R&B / underground rap / melodic rap']);
  assert.deepEqual([made.platform, made.rateType, made.source, made.featured], ['Other', 'unknown', 'scout-import', false]);
});

test('Crateview rows: what each name becomes, with its cuts', () => {
  fresh();
  const count = importScout([
    {
      name: `  ${'N'.repeat(218)}  tail`, curator: 'c'.repeat(230), genre: 'g'.repeat(95), country: 'k'.repeat(120),
      notes: 'n'.repeat(4100), followers: '-5', approval: '150', cost: '2000000', streams: '1e12', trust: '101', risk: 'YES',
      url: 'HTTPS://Sub.Example.com', status: 'Ready to pitch', sent: '2026-05-06', actualStreams: '300', value: '9', extra: 'x',
    },
    { name: 'Second', genre: '', risk: 'no', url: 'http://plain.example/', approval: '45.5' },
  ]);
  assert.equal(count, 2);
  const [first, second] = state.playlists.slice(-2);
  assert.deepEqual({ ...first, id: '' }, {
    id: '', name: 'N'.repeat(218), curator: 'c'.repeat(220), platform: 'Other', followers: 0, reachLabel: 'Reported audience',
    rate: 100, rateType: 'unknown', cost: 1000000, genres: ['g'.repeat(90)], focus: '', url: 'https://sub.example.com/', spotify: '',
    country: 'k'.repeat(100), note: 'n'.repeat(4000), featured: false, researchConfidence: 100, scenarioStreams: 1000000000,
    redFlag: true, source: 'scout-import',
  });
  assert.deepEqual([second.genres, second.redFlag, second.url, second.rate], [[], false, '', 45.5]);
  assert.deepEqual(state.entries.map(({ playlistId, status, sent, streams }) => ({ playlistId, status, sent, streams })),
    [{ playlistId: first.id, status: 'saved', sent: '2026-05-06', streams: 300 }]);
  assert.equal(state.payout, 0.003);
});

test('Crateview status words, and "saved", decide the entry', () => {
  const cases = [
    [{ status: 'Ready to pitch' }, 'saved'], [{ status: 'Submitted' }, 'submitted'], [{ status: 'Accepted' }, 'accepted'],
    [{ status: 'Rejected' }, 'declined'], [{ status: 'Follow up' }, 'followup'],
    ...['saved', 'submitted', 'accepted', 'declined', 'followup'].map((word) => [{ status: word }, word]),
    [{ status: 'rejected' }, null], [{ status: 'Researching' }, null], [{ status: ' Accepted' }, null], [{ status: 'toString' }, null],
    [{ status: '' }, null], [{}, null],
    [{ saved: true }, 'saved'], [{ saved: 'true' }, 'saved'], [{ saved: 'TRUE' }, null], [{ saved: 1 }, null],
    [{ status: 'Rejected', saved: true }, 'declined'],
  ];
  for (const [fields, expected] of cases) {
    fresh();
    importScout([{ name: 'Fog Lights', ...fields }]);
    assert.equal(state.entries[0]?.status ?? null, expected, JSON.stringify(fields));
  }
});

test('a Crateview row overwrites a known entry\'s status, fills the playlist\'s gaps and changes nothing else', () => {
  fresh();
  const fog = playlist('fog');
  fog.note = '';
  const kept = structuredClone(fog);
  state.entries.push(entryOf('1', 'fog', 'accepted', { sent: '2026-01-01', streams: 5, notes: 'mine' }));
  const count = importScout([{
    name: fog.name.toUpperCase(), curator: ` ${fog.curator}!`, genre: 'pop', followers: '1', approval: '1', notes: 'filled', country: 'DE',
    status: 'Submitted', sent: '2026-1-1', actualStreams: 'many', url: 'https://elsewhere.example/',
  }]);
  assert.equal(count, 1);
  assert.equal(state.playlists.length, 17);
  assert.deepEqual(fog, { ...kept, note: 'filled', country: 'DE' });
  assert.deepEqual(state.entries, [entryOf('1', 'fog', 'submitted', { sent: '2026-01-01', streams: 5, notes: 'mine' })]);
});

test('rows that are not objects or have no name are skipped and not counted', () => {
  fresh();
  const count = importScout([null, 'fog', 7, ['name'], { name: '   ' }, { name: '' }, { curator: 'x' }, { name: 'Fine' }]);
  assert.equal(count, 1);
  assert.equal(state.playlists.length, 18);
  fresh();
  assert.equal(importScout([]), 0);
});

const rowsNamed = (count, prefix = 'Row') => Array.from({ length: count }, (_, i) => ({ name: `${prefix} ${i}`, curator: 'Bulk' }));

test('the row limit: 7,000 rows pass, 7,001 fail before anything is merged', () => {
  fresh();
  state.playlists = [];
  assert.equal(importScout(rowsNamed(7000)), 7000);
  assert.equal(state.playlists.length, 7000);
  fresh();
  assert.throws(() => importScout(rowsNamed(7001)), { message: 'Too many playlist rows (limit: 7,000)' });
  assert.equal(state.playlists.length, 17);
  assert.throws(() => importScout({ name: 'not a list' }), { message: 'Too many playlist rows (limit: 7,000)' });
});

test('the playlist limit: a new 7,001st playlist fails, a known one still merges', () => {
  fresh();
  importScout(rowsNamed(6983));
  assert.equal(state.playlists.length, 7000);
  assert.equal(importScout([{ name: 'Row 5', curator: 'bulk', notes: 'merged at the limit' }]), 1);
  assert.equal(state.playlists.find((p) => p.name === 'Row 5').note, 'merged at the limit');
  assert.throws(() => importScout([{ name: 'Row 6', curator: 'Bulk' }, { name: 'One more' }]), { message: 'Playlist limit reached (7,000)' });
});

test('a file import that fails on its last row leaves the live state exactly as it was', () => {
  fresh();
  importScout(rowsNamed(6900));
  const live = state;
  const before = structuredClone(state);
  const rows = [['name', 'curator', 'status'], ...rowsNamed(100, 'New').map((row) => [row.name, row.curator, 'Submitted']), ['Last straw', '', '']];
  assert.throws(() => importText('list.csv', toCSV(rows), () => true), { message: 'Playlist limit reached (7,000)' });
  assert.equal(state, live);
  assert.deepEqual(state, before);
});

test('Gigboard backups: song details, the four featured records and the status words', () => {
  fresh();
  state.songs[0].url = 'https://open.spotify.com/track/kept';
  const count = importDesk({
    song: { title: 'Gig Title', url: 'https://open.spotify.com/track/new', artist: 'Gig Artist', genre: 'Trap', mood: '', angle: 'Story' },
    entries: {
      heartbreak: { status: 'noresponse', submitted: '2025-12-01', amount: '9', streams: 120, notes: 'chased', customPitch: '' },
      hiphopday: { status: 'notstarted', amount: 0, streams: '', notes: '', customPitch: null },
      hiphopvox: { status: 'weird', amount: 'lots' },
      rizing: { status: 'declined' },
      fog: { status: 'accepted' },
    },
  });
  assert.equal(count, 3);
  assert.deepEqual([state.artist, state.songs[0].title, state.songs[0].url, state.songs[0].genre, state.songs[0].mood, state.songs[0].about],
    ['Gig Artist', 'Gig Title', 'https://open.spotify.com/track/kept', 'Trap', 'dark, atmospheric', 'Story']);
  const byPlaylist = Object.fromEntries(state.entries.map((own) => [own.playlistId, own]));
  assert.deepEqual(Object.keys(byPlaylist), ['heartbreak', 'hiphopvox', 'rizing']);
  assert.deepEqual({ ...byPlaylist.heartbreak, id: '' }, entryOf('', 'heartbreak', 'followup', {
    sent: '2025-12-01', spent: 9, streams: 120, notes: 'chased', customPitch: '',
  }));
  assert.deepEqual([byPlaylist.hiphopvox.status, byPlaylist.hiphopvox.spent], ['saved', null]);
  assert.equal(byPlaylist.rizing.status, 'declined');
});

test('Gigboard status words', () => {
  const cases = [['notstarted', 'saved'], ['submitted', 'submitted'], ['accepted', 'accepted'], ['declined', 'declined'],
    ['noresponse', 'followup'], ['Accepted', 'saved'], ['followup', 'saved'], [undefined, 'saved']];
  for (const [word, expected] of cases) {
    fresh();
    importDesk({ song: {}, entries: { rizing: { status: word, notes: 'recorded' } } });
    assert.equal(state.entries[0].status, expected, String(word));
  }
});

test('a Gigboard record updates an existing entry only where it holds something', () => {
  fresh();
  state.entries.push(entryOf('1', 'rizing', 'accepted', { sent: '2026-01-01', spent: 5, streams: 9, notes: 'mine', customPitch: 'my pitch' }));
  assert.equal(importDesk({ song: { title: '' }, entries: { rizing: { status: 'submitted', submitted: '', amount: null, notes: '' } } }), 1);
  assert.deepEqual(state.entries, [entryOf('1', 'rizing', 'submitted', { sent: '2026-01-01', spent: 5, streams: 9, notes: 'mine', customPitch: 'my pitch' })]);
});

test('a Gigboard record for a featured playlist no longer in the database is neither made nor counted', () => {
  fresh();
  state.playlists = state.playlists.filter((p) => p.id !== 'rizing');
  assert.equal(importDesk({ song: {}, entries: { rizing: { status: 'accepted' }, heartbreak: { status: 'accepted' } } }), 1);
  assert.deepEqual(state.entries.map((own) => own.playlistId), ['heartbreak']);
});

test('importDesk refuses what is not a Gigboard backup', () => {
  for (const value of [null, {}, { song: {} }, { entries: {} }, { song: 0, entries: {} }, { song: {}, entries: '' }, { song: false, entries: {} }]) {
    fresh();
    assert.throws(() => importDesk(value), { message: 'Not a Gigboard backup' }, JSON.stringify(value));
  }
});

test('importText answers each kind of file, and any failure leaves the state as it was', () => {
  const backup = starter();
  backup.artist = 'Restored';
  backup.playlists = backup.playlists.slice(0, 5);
  const tooLarge = { ...starter(), songs: Array.from({ length: 501 }, (_, i) => ({ id: `s${i}` })) };
  const APP = 'This is an APP file (.html), not a backup. To open Trackwell, double-click Trackwell.exe. Only IMPORT a .json backup or a .csv playlist list.';
  const UNKNOWN = 'Unknown JSON format. Expected a Trackwell backup or legacy Gigboard backup.';
  const WEB_PAGE = 'This file is a web page (HTML), not a playlist list or a backup. Save the list from your spreadsheet as CSV ' +
    '(comma, semicolon or tab separated), or choose a Trackwell backup (.json).';
  const NOT_TEXT = 'This file is not plain text: it looks like a spreadsheet workbook, a PDF or text saved as UTF-16. ' +
    'Save the list from your spreadsheet as CSV UTF-8 (comma, semicolon or tab separated) and import that file.';
  const cases = [
    ['the app itself, by name', 'Trackwell.html', '{"songs":[],"playlists":[],"entries":[]}', APP],
    ['an .HTM name in capitals', 'PAGE.HTM', 'name\nx', APP],
    ['the app\'s page under another name', 'copy.csv', '<!doctype html><html><head><script id="seed-data" type="application/json">[]', APP],
    // Any other web page is told it is a web page, whatever its name says.
    ['a document type after white space, in capitals', 'list.csv', ' \r\n\t<!DOCTYPE  HTML><p>', WEB_PAGE],
    ['an html element first', 'data.json', '<html lang="en">', WEB_PAGE],
    ['a saved page that opens with a comment', 'directory.csv', '<!-- saved from url=(0014)about:internet -->\n<html>', WEB_PAGE],
    ['a workbook renamed .csv', 'list.csv', 'PK\u0003\u0004\u0014\u0000\u0006\u0000[Content_Types].xml', NOT_TEXT],
    ['a PDF', 'list.csv', '%PDF-1.7\n%âãÏÓ', NOT_TEXT],
    ['UTF-16 text read as UTF-8', 'list.csv', '\uFFFD\uFFFDn\u0000a\u0000m\u0000e\u0000', NOT_TEXT],
    ['a CSV with no usable rows', 'list.csv', 'name,curator\n,Ann\n  ,Bo',
      'No usable playlist rows found. Every row needs a playlist name in the column “name”.'],
    ['a CSV with a header alone', 'list.csv', '\uFEFFname,curator\r\n',
      'No usable playlist rows found. The file has a header row but no rows under it; its columns are: “name”, “curator”.'],
    ['a JSON object of another shape', 'x.json', '{"songs":[],"playlists":{}}', UNKNOWN],
    ['a JSON text that is a number', 'x.json', '42', UNKNOWN],
    ['a Gigboard shape with an empty song', 'x.json', '{"song":"","entries":{}}', UNKNOWN],
    ['too many rows in a JSON array', 'x.json', JSON.stringify(rowsNamed(7001)), 'Too many playlist rows (limit: 7,000)'],
    ['a backup with 501 songs', 'backup.json', JSON.stringify(tooLarge), 'Backup is too large'],
  ];
  for (const [what, name, text, message] of cases) {
    fresh();
    const live = state;
    const before = structuredClone(state);
    assert.throws(() => importText(name, text, () => true), { message }, what);
    assert.equal(state, live, what);
    assert.deepEqual(state, before, what);
  }
  // Text that is not JSON fails with the parser's own message.
  fresh();
  assert.throws(() => importText('x.json', '{not json', () => true), (error) => error instanceof SyntaxError && error.message.length > 0);
  assert.throws(() => importText('x.txt', '', () => true), SyntaxError);
});

test('importText restores a backup after asking, and a refusal changes nothing', () => {
  const backup = starter();
  backup.artist = 'Restored';
  backup.playlists = backup.playlists.slice(0, 5);
  backup.payout = 0.01;
  backup.selection = 'run';
  fresh();
  const live = state;
  let asked = 0;
  assert.equal(importText('b.json', backupText(backup), () => (asked++, false)), null);
  assert.equal(asked, 1);
  assert.equal(state, live);
  assert.equal(importText('b.json', backupText(backup), () => true), 5);
  assert.deepEqual(state, backup);
});

test('importText counts what each kind of file brought', () => {
  const cases = [
    ['a JSON array without usable rows', 'rows.json', '[{"curator":"x"}, null]', 0],
    ['a JSON array of rows', 'rows.json', '[{"name":"A"},{"name":"B","status":"Accepted"}]', 2],
    ['a Gigboard backup without recorded featured entries', 'gig.json', '{"song":{"title":"T"},"entries":{"heartbreak":{"status":"notstarted"}}}', 0],
    ['a Gigboard backup', 'gig.json', '{"song":{},"entries":{"heartbreak":{"status":"accepted"}}}', 1],
    ['a CSV with a BOM, mixed line ends, a quoted line break and ragged rows', 'list.csv',
      '\uFEFFname,curator,notes\r\n"Two\nLines",Ann\nShort\r\n,,\nLong,Bo,n,extra\n', 3],
  ];
  for (const [what, name, text, expected] of cases) {
    fresh();
    assert.equal(importText(name, text, () => assert.fail('not a backup')), expected, what);
  }
  // The result is sanitized: a Gigboard song link that is not https is dropped.
  fresh();
  importText('gig.json', '{"song":{"url":"http://x.example/","title":"t"},"entries":{"x":1}}', () => true);
  assert.equal(state.songs[0].url, '');
});

test('the earlier apps\' storage: both keys summed, failures add nothing more, merged rows stay', () => {
  const desk = JSON.stringify({ song: { title: 'Old' }, entries: { heartbreak: { status: 'accepted' } } });
  const cases = [
    ['both keys', { 'crateview-v1': JSON.stringify([{ name: 'A' }, { name: 'B' }]), 'verolanz-gigboard-four-v1': desk }, 3, 19],
    ['nothing stored', {}, 0, 17],
    ['bad JSON in one key', { 'crateview-v1': '[{', 'verolanz-gigboard-four-v1': desk }, 1, 17],
    ['rows that are not a list', { 'crateview-v1': '{"name":"A"}' }, 0, 17],
    ['a desk backup of the wrong shape', { 'verolanz-gigboard-four-v1': '{"song":{}}' }, 0, 17],
    ['a limit reached part-way keeps what came before', { 'crateview-v1': JSON.stringify(rowsNamed(7000)) }, 0, 7000],
  ];
  for (const [what, stored, expected, playlists] of cases) {
    fresh();
    const count = mergeLegacy((key) => (key in stored ? stored[key] : null));
    assert.equal(count, expected, what);
    assert.equal(state.playlists.length, playlists, what);
  }
  fresh();
  assert.equal(mergeLegacy(() => { throw new Error('storage refused'); }), 0);
  assert.deepEqual(state, starter());
});

test('the song form: trimmed and cut values, a default artist, and a refused link saves nothing', () => {
  const base = { artist: ' Mira ', title: ' T ', url: '', genre: 'Trap', mood: ' m ', about: ' a ' };
  const cases = [
    ['trimmed', {}, { artist: 'Mira', title: 'T', url: '', genre: 'Trap', mood: 'm', about: 'a', releaseDate: '' }],
    ['a genre of any words, trimmed', { genre: '  Afrobeats / Amapiano ' }, { genre: 'Afrobeats / Amapiano' }],
    ['no genre: the usual one, as a load gives it', { genre: '  ' }, { genre: 'Melodic rap' }],
    ['a release date', { releaseDate: '2027-01-15' }, { releaseDate: '2027-01-15' }],
    ['a date that is no day', { releaseDate: '2027-02-30' }, { releaseDate: '' }],
    ['an empty artist', { artist: '   ' }, { artist: 'Independent Artist' }],
    ['a valid link, serialised', { url: ' HTTPS://Open.Spotify.com/track/x ' }, { url: 'https://open.spotify.com/track/x' }],
    ['cuts', { artist: 'a'.repeat(200), title: 't'.repeat(230), genre: 'g'.repeat(130), mood: 'm'.repeat(310), about: 'b'.repeat(4010) },
      { artist: 'a'.repeat(180), title: 't'.repeat(220), genre: 'g'.repeat(120), mood: 'm'.repeat(300), about: 'b'.repeat(4000) }],
  ];
  const expectedBase = songFromForm(base);
  for (const [what, change, expected] of cases) assert.deepEqual(songFromForm({ ...base, ...change }), { ...expectedBase, ...expected }, what);
  for (const url of ['http://open.spotify.com/track/x', 'not a link', 'https://u:p@x.example/']) assert.equal(songFromForm({ ...base, url }), null, url);
});

test('removing a release takes its entries with it; the last one stays', () => {
  fresh();
  assert.equal(removeRelease(), false);
  assert.equal(state.songs.length, 1);
  state.songs.push({ id: 'b', title: 'B' }, { id: 'c', title: 'C' });
  state.activeSong = 'b';
  state.entries.push(entryOf('1', 'fog', 'saved'), { ...entryOf('2', 'fog', 'accepted'), songId: 'b' }, { ...entryOf('3', 'run', 'saved'), songId: 'c' });
  state.autoQueue.push({ key: 'q1', entryId: '2' }, { key: 'q2', entryId: '3' });
  assert.equal(removeRelease(), true);
  assert.deepEqual(state.songs.map((s) => s.id), ['song1', 'c']);
  assert.equal(state.activeSong, 'song1');
  assert.deepEqual(state.entries.map((own) => own.id), ['1', '3']);
  assert.deepEqual(state.autoQueue.map((q) => q.entryId), ['', '3']);
});

// The reading rule one character at a time, as plainly as it can be put:
// parseCSV takes runs of plain characters at once and must read the same.
function rowsOneByOne(text) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { field += '"'; i++; } else if (c === '"') quoted = false; else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') { row.push(field); field = ''; } else if (c === '\n') {
      row.push(field.endsWith('\r') ? field.slice(0, -1) : field);
      field = '';
      rows.push(row);
      row = [];
    } else field += c;
  }
  if (row.length > 0 || field !== '') { row.push(field); rows.push(row); }
  return rows;
}

test('parseCSV reads random texts of quotes, commas and line ends as the one-by-one rule does', () => {
  let seedValue = 1234;
  const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
  const alphabet = ['a', 'b', '"', '"', ',', ',', '\n', '\r', ' ', '\uFEFF', 'ü', '😀'];
  for (let round = 0; round < 3000; round++) {
    const length = Math.floor(random() * 40);
    const text = Array.from({ length }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
    // The header row with a name per column, so every field of the rows
    // below shows in the objects.
    const rows = rowsOneByOne(text);
    const width = Math.max(0, ...rows.map((r) => r.length));
    const header = Array.from({ length: width }, (_, i) => `c${i}`).join(',');
    const expected = rows.filter((r) => r.some((value) => value.trim() !== ''))
      .map((r) => Object.fromEntries(Array.from({ length: width }, (_, i) => [`c${i}`, i < r.length ? r[i] : ''])));
    assert.deepEqual(parseCSV(`${header}\n${text}`), expected, JSON.stringify(text));
  }
});

test('the copy an import works on shares nothing with the live document', () => {
    fresh();
  state.entries.push(entryOf('1', 'fog', 'saved'));
  const live = JSON.parse('{"__proto__": {"x": 1}, "list": [[1, {"a": null}]]}');
  for (const value of [state, live]) {
    const copy = copyDocument(value);
    assert.deepEqual(copy, value);
    assert.equal(JSON.stringify(copy), JSON.stringify(value));
  }
  const copy = copyDocument(state);
  copy.playlists[0].genres.push('changed');
  copy.entries[0].status = 'accepted';
  copy.songs[0].title = 'changed';
  assert.deepEqual(state.playlists[0].genres, seedPlaylistsGenres());
  assert.equal(state.entries[0].status, 'saved');
  assert.equal(state.songs[0].title, '');
  const odd = copyDocument(live);
  assert.equal(Object.getPrototypeOf(odd), Object.prototype);
  assert.deepEqual(Object.keys(odd), ['__proto__', 'list']);
});

function seedPlaylistsGenres() {
  return starter().playlists[0].genres;
}

test('the song form keeps what is typed as the release\'s draft until it is saved, then leaves no trace of it', () => {
    fresh();
  const release = state.songs[0];
  const shown = songFormValues(release, state.artist);
  assert.deepEqual(shown, { artist: 'Vero Lanz', title: '', genre: 'Melodic rap', url: '', mood: 'dark, atmospheric', about: '', releaseDate: '' });
  assert.equal(songDraftOf(shown, release, state.artist), null, 'the stored values are no draft');
  const typed = { ...shown, mood: 'bright and loud ', releaseDate: '2027-01-15' };
  const draft = songDraftOf(typed, release, state.artist);
  assert.deepEqual(draft, typed, 'kept as typed, untrimmed');
  release.draft = draft;
  assert.deepEqual(songFormValues(release, state.artist), typed, 'the form shows the draft');
  assert.equal(songDetailsPending(state), true);
  // Back to what is stored: no draft.
  assert.equal(songDraftOf(shown, release, state.artist), null);

  applySong(state, release, songFromForm(typed));
  assert.deepEqual(release, { id: 'song1', title: '', url: '', genre: 'Melodic rap', mood: 'bright and loud', about: '', releaseDate: '2027-01-15' });
  assert.equal(songDetailsPending(state), false);
  // A release that never had a date gains no empty one.
  const other = { id: 's2', title: '', url: '', genre: 'Trap', mood: '', about: '' };
  applySong(state, other, songFromForm({ ...typed, releaseDate: '' }));
  assert.equal(Object.hasOwn(other, 'releaseDate'), false);
  applySong(state, release, songFromForm({ ...typed, releaseDate: '' }));
  assert.equal(release.releaseDate, '', 'a date taken away is kept as none');
});

test('genre suggestions: the usual choices, then the playlists\' genres, each once however spelt', () => {
    const playlists = [
    { genres: ['Hip Hop', 'trap', 'Afrobeats', ' afrobeats '] },
    { genres: ['R & B', 'drill', 'Trap'] },
    { genres: 'not a list' },
    { genres: ['', '  ', 'amapiano'] },
  ];
  assert.deepEqual(genreSuggestions({ playlists }), [
    'Melodic rap', 'Underground rap', 'Emo hip-hop', 'Trap', 'Hip-hop', 'R&B', 'Pop crossover', 'Other',
    'Afrobeats', 'amapiano', 'drill',
  ]);
  const many = [{ genres: Array.from({ length: 30 }, (_, i) => `genre ${i}`) }];
  for (let i = 1; i < 20; i += 1) many.push({ genres: Array.from({ length: 30 }, (_, k) => `genre ${i * 30 + k}`) });
  assert.equal(genreSuggestions({ playlists: many }).length, 300);
});

test('downloads are dated, and CSV files begin with the byte-order mark and read back whole', () => {
  assert.deepEqual([campaignFileName('2027-01-04'), playlistsFileName('2027-01-04')],
    ['trackwell-campaign-2027-01-04.csv', 'trackwell-playlists-2027-01-04.csv']);
  const text = csvFile([['name', 'curator'], ['Nachtlieder', 'Nora Käfer']]);
  assert.equal(CSV_BOM, '\uFEFF');
  assert.ok(text.startsWith('\uFEFF"name"'));
  assert.deepEqual(parseCSV(text), [{ name: 'Nachtlieder', curator: 'Nora Käfer' }]);
  assert.deepEqual(Buffer.from(text, 'utf8').subarray(0, 3), Buffer.from([0xef, 0xbb, 0xbf]));
});

test('a Crateview import says how many rows were new, merged and unchanged, and names what it could not read', () => {
  storeReplace(starter());
  const rows = [
    { name: 'Quiet Storm', curator: 'Dee', followers: '1200', approval: '40', cost: '5', currency: 'GBP', email: 'dee@storm.example' },
    { name: 'Quiet Storm 2', curator: 'Dee', followers: 'lots', approval: 'high', cost: '' },
    { name: '' },
  ];
  const report = importReport();
  assert.equal(importScout(rows, undefined, report), 2);
  assert.equal(importReportText(report), "Imported 2 rows: 2 new. 1 follower count could not be read and was left empty: row 3 'lots'. " +
    "1 acceptance rate could not be read and was left empty: row 3 'high'.");
  const storm = state.playlists.find((p) => p.name === 'Quiet Storm');
  assert.deepEqual([storm.cost, storm.feeCurrency, storm.email], [5, 'GBP', 'dee@storm.example']);
  const again = importReport();
  importScout([{ ...rows[0], status: 'Accepted' }], undefined, again);
  assert.equal(importReportText(again), 'Imported 1 row: 1 merged into playlists you had (status filled).');
  const same = importReport();
  importScout([rows[0]], undefined, same);
  assert.equal(importReportText(same), 'Imported 1 row: 1 already known and unchanged.');
});

test('where the workspace is kept is said as it is on the system the page runs on', () => {
  assert.deepEqual(['Win32', 'Windows', 'Linux x86_64', 'Linux', 'X11', 'MacIntel', 'macOS', '', undefined].map(systemOf),
    ['Windows', 'Windows', 'Linux', 'Linux', 'Linux', 'macOS', 'macOS', '', '']);
  assert.equal(storageSentence(true, 'Windows'), 'Your local database is encrypted with your Windows account.');
  assert.ok(!/Windows/.test(storageSentence(true, 'Linux')), 'no word of Windows on Linux');
  assert.match(storageSentence(true, 'Linux'), /keyring/);
  assert.match(storageSentence(false, 'Windows'), /not encrypted/);
  assert.ok(!/Windows/.test(storageSentence(true, '')));
});
