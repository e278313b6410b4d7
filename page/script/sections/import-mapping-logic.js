import { genreText } from "../model/model-genres.js";
import { MAPPING_FIELDS, MAPPING_MEMORY_MAX, MAPPING_SIGNATURE_MAX, mappingCleanFields, mappingEmpty, mappingStoredFields } from "../model/model-mappings.js";
import { currencyNamed, currencyOf } from "../model/model-money.js";
import { MAX_PLAYLISTS, sanitizeState, setField, validData } from "../model/model-state.js";
import { finite, isRecord, limited, n, safeUrl, textOf } from "../model/model-values.js";
import { state, storeReplace } from "../model/store.js";
import { TABLE_FILE, absent, copyDocument, csvBlankRow, csvHeader, csvRows, fileKindRefusal, importDesk, importReport, importScout, parseCSV, toCSV } from "./settings-logic.js";

// ---- Playlist lists with columns of their own ----
// A curator directory or a spreadsheet names its columns its own way and
// may separate them with semicolons or tabs. Before such a file comes in
// the artist says which column fills which field, starting from a guess
// made from the header names; the choice is kept in the workspace for
// the next file with the same columns.

// A header name as the guess compares it: letters and digits only,
// lower-cased, accents off.
export function mappingKey(value) {
  return textOf(value).normalize("NFKD").replace(/\p{M}/gu, "").toLowerCase().replace(/ß/g, "ss")
    .replace(/[^\p{L}\p{N}]/gu, "");
}

const MAPPING_WORDS = MAPPING_FIELDS.map(({ words }) => words.map(mappingKey));

// Ranks of a header beside each field's words: an equal spelling first,
// then one that ends in a word ("Spotify Followers"), then one that
// begins with it ("Followers (total)"); the ranks decide which column a
// field takes when several could fill it.
const MAPPING_ENDS_RANK = 100;
const MAPPING_BEGINS_RANK = 200;

function mappingRank(key, words) {
  const equal = words.indexOf(key);
  if (equal !== -1) return equal;
  const ends = words.findIndex((word) => word.length >= 3 && key.endsWith(word));
  if (ends !== -1) return MAPPING_ENDS_RANK + ends;
  const begins = words.findIndex((word) => word.length >= 4 && key.startsWith(word));
  return begins === -1 ? null : MAPPING_BEGINS_RANK + begins;
}

// Which column (by position) fills each field, guessed from the header:
// the best-ranked pair first, each field and each column taken once, so
// of two columns with one name only the first is used.
export function mappingGuessColumns(header) {
  const pairs = [];
  header.forEach((name, column) => {
    const key = mappingKey(name);
    if (!key) return;
    MAPPING_WORDS.forEach((words, f) => {
      const rank = mappingRank(key, words);
      if (rank !== null) pairs.push({ rank, f, column });
    });
  });
  pairs.sort((a, b) => a.rank - b.rank || a.f - b.f || a.column - b.column);
  const mapping = mappingEmpty();
  const used = new Set();
  for (const { f, column } of pairs) {
    const { field } = MAPPING_FIELDS[f];
    if (mapping[field] !== null || used.has(column)) continue;
    mapping[field] = column;
    used.add(column);
  }
  return mapping;
}

// Each column fills one field at most: a field that takes a column an
// earlier field has is named here with that field. The artist's choice
// is not changed behind their back (arrowing through a list would take
// columns from every field on the way); it is refused until it is fixed.
export function mappingClashes(mapping) {
  const owners = new Map();
  const clashes = new Map();
  for (const { field } of MAPPING_FIELDS) {
    const column = mapping[field];
    if (column === null || column === undefined) continue;
    if (owners.has(column)) clashes.set(field, owners.get(column));
    else owners.set(column, field);
  }
  return clashes;
}

export function mappingLabel(field) {
  return MAPPING_FIELDS.find((item) => item.field === field).label;
}

// ---- Reading the file ----
// Spreadsheets in some languages write the separator as a first line.
const MAPPING_SEPARATOR_LINE = /^\uFEFF?sep=([,;\t])\r?\n/i;
// The header line is looked for this far at most.
const MAPPING_HEADER_SCAN = 65536;

// The header line: up to the first line break outside quotes.
function mappingHeaderLine(text) {
  let quoted = false;
  const end = Math.min(text.length, MAPPING_HEADER_SCAN);
  for (let i = 0; i < end; i += 1) {
    if (text[i] === '"') quoted = !quoted;
    else if (!quoted && text[i] === "\n") return text.slice(0, i);
  }
  return text.slice(0, end);
}

