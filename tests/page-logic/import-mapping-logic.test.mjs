// Playlist lists with columns of their own: the guess of which column is
// which, the separator, the figures and links as directories write them,
// the remembered choice, and the import that follows the mapping step.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { MAPPING_FIELDS } from '../../page/script/model/model-mappings.js';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';
import { MAPPING_TEMPLATE_FILE, importText, mappingAddress, mappingClashes, mappingFee, mappingGenres, mappingGuessColumns, mappingKey, mappingNumber, mappingPlan, mappingRemember, mappingSeparator, mappingStart, mappingTable, mappingTemplate } from '../../page/script/sections/import-mapping-logic.js';
import { csvField, importReport, importReportText, parseCSV, playlistRows, toCSV } from '../../page/script/sections/settings-logic.js';


const FIELDS = ['name', 'curator', 'url', 'followers', 'genres', 'platform', 'rate', 'country', 'email', 'website', 'socials', 'cost', 'notes'];

// The guess as { field: header name } for the fields it fills.
function guessed(header) {
  const mapping = mappingGuessColumns(header);
  const columns = Object.values(mapping).filter((column) => column !== null);
  assert.equal(new Set(columns).size, columns.length, `two fields on one column: ${header}`);
  return Object.fromEntries(FIELDS.filter((field) => mapping[field] !== null).map((field) => [field, mapping[field]]));
}

test('the guess reads header spellings of directories, spreadsheets and other languages', () => {
  const cases = [
    ['a curator directory', ['Playlist Name', 'Curator Name', 'Genres', 'Followers', 'Submission URL'],
      { name: 0, curator: 1, genres: 2, followers: 3, url: 4 }],
    ['the app\'s own playlists export', ['name', 'curator', 'genre', 'country', 'followers', 'approval', 'cost', 'streams', 'trust',
      'value', 'url', 'risk', 'notes', 'status', 'sent', 'actualStreams', 'signs'],
    { name: 0, curator: 1, genres: 2, country: 3, followers: 4, rate: 5, cost: 6, url: 10, notes: 12 }],
    ['German', ['Titel', 'Kurator', 'Musikrichtung', 'Abonnenten', 'Link', 'Gebühr', 'Plattform', 'Notizen'],
      { name: 0, curator: 1, genres: 2, followers: 3, url: 4, cost: 5, platform: 6, notes: 7 }],
    ['French, with accents', ['Nom de la playlist', 'Curateur', 'Genres', 'Abonnés', 'Lien', 'Prix', 'Plateforme', 'Remarques'],
      { name: 0, curator: 1, genres: 2, followers: 3, url: 4, cost: 5, platform: 6, notes: 7 }],
    ['Spanish', ['Nombre', 'Curador', 'Género', 'Seguidores', 'Enlace', 'Precio', 'Plataforma', 'Notas'],
      { name: 0, curator: 1, genres: 2, followers: 3, url: 4, cost: 5, platform: 6, notes: 7 }],
    ['short English names in other cases', ['PLAYLIST', 'owner', 'Spotify URL', 'Follower', 'Price', 'platform', 'Notes', 'Cost'],
      { name: 0, curator: 1, url: 2, followers: 3, cost: 4, platform: 5, notes: 6 }],
    ['snake case and punctuation', ['playlist_name', 'curator-name', 'follower_count', 'submission_url', 'fee ($)', 'genre/tags'],
      { name: 0, curator: 1, followers: 2, url: 3, cost: 4, genres: 5 }],
    ['names that end or begin with a known word', ['Spotify Followers', 'Playlist URL', 'Followers (total)', 'Genre Tags', 'Price (USD)', 'Feedback'],
      { followers: 0, url: 1, genres: 3, cost: 4 }],
    ['the submission page before the playlist link', ['Spotify URL', 'Name', 'Submission URL'], { url: 2, name: 1 }],
    ['blank and repeated headers: the first of two takes the field', ['', 'Playlist', 'Playlist', ' ', 'Followers', 'followers'],
      { name: 1, followers: 4 }],
    ['a link column alone leaves the name to the artist', ['Playlist URL', 'Curator'], { url: 0, curator: 1 }],
    ['nothing known', ['Foo', 'Bar', '123'], {}],
    ['no header at all', [], {}],
  ];
  for (const [what, header, expected] of cases) assert.deepEqual(guessed(header), expected, what);
});

