import { titleOfRelease } from "../model/model-campaign.js";
import { oneGenreSpelling } from "../model/model-genres.js";
import { textOf } from "../model/model-values.js";
import { STATUS_PILLS, fmt } from "../display/display.js";
import { firstById, queueRows } from "./automation-logic.js";

// ---- Finder logic: one search over the whole workspace ----
// Songs, playlists, Tracker entries and the replies waiting for review,
// each with a name and secondary texts folded once per change of the
// workspace (finderIndex); each keystroke then only compares (finderSearch).

// The kinds in the order their groups are shown, with their headings.
const FINDER_KINDS = [["song", "Songs"], ["playlist", "Playlists"], ["entry", "Tracker"], ["reply", "Review queue"]];
// Shown of each kind at most; the group says how many matched in all.
const FINDER_SHOWN_PER_KIND = 6;
// Of notes and reply messages only the start is searched: that is what
// an artist remembers, and thousands of long notes would slow each key.
const FINDER_LONG_TEXT_CHARS = 300;

// How well a query meets a text, best first; 0 is no match.
const FINDER_TIERS = { exact: 4, prefix: 3, wordStart: 2, contains: 1 };
const FINDER_WORD_CHAR = /[\p{L}\p{N}]/u;
const FINDER_ASCII = /^[\x00-\x7f]*$/;

// Case, accents and compatibility forms fold away, so "cafe" finds
// "Café" and "ＣＡＦＥ"; the vowel points of Hebrew and Arabic fold the
// same way. Runs of white space count as one blank.
export function finderFold(value) {
  const text = textOf(value);
  // Most names are plain ASCII, which has nothing to decompose.
  const plain = FINDER_ASCII.test(text) ? text : text.normalize("NFKD").replace(/\p{M}+/gu, "");
  return oneGenreSpelling(plain.toLowerCase().replace(/\s+/g, " ").trim());
}

// The tier of a folded query in a folded text.
function finderTier(text, query) {
  let at = text.indexOf(query);
  if (at < 0) return 0;
  if (at === 0) return text.length === query.length ? FINDER_TIERS.exact : FINDER_TIERS.prefix;
  while (at > 0) {
    if (!FINDER_WORD_CHAR.test(text[at - 1])) return FINDER_TIERS.wordStart;
    at = text.indexOf(query, at + 1);
  }
  return FINDER_TIERS.contains;
}

// The better tier wins; within a tier the name (the first text) comes
// before the secondary texts.
function finderScore(texts, query) {
  let best = 0;
  for (let i = 0; i < texts.length; i += 1) {
    const tier = finderTier(texts[i], query);
    if (tier) best = Math.max(best, tier * 2 + (i === 0 ? 1 : 0));
  }
  return best;
}

// texts: the folded name, then the folded secondary texts.
function finderItem(kind, id, name, detail, texts, extra = {}) {
  return { kind, id, name, detail, texts, ...extra };
}

const finderLong = (text) => textOf(text).slice(0, FINDER_LONG_TEXT_CHARS);

// What an index keeps for the next one: by kind, each record's item with
// what it was made from. A record that reads as it did keeps its item,
// so after a change only the records it touched are folded again.
export function finderKept() {
  return { pass: 0, song: new Map(), playlist: new Map(), entry: new Map(), reply: new Map() };
}