// The separator the header line uses most, counted outside quotes; a tie
// goes to the rarer one in header names (tab, then semicolon), and a
// header of one column reads as comma separated.
export function mappingSeparator(text) {
  const counts = { ",": 0, ";": 0, "\t": 0 };
  let quoted = false;
  for (const character of mappingHeaderLine(textOf(text))) {
    if (character === '"') quoted = !quoted;
    else if (!quoted && Object.hasOwn(counts, character)) counts[character] += 1;
  }
  let best = "\t";
  for (const separator of [";", ","]) if (counts[separator] > counts[best]) best = separator;
  return counts[best] > 0 ? best : ",";
}

// The separator and the text from the header row on.
function mappingSource(text) {
  const line = MAPPING_SEPARATOR_LINE.exec(text);
  if (line) return { separator: line[1], body: text.slice(line[0].length) };
  return { separator: mappingSeparator(text), body: text };
}

// The file as a table: its separator, its header names and the rows
// under it that hold something, each a list of fields.
export function mappingTable(text) {
  const { separator, body } = mappingSource(textOf(text));
  const rows = csvRows(body, separator);
  const header = rows.length ? csvHeader(rows[0]) : [];
  return { separator, body, header, rows: rows.slice(1).filter((fields) => !csvBlankRow(fields)) };
}

// What the mapping step shows for each column: its name, "Column 3" for
// a blank one, and the position after a name that comes twice.
function mappingColumnLabels(header) {
  return header.map((name, i) => {
    const label = name || `Column ${i + 1}`;
    return name && header.indexOf(name) !== header.lastIndexOf(name) ? `${label} (column ${i + 1})` : label;
  });
}

// ---- Turning the matched columns into playlists ----
const MAPPING_FREE = new Set(["free", "gratis", "kostenlos", "gratuit", "gratuito"]);
const MAPPING_SCALE = { k: 1e3, m: 1e6 };