test('the header words of one field never belong to another', () => {
  const fields = MAPPING_FIELDS;
  const owner = new Map();
  for (const { field, words } of fields) {
    for (const word of words.map(mappingKey)) {
      assert.ok(!owner.has(word) || owner.get(word) === field, `"${word}" is a word of ${owner.get(word)} and ${field}`);
      owner.set(word, field);
    }
  }
  assert.deepEqual(fields.map((f) => f.field), FIELDS);
  assert.deepEqual(fields.filter((f) => f.required).map((f) => f.field), ['name']);
});

test('the separator is the one the header line uses, counted outside quotes', () => {
  const cases = [
    ['comma', 'Playlist,Curator,Followers\na;b,c,d', ','],
    ['semicolon', 'Playlist;Curator;Followers\na,b;c;d', ';'],
    ['tab', 'Playlist\tCurator, Name\tFollowers\n', '\t'],
    ['a BOM before the header', '\uFEFFTitel;Kurator\r\nx;y', ';'],
    ['separators inside quotes do not count', '"Name; Title","Curator; main",Followers\n', ','],
    ['a quoted line break in the header', '"Play\nlist";Curator;Fee\n', ';'],
    ['one column', 'Playlist\nx', ','],
    ['an empty text', '', ','],
    ['a tie goes to the rarer separator', 'Name;Curator, Owner\n', ';'],
  ];
  for (const [what, text, expected] of cases) assert.equal(mappingSeparator(text), expected, what);
});

test('the table: header names trimmed, BOM off, blank rows dropped, a spreadsheet\'s "sep=" line read', () => {
  const cases = [
    ['semicolons, CR LF and a BOM', '\uFEFF Playlist Name ;Followers\r\nLate;"1.234"\r\n;\r\n\r\nEarly;5\r\n',
      { separator: ';', header: ['Playlist Name', 'Followers'], rows: [['Late', '1.234'], ['Early', '5']] }],
    ['tabs with a quoted tab', 'Name\tNotes\nA\t"x\ty"\n', { separator: '\t', header: ['Name', 'Notes'], rows: [['A', 'x\ty']] }],
    ['a separator line', 'sep=;\r\nTitel;Link,x\nA;b,c', { separator: ';', header: ['Titel', 'Link,x'], rows: [['A', 'b,c']] }],
    ['a header alone', 'Titel;Kurator\n', { separator: ';', header: ['Titel', 'Kurator'], rows: [] }],
  ];
  for (const [what, text, expected] of cases) {
    const { separator, header, rows } = mappingTable(text);
    assert.deepEqual({ separator, header, rows }, expected, what);
  }
});

test('figures as directories write them', () => {
  const cases = [
    ['12345', 12345], ['12,345', 12345], ['12.345', 12345], ['1,234,567', 1234567], ['12 345', 12345], ['12\u00a0345', 12345],
    ["12'345", 12345], ['1.2K', 1200], ['2.3k', 2300], ['12,5k', 12500], ['1.5M', 1500000], ['$5', 5], ['4,50 €', 4.5],
    ['3.99', 3.99], ['1,234.50', 1234.5], ['1.234,50', 1234.5], ['USD 9', 9], ['', null], ['n/a', null], ['lots', null],
    ['-5', -5], ['10%', null],
  ];
  for (const [text, expected] of cases) assert.equal(mappingNumber(text), expected, text);
  for (const [text, expected] of [['Free', 0], ['gratis', 0], [' KOSTENLOS ', 0], ['$2', 2], ['ask', null]]) {
    assert.equal(mappingFee(text), expected, text);
  }
});