// What the finder compares and shows, by kind. Entries of the active
// release come first, so they win ties; the others follow in stored order.
// `kept` (from finderKept) carries items from one index to the next.
export function finderIndex(workspace, kept = finderKept()) {
  const songs = firstById(workspace.songs);
  const playlists = firstById(workspace.playlists);
  // A name is folded once, however many entries and replies repeat it.
  const folded = new Map();
  const fold = (text) => {
    let known = folded.get(text);
    if (known === undefined) folded.set(text, (known = finderFold(text)));
    return known;
  };
  // The item of a record read from a to f; tens of thousands of records
  // pass here at each change, so what stays the same is not made again,
  // and the maps are kept rather than made anew.
  const pass = (kept.pass += 1);
  const seen = { song: 0, playlist: 0, entry: 0, reply: 0 };
  const itemOf = (kind, id, make, a, b, c, d, e = "", f = "") => {
    const known = kept[kind].get(id);
    if (known && known.a === a && known.b === b && known.c === c && known.d === d && known.e === e && known.f === f) {
      if (known.pass !== pass) seen[kind] += 1;
      known.pass = pass;
      return known.item;
    }
    if (!known || known.pass !== pass) seen[kind] += 1;
    const made = { a, b, c, d, e, f, pass, item: make() };
    kept[kind].set(id, made);
    return made.item;
  };
  const song = workspace.songs.map((record) => {
    const title = titleOfRelease(record);
    const genre = textOf(record.genre);
    const released = textOf(record.releaseDate);
    return itemOf("song", record.id, () =>
      finderItem("song", record.id, title, [genre, released].filter(Boolean).join(" · "), [fold(title), fold(genre)]), title, genre, released, "");
  });
  const playlist = workspace.playlists.map((record) => {
    const name = textOf(record.name);
    const curator = textOf(record.curator);
    const platform = textOf(record.platform);
    const genres = Array.isArray(record.genres) ? record.genres.join(" ") : "";
    return itemOf("playlist", record.id, () =>
      finderItem("playlist", record.id, name, [curator || "Independent curator", platform].filter(Boolean).join(" · "),
        [fold(name), fold(curator), finderFold(genres)]), name, curator, platform, genres);
  });
  const entry = [];
  const later = [];
  for (const record of workspace.entries) {
    const where = playlists.get(record.playlistId);
    const release = songs.get(record.songId);
    if (!where || !release) continue;
    const name = textOf(where.name);
    const title = titleOfRelease(release);
    const status = (STATUS_PILLS[record.status] || STATUS_PILLS.saved)[1];
    const notes = textOf(record.notes);
    const item = itemOf("entry", record.id, () =>
      finderItem("entry", record.id, name, status + " · " + title, [fold(name), fold(title), finderFold(finderLong(notes))],
        { playlistId: where.id, songId: release.id }), where.id, release.id, name, title, status, notes);
    (record.songId === workspace.activeSong ? entry : later).push(item);
  }
  const reply = queueRows(workspace).map((row) => {
    const where = textOf(row.where);
    const source = textOf(row.source);
    const detail = [row.source, row.preview].filter(Boolean).join(" · ");
    const message = textOf(row.message);
    return itemOf("reply", row.key, () =>
      finderItem("reply", row.key, where || source, detail, [fold(where), fold(source), finderFold(finderLong(message))]), where, source, detail, message);
  });
  // Records gone since the last index leave what was kept of them.
  for (const kind of Object.keys(seen)) {
    const items = kept[kind];
    if (items.size === seen[kind]) continue;
    for (const [id, known] of items) if (known.pass !== pass) items.delete(id);
  }
  return { song, playlist, entry: entry.concat(later), reply };
}

// The groups that match a query, in the order of FINDER_KINDS: each with
// its kind, heading, number of matches and at most `shown` items, best
// first, ties in the index's order.
export function finderSearch(index, query, shown = FINDER_SHOWN_PER_KIND) {
  return finderSearcher(index)(query, shown);
}

// finderSearch over one index, remembering what the last query matched:
// a query that holds the last one can only match among those records,
// and typing mostly adds to the query.
export function finderSearcher(index) {
  let last = null;
  return function search(query, shown = FINDER_SHOWN_PER_KIND) {
    const folded = finderFold(query);
    if (!folded) return [];
    const pool = last && folded.includes(last.folded) ? last.matched : index;
    const matched = {};
    const groups = [];
    for (const [kind, label] of FINDER_KINDS) {
      const best = [];
      const all = (matched[kind] = []);
      for (const item of pool[kind]) {
        const score = finderScore(item.texts, folded);
        if (!score) continue;
        all.push(item);
        if (best.length === shown && score <= best[best.length - 1].score) continue;
        let at = best.length;
        while (at > 0 && best[at - 1].score < score) at -= 1;
        best.splice(at, 0, { score, item });
        if (best.length > shown) best.pop();
      }
      if (all.length) groups.push({ kind, label, total: all.length, items: best.map((found) => found.item) });
    }
    last = { folded, matched };
    return groups;
  };
}

// The line under the field.
export function finderCountText(groups, query) {
  if (!finderFold(query)) return "Type a name, curator, genre, note or reply.";
  const total = groups.reduce((sum, group) => sum + group.total, 0);
  if (!total) return "Nothing matches “" + textOf(query).trim() + "”.";
  return total === 1 ? "1 match" : fmt(total) + " matches";
}