// A figure as spreadsheets and directories write it: "12,345", "12.345",
// "12 345", "1.2K", "$5", "4,50 €". A group of three digits after a
// separator is a thousands group; a separator before one or two digits
// (or a different last one) is the decimal point. Null when not a number.
export function mappingNumber(value) {
  let text = textOf(value).toLowerCase().replace(/[\s\u00a0\u202f'’$€£]|usd|eur|gbp/g, "");
  let scale = 1;
  const suffix = /^(.*\d)([km])$/.exec(text);
  if (suffix) {
    text = suffix[1];
    scale = MAPPING_SCALE[suffix[2]];
  }
  if (/^\d{1,3}([.,])\d{3}(\1\d{3})*$/.test(text) && scale === 1) text = text.replace(/[.,]/g, "");
  else if (/^\d{1,3}(,\d{3})+\.\d+$/.test(text)) text = text.replace(/,/g, "");
  else if (/^\d{1,3}(\.\d{3})+,\d+$/.test(text)) text = text.replace(/\./g, "").replace(",", ".");
  else if (/^\d+,\d+$/.test(text)) text = text.replace(",", ".");
  const number = n(text);
  // 2.3 × 1,000 is 2,299.9999… in floating point: a scaled figure is a count.
  if (number === null) return null;
  return scale === 1 ? number : Math.round(number * scale);
}

export function mappingFee(value) {
  return MAPPING_FREE.has(textOf(value).trim().toLowerCase()) ? 0 : mappingNumber(value);
}

// A genre cell holds one or several genres: "Hip-Hop, Trap / R&B".
const MAPPING_GENRE_BREAK = /[,;\/|·]+/;

export function mappingGenres(value) {
  const seen = new Set();
  const tags = [];
  for (const part of textOf(value).split(MAPPING_GENRE_BREAK)) {
    const tag = limited(part.trim(), 90);
    const key = genreText(tag);
    if (!key || seen.has(key)) continue;
    seen.add(key);
    tags.push(tag);
  }
  return tags.slice(0, 30);
}

// A link written without its scheme ("open.spotify.com/playlist/…") is
// read as the https address it names.
const MAPPING_BARE_HOST = /^(www\.)?[\p{L}\p{N}-]+(\.[\p{L}\p{N}-]+)+(\/|$)/u;

export function mappingAddress(value) {
  const text = textOf(value).trim();
  return safeUrl(!/^[a-z][a-z0-9+.-]*:/i.test(text) && MAPPING_BARE_HOST.test(text) ? "https://" + text : text);
}

// The rows the import reads, one object a row, the matched fields named
// as the fields; a field without a column reads empty.
// The texts stay as written, so a figure that cannot be read is named
// in the result; the fee column's name may say its currency.
function mappingRows(table, mapping) {
  const pick = (fields, field) => (mapping[field] === null || mapping[field] === undefined ? "" : fields[mapping[field]] ?? "");
  const feeColumn = mapping.cost === null || mapping.cost === undefined ? "" : table.header[mapping.cost];
  return table.rows.map((fields) => {
    const row = { feeColumn };
    for (const { field } of MAPPING_FIELDS) row[field] = pick(fields, field);
    // A site written without its scheme is the https address it names.
    row.website = mappingAddress(row.website);
    // A number, so the figure joins the playlist's history as the
    // import records it; the text, for the result to name.
    row.followersText = row.followers;
    row.followers = mappingNumber(row.followers);
    return row;
  });
}

// The number fields of a matched row, as the import's result names them.
const MAPPING_NUMBERS = [
  ["followersText", "followers", "follower count", "follower counts"],
  ["rate", "rate", "acceptance rate", "acceptance rates"],
  ["cost", "cost", "fee", "fees"],
];

// The playlist data of one matched row, whose name is already taken;
// the cuts are the workspace's own.
function mappingPlaylist(item, name) {
  const rate = mappingNumber(textOf(item.rate).replace(/%\s*$/u, ""));
  return {
    name,
    curator: limited(item.curator, 220).trim(),
    platform: limited(item.platform, 100).trim() || "Other",
    followers: finite(item.followers),
    rate: finite(rate, 0, 100),
    rateType: rate === null ? "unknown" : "approval",
    cost: finite(mappingFee(item.cost), 0, 1000000),
    genres: mappingGenres(item.genres),
    url: mappingAddress(item.url),
    country: limited(textOf(item.country).trim(), 100),
    note: limited(item.notes, 4000),
    source: "scout-import",
    feeCurrency: currencyNamed(item.cost, currencyOf(state)) || currencyNamed(item.feeColumn, currencyOf(state)),
  };
}

// The rows that would bring a playlist: those with a name.
export function mappingUsable(table, mapping) {
  if (mapping.name === null) return 0;
  return table.rows.filter((fields) => limited(fields[mapping.name], 220).trim() !== "").length;
}

// ---- What a failing file is told ----
const MAPPING_NO_ROWS = "No usable playlist rows found.";
const MAPPING_LISTED_COLUMNS = 20;

function mappingColumnList(header) {
  const names = mappingColumnLabels(header).slice(0, MAPPING_LISTED_COLUMNS).map((name) => `“${limited(name, 60)}”`);
  return names.join(", ") + (header.length > MAPPING_LISTED_COLUMNS ? ", …" : "");
}

// Says what the file lacks, and what Trackwell wanted instead.
function mappingEmptyText(table, mapping) {
  if (table.header.every((name) => name === "")) {
    const what = table.rows.length === 0 ? "The file is empty" : "Its first row names no columns";
    return `${MAPPING_NO_ROWS} ${what}; Trackwell needs a header row with at least a playlist name column, then one row per playlist.`;
  }
  const columns = mappingColumnList(table.header);
  if (table.rows.length === 0) {
    return `${MAPPING_NO_ROWS} The file has a header row but no rows under it; its columns are: ${columns}.`;
  }
  const column = mapping ? mapping.name : table.header.indexOf("name");
  if (column === null || column === -1) {
    return `${MAPPING_NO_ROWS} Trackwell needs at least a playlist name column; the file's columns are: ${columns}.`;
  }
  return `${MAPPING_NO_ROWS} Every row needs a playlist name in the column “${limited(mappingColumnLabels(table.header)[column], 60)}”.`;
}

// Files with these header names, however spelt, share one choice.
function mappingSignature(header) {
  return limited(header.map(mappingKey).join(","), MAPPING_SIGNATURE_MAX);
}

// Keeps the choice for files with this header, newest first.
export function mappingRemember(workspace, header, mapping) {
  const columns = mappingSignature(header);
  const others = (workspace.importMappings || []).filter((item) => item.columns !== columns);
  const list = [{ columns, fields: mappingStoredFields(mapping) }, ...others].slice(0, MAPPING_MEMORY_MAX);
  setField(workspace, "importMappings", list);
}

// The choice kept for this header, or the guess from its names.
export function mappingStart(header, memory) {
  const columns = mappingSignature(header);
  const kept = Array.isArray(memory) ? memory.find((item) => item.columns === columns) : undefined;
  const fields = kept ? mappingCleanFields(kept.fields, header.length) : null;
  return fields ? { mapping: fields, remembered: true } : { mapping: mappingGuessColumns(header), remembered: false };
}

// ---- The import ----
export const MAPPING_PREVIEW_ROWS = 5;

// What the mapping step needs for a file, or null when the file needs
// none: not a playlist list, one Trackwell refuses anyway, one with the
// columns it knows ("name"), one with no rows or more than the limit
// (the import then says why).
export function mappingPlan(name, text, workspace) {
  if (!TABLE_FILE.test(name) || fileKindRefusal(name, text)) return null;
  // The header alone tells the known columns, before a large file is read.
  const { separator, body } = mappingSource(textOf(text));
  if (csvHeader(csvRows(mappingHeaderLine(body), separator)[0] || []).includes("name")) return null;
  const table = mappingTable(text);
  if (table.rows.length === 0 || table.rows.length > MAX_PLAYLISTS) return null;
  return { table, labels: mappingColumnLabels(table.header), ...mappingStart(table.header, workspace.importMappings) };
}

// Brings a playlist list's rows into the state, by the columns Trackwell
// knows or, given a mapping, by the columns the artist matched; a
// matched import keeps its choice. Gives the count; throws when no row
// brought a playlist.
function mappingImport(text, mapping, report) {
  const { separator, body } = mappingSource(textOf(text));
  if (!mapping) {
    const added = importScout(parseCSV(body, separator), undefined, report);
    if (added === 0) throw new Error(mappingEmptyText(mappingTable(text), null));
    return added;
  }
  const table = mappingTable(text);
  const fields = mappingCleanFields(mapping, table.header.length);
  if (!fields) throw new Error(mappingEmptyText(table, null));
  const added = importScout(mappingRows(table, fields), mappingPlaylist, report, MAPPING_NUMBERS);
  if (added === 0) throw new Error(mappingEmptyText(table, fields));
  mappingRemember(state, table.header, fields);
  return added;
}

// ---- The template ----
export const MAPPING_TEMPLATE_FILE = "trackwell_playlists_template.csv";
// The names the import reads without asking, in the export's order.
const MAPPING_TEMPLATE_COLUMNS = ["name", "curator", "genre", "country", "followers", "approval", "cost", "streams", "trust",
  "url", "risk", "notes", "status", "sent", "actualStreams"];

export function mappingTemplate() {
  return toCSV([MAPPING_TEMPLATE_COLUMNS]);
}

// Imports a file's text into the live state, all or nothing: the work is
// done on a copy, and any failure puts the state from before back and
// throws. confirmRestore() is asked before a backup replaces everything;
// a refusal also puts the state back and gives null. mapping: which
// column fills which field, for a playlist list whose columns the artist
// matched. checkResult(state) may refuse what came out by throwing (a
// workspace too large to save). Otherwise gives the count for the toast.
// Saving is the caller's.
// report: an importReport that a playlist list's rows fill.
export function importText(name, text, confirmRestore, mapping = null, checkResult = () => {}, report = importReport()) {
  const before = state;
  try {
    const refusal = fileKindRefusal(name, text);
    if (refusal) throw new Error(refusal);
    storeReplace(copyDocument(state));
    let added;
    if (TABLE_FILE.test(name)) {
      added = mappingImport(text, mapping, report);
    } else {
      const parsed = JSON.parse(text);
      if (validData(parsed)) {
        if (!confirmRestore()) {
          storeReplace(before);
          return null;
        }
        storeReplace(sanitizeState(parsed));
        added = state.playlists.length;
      } else if (isRecord(parsed) && !absent(parsed.song) && !absent(parsed.entries)) {
        added = importDesk(parsed);
      } else if (Array.isArray(parsed)) {
        added = importScout(parsed, undefined, report);
      } else {
        throw new Error("Unknown JSON format. Expected a Trackwell backup or legacy Gigboard backup.");
      }
    }
    storeReplace(sanitizeState(state));
    checkResult(state);
    return added;
  } catch (error) {
    storeReplace(before);
    throw error;
  }
}