test('genre cells and links as directories write them', () => {
  assert.deepEqual(mappingGenres('Hip-Hop, Trap / R&B | hip hop;  ; Drill·Lo-fi'), ['Hip-Hop', 'Trap', 'R&B', 'Drill', 'Lo-fi']);
  assert.deepEqual(mappingGenres(''), []);
  assert.equal(mappingGenres(Array.from({ length: 40 }, (_, i) => `g${i}`).join(',')).length, 30);
  assert.equal(mappingGenres('x'.repeat(200))[0].length, 90);
  const links = [
    ['https://Open.Spotify.com/playlist/abc', 'https://open.spotify.com/playlist/abc'],
    ['open.spotify.com/playlist/abc', 'https://open.spotify.com/playlist/abc'],
    [' www.groover.co/en/influencer/x ', 'https://www.groover.co/en/influencer/x'],
    ['http://plain.example/', ''],
    ['javascript:alert(1)', ''],
    ['not a link', ''],
    ['', ''],
  ];
  for (const [text, expected] of links) assert.equal(mappingAddress(text), expected, text);
});

test('a column chosen for two fields is named against the later field, with the one that has it', () => {
  const none = { name: null, curator: null, url: null, followers: null, genres: null, platform: null, cost: null, notes: null };
  const cases = [
    ['each column once', { ...none, name: 0, curator: 1, notes: 2 }, []],
    ['fields left out never clash', none, []],
    ['notes on the curator\'s column', { ...none, name: 0, curator: 1, notes: 1 }, [['notes', 'curator']]],
    ['three fields on the name\'s column', { ...none, name: 0, url: 0, cost: 0, genres: 3 }, [['url', 'name'], ['cost', 'name']]],
  ];
  for (const [what, mapping, expected] of cases) assert.deepEqual([...mappingClashes(mapping)], expected, what);
});

function fresh() {
  storeReplace(starter());
  return state;
}

const NO_COLUMNS = Object.fromEntries(MAPPING_FIELDS.map(({ field }) => [field, null]));

const DIRECTORY = '\uFEFFPlaylist Name;Curator Name;Genres;Followers;Submission URL;Fee;Platform;Notes\r\n' +
  'Late Night Drill;Ann;Drill, Trap;12.345;open.spotify.com/playlist/late;4,50 €;SubmitHub;"says ""hi""; likes 808s"\r\n' +
  '"<b>Bold</b> & co";=cmd|calc;;1.2K;https://bold.example/submit;Free;;\r\n' +
  ';Nobody;;;;;;\r\n' +
  'نغمات الليل;سارة;Hip-Hop;;;;;\r\n';

test('a directory\'s semicolon file comes in through the columns the artist matched', () => {
  const live = fresh();
  const plan = mappingPlan('curators.csv', DIRECTORY, state);
  assert.equal(plan.remembered, false);
  assert.deepEqual(plan.mapping, { ...NO_COLUMNS, name: 0, curator: 1, url: 4, followers: 3, genres: 2, platform: 6, cost: 5, notes: 7 });
  assert.deepEqual(plan.labels, ['Playlist Name', 'Curator Name', 'Genres', 'Followers', 'Submission URL', 'Fee', 'Platform', 'Notes']);
  assert.equal(state, live, 'the plan changes nothing');
  assert.equal(importText('curators.csv', DIRECTORY, () => assert.fail('no question'), plan.mapping), 3);
  const added = state.playlists.slice(17);
  assert.deepEqual(added.map((p) => [p.name, p.curator, p.genres, p.followers, p.url, p.cost, p.platform, p.note, p.source]), [
    ['Late Night Drill', 'Ann', ['Drill', 'Trap'], 12345, 'https://open.spotify.com/playlist/late', 4.5, 'SubmitHub',
      'says "hi"; likes 808s', 'scout-import'],
    // Markup and formulas stay the text they are; the export guards the formula.
    ['<b>Bold</b> & co', '=cmd|calc', [], 1200, 'https://bold.example/submit', 0, 'Other', '', 'scout-import'],
    ['نغمات الليل', 'سارة', ['Hip-Hop'], null, '', null, 'Other', '', 'scout-import'],
  ]);
  assert.equal(state.entries.length, 0, 'a list of playlists shortlists none');
  assert.ok(toCSV(playlistRows()).includes(`${csvField('<b>Bold</b> & co')},"'=cmd|calc"`));
  // The choice is kept for the next file with these columns, however spelt.
  assert.deepEqual(state.importMappings, [{
    columns: 'playlistname,curatorname,genres,followers,submissionurl,fee,platform,notes',
    fields: { name: 0, curator: 1, url: 4, followers: 3, genres: 2, platform: 6, cost: 5, notes: 7 },
  }]);
  // Again: every row merges into the playlist it made, and the choice is not repeated.
  const count = state.playlists.length;
  const chosen = { ...plan.mapping, notes: null, curator: 7 };
  const again = mappingPlan('again.csv', DIRECTORY.replace('Playlist Name', 'playlist_name'), state);
  assert.equal(again.remembered, true);
  assert.equal(importText('again.csv', DIRECTORY, () => true, chosen), 3);
  assert.equal(state.playlists.length, count, 'matched by their links, or by name and curator');
  assert.equal(state.importMappings.length, 1);
  assert.deepEqual(mappingPlan('again.csv', DIRECTORY, state).mapping, { ...chosen });
});

test('a mapped import keeps the limits and, failing, leaves the state as it was', () => {
  const rows = (count) => ['Titel;Kurator', ...Array.from({ length: count }, (_, i) => `Liste ${i};K`)].join('\n');
  const mapping = { name: 0, curator: 1, url: null, followers: null, genres: null, platform: null, cost: null, notes: null };
  const cases = [
    ['7,001 rows', rows(7001), mapping, 'Too many playlist rows (limit: 7,000)'],
    ['the 6,984th new playlist', rows(6984), mapping, 'Playlist limit reached (7,000)'],
    ['a name column of blanks', 'Titel;Kurator\n;A\n ;B', mapping,
      'No usable playlist rows found. Every row needs a playlist name in the column “Titel”.'],
    ['no name column chosen', 'Titel;Kurator\nA;B', { ...mapping, name: null },
      'No usable playlist rows found. Trackwell needs at least a playlist name column; the file\'s columns are: “Titel”, “Kurator”.'],
    ['a name column the file does not have', 'Titel;Kurator\nA;B', { ...mapping, name: 5 },
      'No usable playlist rows found. Trackwell needs at least a playlist name column; the file\'s columns are: “Titel”, “Kurator”.'],
  ];
  for (const [what, text, chosen, message] of cases) {
    const live = fresh();
    const before = structuredClone(state);
    assert.throws(() => importText('liste.csv', text, () => true, chosen), { message }, what);
    assert.equal(state, live, what);
    assert.deepEqual(state, before, what);
  }
  // 6,983 new rows fill the database to exactly 7,000; the texts are cut.
  fresh();
  assert.equal(importText('liste.csv', rows(6983), () => true, mapping), 6983);
  assert.equal(state.playlists.length, 7000);
  fresh();
  importText('long.csv', `Titel;Kurator;Notizen;Plattform\n${'n'.repeat(300)};${'c'.repeat(300)};${'x'.repeat(5000)};${'p'.repeat(200)}`, () => true,
    { ...mapping, notes: 2, platform: 3 });
  const long = state.playlists.at(-1);
  assert.deepEqual([long.name.length, long.curator.length, long.note.length, long.platform.length], [220, 220, 4000, 100]);
});

test('a file without a mapping: each failure says what Trackwell expected', () => {
  const cases = [
    ['a directory\'s columns', 'directory.csv', 'Playlist Name,Curator Name,Genres\nA,B,C',
      'No usable playlist rows found. Trackwell needs at least a playlist name column; the file\'s columns are: ' +
      '“Playlist Name”, “Curator Name”, “Genres”.'],
    ['semicolons, blank and repeated names', 'x.csv', 'Titel;;Titel\nA;B;C',
      'No usable playlist rows found. Trackwell needs at least a playlist name column; the file\'s columns are: ' +
      '“Titel (column 1)”, “Column 2”, “Titel (column 3)”.'],
    ['many columns', 'x.csv', Array.from({ length: 25 }, (_, i) => `c${i}`).join('\t') + '\nA',
      'No usable playlist rows found. Trackwell needs at least a playlist name column; the file\'s columns are: ' +
      Array.from({ length: 20 }, (_, i) => `“c${i}”`).join(', ') + ', ….'],
    ['an empty file', 'x.csv', '', 'No usable playlist rows found. The file is empty; Trackwell needs a header row with at least a ' +
      'playlist name column, then one row per playlist.'],
    ['a first row without names', 'x.csv', ';\nA;B', 'No usable playlist rows found. Its first row names no columns; Trackwell needs ' +
      'a header row with at least a playlist name column, then one row per playlist.'],
  ];
  for (const [what, name, text, message] of cases) {
    fresh();
    assert.throws(() => importText(name, text, () => true), { message }, what);
  }
  // The known columns also come in semicolon or tab separated, without asking.
  for (const text of ['name;curator;genre\nA;Ann;Trap', 'sep=;\nname;curator;genre\nA;Ann;Trap', 'name\tcurator\tgenre\nA\tAnn\tTrap']) {
    fresh();
    assert.equal(mappingPlan('list.csv', text, state), null, text);
    assert.equal(importText('list.tsv', text, () => true), 1, text);
    assert.deepEqual(state.playlists.at(-1).genres, ['Trap'], text);
  }
});

test('the mapping step is asked only of playlist lists whose columns Trackwell does not know', () => {
  fresh();
  const wide = 'Playlist\n' + 'x\n'.repeat(7001);
  const cases = [
    ['the known columns', 'list.csv', 'name,curator\nA,B'],
    ['a JSON file', 'rows.json', 'Playlist\nA'],
    ['a web page named .csv', 'page.csv', '<!doctype html><html>Playlist\nA'],
    ['a header alone', 'list.csv', 'Playlist;Curator\n'],
    ['more rows than the limit', 'list.csv', wide],
  ];
  for (const [what, name, text] of cases) assert.equal(mappingPlan(name, text, state), null, what);
  assert.notEqual(mappingPlan('list.TSV', 'Playlist\tCurator\nA\tB', state), null);
  assert.equal(mappingPlan('list.csv', 'Playlist\n' + 'x\n'.repeat(7000), state).table.rows.length, 7000);
});

test('the template holds the columns read without asking, and comes back in as it is', () => {
  assert.equal(MAPPING_TEMPLATE_FILE, 'trackwell_playlists_template.csv');
  assert.equal(mappingTemplate(), '"name","curator","genre","country","followers","approval","cost","streams","trust","url","risk",' +
    '"notes","status","sent","actualStreams"');
  const header = Object.keys(parseCSV(mappingTemplate() + '\r\n"x"')[0]);
  assert.equal(mappingPlan('template.csv', mappingTemplate() + '\r\n"x"', fresh()), null);
  // Every column of the template is one the import reads.
  fresh();
  const row = ['Filled', 'Ann', 'Trap', 'DE', '10', '20', '3', '500', '80', 'https://t.example/', 'yes', 'n', 'Submitted', '2026-01-02', '7'];
  assert.equal(importText('template.csv', toCSV([header, row]), () => true), 1);
  const made = state.playlists.at(-1);
  assert.deepEqual([made.name, made.curator, made.genres, made.country, made.followers, made.rate, made.cost, made.scenarioStreams,
    made.researchConfidence, made.url, made.redFlag, made.note], ['Filled', 'Ann', ['Trap'], 'DE', 10, 20, 3, 500, 80, 'https://t.example/', true, 'n']);
  assert.deepEqual([state.entries[0].status, state.entries[0].sent, state.entries[0].streams], ['submitted', '2026-01-02', 7]);
});

// A curator directory as the artist met it: contact, acceptance rate and
// country columns, a fee in euros, figures no reader can be sure of.
const CURATORS = 'Playlist;Curator;Contact E-mail;Acceptance Rate;Country;Fee (€);Followers;Website;Instagram\r\n' +
  'Velvet Hours;Nora Käfer;nora@velvet.example;34%;Germany;5;1,2 Mio;velvet.example;@velvethours\r\n' +
  'Slow Jams Daily;Theo;not an address;;UK;3,50;5K+;;\r\n' +
  'Neo Soul Nights;Ama;ama@nights.example;12,5;Ghana;;~8000;;\r\n';

test('a directory\'s contact, rate and country columns have targets; a fee keeps its currency; unreadable figures are named', () => {
  storeReplace(starter());
  const plan = mappingPlan('curators.csv', CURATORS, state);
  assert.deepEqual(plan.mapping, {
    ...NO_COLUMNS, name: 0, curator: 1, email: 2, rate: 3, country: 4, cost: 5, followers: 6, website: 7, socials: 8,
  });
  const report = importReport();
  assert.equal(importText('curators.csv', CURATORS, () => assert.fail('no question'), plan.mapping, undefined, report), 3);
  const added = state.playlists.slice(17);
  assert.deepEqual(added.map((p) => [p.name, p.email, p.rate, p.rateType, p.country, p.cost, p.feeCurrency, p.followers, p.website, p.socials]), [
    ['Velvet Hours', 'nora@velvet.example', 34, 'approval', 'Germany', 5, 'EUR', null, 'https://velvet.example/', '@velvethours'],
    ['Slow Jams Daily', undefined, null, 'unknown', 'UK', 3.5, 'EUR', null, undefined, undefined],
    ['Neo Soul Nights', 'ama@nights.example', 12.5, 'approval', 'Ghana', null, undefined, null, undefined, undefined],
  ]);
  assert.equal(importReportText(report), 'Imported 3 rows: 3 new. 3 follower counts could not be read and were left empty: ' +
    "row 2 '1,2 Mio', row 3 '5K+', row 4 '~8000'.");

  // The same file again: nothing new, nothing changed, and it says so.
  const again = importReport();
  importText('curators.csv', CURATORS, () => true, plan.mapping, undefined, again);
  assert.equal(state.playlists.length, 20);
  assert.match(importReportText(again), /^Imported 3 rows: 3 already known and unchanged\./);

  // A row that fills a gap of a known playlist is merged, and says what it filled.
  const more = importReport();
  importText('curators.csv', 'Playlist;Curator;Followers;Website\r\nNeo Soul Nights;Ama;8000;nights.example\r\n', () => true,
    { ...NO_COLUMNS, name: 0, curator: 1, followers: 2, website: 3 }, undefined, more);
  assert.equal(importReportText(more), 'Imported 1 row: 1 merged into playlists you had (followers, website filled).');
  assert.deepEqual([state.playlists[19].followers, state.playlists[19].website], [8000, 'https://nights.example/']);
  // What it brought goes out in the playlists CSV and comes back in.
  const header = playlistRows()[0];
  assert.deepEqual(['email', 'website', 'socials', 'currency'].map((name) => header.includes(name)), [true, true, true, true]);
  assert.equal(playlistRows()[18][header.indexOf('currency')], 'EUR');
  assert.deepEqual(sanitizeState(structuredClone(state)), state, 'the new fields load as they are');
});
