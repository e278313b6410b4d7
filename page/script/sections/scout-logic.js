import { genreNames, genreText, namesGenre, searchForm } from "../model/model-genres.js";
import { playlistHealth } from "../model/model-health.js";
import { song } from "../model/model-lookups.js";
import { RATE_TYPES, isArchived } from "../model/model-state.js";
import { typedNumber } from "../model/model-money.js";
import { finite, limited, n, onlyStatus, safeUrl, textOf } from "../model/model-values.js";
import { state } from "../model/store.js";
import { warningLineText } from "../display/display-health.js";
import { feeText, fmt } from "../display/display.js";
import { answerRates } from "./curator-logic.js";

// ---- Scout logic: filters, sorting, the fit score and the what-if return ----
// Unknown numbers are never estimated: each rule below says how an
// unknown value counts.

// The filter controls with their start values; "Reset filters" puts
// these back.
export const SCOUT_START = {
  q: "", g: "", minRate: "", maxCost: "", sortScout: "fit",
  onlyFeatured: false, onlySaved: false, approvalOnly: false, avoidFlagged: true, avoidWarnings: false,
  minFollowers: "", minStreams: "", minROI: "", minTrust: "", countryFilter: "",
};
const SCOUT_SORTS = ["fit", "rate", "followers", "cost", "confidence", "answers"];
// Sorting highest first, an unknown value counts as this, so it comes last.
const SCOUT_UNKNOWN_LOW = -1000000;
const SCOUT_FLAG_PENALTY = 25;
const SCOUT_EMPTY_TEXT = "See curator’s review page for playlist requirements.";

// A limit typed as the artist writes numbers; one that is no number
// sets no limit.
function typedLimit(value) {
  const number = typedNumber(value);
  return Number.isNaN(number) ? null : number;
}

// What the controls hold, read as the filters use it: texts trimmed and
// lower-cased, numbers through n(), so an empty field sets no limit.
export function scoutCriteria(raw) {
  const lower = (value) => textOf(value).trim().toLowerCase();
  return {
    q: searchForm(raw.q),
    g: genreText(raw.g),
    country: lower(raw.countryFilter),
    minRate: typedLimit(raw.minRate),
    maxCost: typedLimit(raw.maxCost),
    minFollowers: n(raw.minFollowers),
    minStreams: n(raw.minStreams),
    minROI: n(raw.minROI),
    minTrust: n(raw.minTrust),
    onlyFeatured: raw.onlyFeatured === true,
    onlySaved: raw.onlySaved === true,
    approvalOnly: raw.approvalOnly === true,
    avoidFlagged: raw.avoidFlagged === true,
    avoidWarnings: raw.avoidWarnings === true,
    sort: SCOUT_SORTS.includes(raw.sortScout) ? raw.sortScout : "fit",
  };
}

function genreList(record) {
  return Array.isArray(record.genres) ? record.genres.join(" ") : "";
}

// The genre tags and the focus, as the genre filter and genreMatch read
// them: each a named genre of its own (genreText), so "Hip-Hop" and
// "hip hop" read alike and no phrase runs from one tag into the next.
function playlistTags(record) {
  const tags = Array.isArray(record.genres) ? record.genres.map(genreText) : [];
  tags.push(genreText(record.focus));
  return tags.join(" | ");
}

// A song genre named whole in a playlist's tags counts as much as the
// best the words and bonuses can give: "R&B" and "Hip-hop" are genres
// like "Trap", however short.
const GENRE_NAME_POINTS = 3;

// What a song genre asks of a playlist's tags; worked out once per
// rendering rather than once per playlist.
function genreRule(genre) {
  const s = genreText(genre);
  return {
    genre: textOf(genre),
    names: genreNames(genre),
    words: s.split(/[\s|]+/).filter((word) => word.length > 3),
    melodic: s.includes("melodic"),
    underground: s.includes("underground"),
    trap: s.includes("trap"),
    emo: s.includes("emo"),
  };
}

function genreFit(rule, tags) {
  const any = (...words) => words.some((word) => tags.includes(word));
  let v = rule.words.filter((word) => tags.includes(word)).length;
  if (rule.names.some((name) => namesGenre(tags, name))) v += GENRE_NAME_POINTS;
  if (rule.melodic && any("melodic", "emo", "cloud", "rnb")) v += 2;
  if (rule.underground && any("underground", "trap", "cloud")) v += 2;
  if (rule.trap && any("trap")) v += 2;
  if (rule.emo && any("emo", "sad", "heartbreak")) v += 2;
  return Math.min(1, v / 3);
}

// The lower-cased texts the search and the genre rules read, kept per
// record while it holds the same values: every key typed in the search
// field reads them for every playlist.
const SCOUT_TEXTS = new WeakMap();

function scoutTexts(record) {
  const genres = genreList(record);
  const known = SCOUT_TEXTS.get(record);
  if (known && known.genres === genres && known.name === record.name && known.curator === record.curator &&
      known.focus === record.focus && known.note === record.note && known.country === record.country) return known;
  const texts = {
    genres, name: record.name, curator: record.curator, focus: record.focus, note: record.note, country: record.country,
    searched: [record.name, record.curator, record.focus, record.note, genres, record.country].map(searchForm),
    tags: playlistTags(record),
    fitGenre: null,
    fit: 0,
  };
  SCOUT_TEXTS.set(record, texts);
  return texts;
}

// genreMatch for a rule, remembered with the texts.
function recordFit(record, rule) {
  const texts = scoutTexts(record);
  if (texts.fitGenre !== rule.genre) {
    texts.fit = genreFit(rule, texts.tags);
    texts.fitGenre = rule.genre;
  }
  return texts.fit;
}

function activeGenre() {
  const current = song();
  return current ? current.genre : "";
}

export function genreMatch(record) {
  return genreFit(genreRule(activeGenre()), playlistTags(record));
}

// The five parts of the fit score and the flag penalty, unrounded.
export function scoreParts(record, fit) {
  const followers = n(record.followers);
  const rate = n(record.rate);
  const cost = n(record.cost);
  const confidence = n(record.researchConfidence);
  return {
    fit: fit * 43,
    reach: followers === null ? 0 : Math.min(19, 4 * Math.log10(followers + 1)),
    rate: rate === null ? 0 : (rate / 100) * (record.rateType === "approval" ? 25 : 13),
    price: cost === null ? 3 : Math.max(0, 9 - cost / 2),
    confidence: confidence === null ? 0 : (confidence / 100) * 5,
    penalty: record.redFlag === true ? SCOUT_FLAG_PENALTY : 0,
  };
}

// Rounded before the clamp, so parts that add up to 100.6 give 100 and a
// flagged playlist never goes below 0.
function scoreOf(parts) {
  const sum = parts.fit + parts.reach + parts.rate + parts.price + parts.confidence - parts.penalty;
  return Math.min(100, Math.max(0, Math.round(sum)));
}

export function scoutScore(record) {
  return scoreOf(scoreParts(record, genreMatch(record)));
}

export function scenarioROI(record) {
  const streams = n(record.scenarioStreams);
  const cost = n(record.cost);
  if (streams === null || cost === null || cost <= 0) return null;
  return ((streams * (n(state.payout) ?? 0) - cost) / cost) * 100;
}

// The pill of a what-if return: "+" before every positive value, also
// one that rounds to 0; whole percent, halves away from zero; green
// from 0 up, gold below.
export function roiPill(value) {
  const rounded = Math.sign(value) * Math.round(Math.abs(value));
  const shown = rounded === 0 ? 0 : rounded;
  return { text: "Scenario ROI: " + (value > 0 ? "+" : "") + shown + "%", colour: value >= 0 ? "green" : "gold" };
}

// The active song's entries by playlist id, so a card or a filter finds
// its entry without a walk through every entry.
export function songEntries() {
  const found = new Map();
  for (const record of state.entries) {
    if (record.songId === state.activeSong && !found.has(record.playlistId)) found.set(record.playlistId, record);
  }
  return found;
}

function atLeast(value, limit) {
  const number = n(value);
  return number !== null && number >= limit;
}

// health: the workspace's playlistHealth, asked only while the warning
// filter is on.
function passesScout(record, c, own, health) {
  if (isArchived(record)) return false;
  if (c.approvalOnly && record.rateType !== "approval") return false;
  if (c.minFollowers !== null && !atLeast(record.followers, c.minFollowers)) return false;
  if (c.minStreams !== null && !atLeast(record.scenarioStreams, c.minStreams)) return false;
  if (c.minROI !== null) {
    const roi = scenarioROI(record);
    if (roi === null || roi < c.minROI) return false;
  }
  if (c.minTrust !== null && !atLeast(record.researchConfidence, c.minTrust)) return false;
  if (c.country && !textOf(record.country).toLowerCase().includes(c.country)) return false;
  if (c.onlyFeatured && record.featured !== true) return false;
  if (c.onlySaved && !own.has(record.id)) return false;
  if (c.avoidFlagged && record.redFlag === true) return false;
  if (c.avoidWarnings && health.signs(record).length) return false;
  if (c.q && !scoutTexts(record).searched.some((field) => field.includes(c.q))) return false;
  if (c.g && !scoutTexts(record).tags.includes(c.g)) return false;
  if (c.minRate !== null && !atLeast(record.rate, c.minRate)) return false;
  if (c.maxCost !== null) {
    const cost = n(record.cost);
    if (cost === null || cost > c.maxCost) return false;
  }
  return true;
}

// Sort keys, smaller first.
const SCOUT_SORT_KEYS = {
  fit: (result) => -result.score,
  rate: (result) => -(n(result.record.rate) ?? SCOUT_UNKNOWN_LOW),
  followers: (result) => -(n(result.record.followers) ?? SCOUT_UNKNOWN_LOW),
  confidence: (result) => -(n(result.record.researchConfidence) ?? SCOUT_UNKNOWN_LOW),
  cost: (result) => n(result.record.cost) ?? Infinity,
};

// "Answers me most": the curator's replies of the artist's pitches, over
// every release; a curator never pitched comes last.
function answersKey(rateOf) {
  return (result) => -(rateOf(result.record) ?? SCOUT_UNKNOWN_LOW);
}

// The playlists that pass every active filter, each with its score and
// the active song's entry, in database order.
function scoutFiltered(criteria, health = playlistHealth(state)) {
  const own = songEntries();
  const rule = genreRule(activeGenre());
  const passed = [];
  for (const record of state.playlists) {
    if (!passesScout(record, criteria, own, health)) continue;
    passed.push({ record, score: scoreOf(scoreParts(record, recordFit(record, rule))), entry: own.get(record.id) || null });
  }
  return passed;
}

// How many leads "Start here" and Pitch's quick tabs offer.
export const QUICK_LEADS = 4;

// The playlists offered first for the release on screen: those Scout
// scores highest among the ones whose tags fit its genre, archived ones
// never; equal scores keep the database order. One pass keeping the best
// few: the Overview draws this at every workspace size.
export function quickPitchLeads() {
  const rule = genreRule(activeGenre());
  const best = [];
  for (const record of state.playlists) {
    if (isArchived(record)) continue;
    const fit = recordFit(record, rule);
    if (fit <= 0) continue;
    const score = scoreOf(scoreParts(record, fit));
    if (best.length === QUICK_LEADS && score <= best[QUICK_LEADS - 1].score) continue;
    let at = best.length;
    while (at > 0 && best[at - 1].score < score) at -= 1;
    best.splice(at, 0, { record, score });
    if (best.length > QUICK_LEADS) best.pop();
  }
  return best.map((lead) => lead.record);
}

// What stands in place of the leads when no playlist fits the genre.
export function noQuickLeadsText() {
  return "No playlist in Scout fits “" + activeGenre() + "” yet: add playlists with that genre in Scout, or change the release's genre in Setup & Data.";
}

// In the chosen order; equal keys keep the database order (the sort is
// stable, and the input is in database order).
function scoutSorted(passed, sort) {
  const keyOf = sort === "answers" ? answersKey(answerRates(state)) : SCOUT_SORT_KEYS[sort];
  const keyed = passed.map((result) => ({ result, key: keyOf(result) }));
  // Compared without subtraction: two unknown fees are both Infinity.
  keyed.sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0));
  return keyed.map((item) => item.result);
}

export function scoutResults(criteria, health) {
  return scoutSorted(scoutFiltered(criteria, health), criteria.sort);
}

// Every criterion but the search text and the sort, as one line.
function scoutFilterKey(c) {
  return [c.g, c.country, c.minRate, c.maxCost, c.minFollowers, c.minStreams, c.minROI, c.minTrust, c.onlyFeatured,
    c.onlySaved, c.approvalOnly, c.avoidFlagged, c.avoidWarnings].join("\u0001");
}

const SCOUT_REMEMBERED = 24;

// scoutResults for one unchanged workspace, quicker while the artist
// types: results of recent filters are remembered (a backspace goes back
// to one), a longer search text only narrows what the shorter one found,
// and a new sort orders what is already filtered (each order is kept).
// The playlists' warning signs are worked out once each, as asked for.
// forget() must follow every change to the workspace.
export function scoutSearcher() {
  let filtered = new Map();
  let last = null;
  let health = null;
  const signsOf = () => (health = health || playlistHealth(state));
  function narrowed(criteria, key) {
    if (!last || last.key !== key || !criteria.q.includes(last.q)) return null;
    return last.passed.filter((result) => scoutTexts(result.record).searched.some((field) => field.includes(criteria.q)));
  }
  return {
    results(criteria) {
      const key = scoutFilterKey(criteria);
      const remembered = key + "\u0002" + criteria.q;
      let found = filtered.get(remembered);
      if (!found) {
        found = { passed: narrowed(criteria, key) || scoutFiltered(criteria, signsOf()), sorted: new Map() };
        if (filtered.size >= SCOUT_REMEMBERED) filtered.delete(filtered.keys().next().value);
        filtered.set(remembered, found);
      }
      last = { key, q: criteria.q, passed: found.passed };
      if (!found.sorted.has(criteria.sort)) found.sorted.set(criteria.sort, scoutSorted(found.passed, criteria.sort));
      return found.sorted.get(criteria.sort);
    },
    health: signsOf,
    forget() {
      filtered = new Map();
      last = null;
      health = null;
    },
  };
}

// First two characters, whole (an emoji or a surrogate pair stays one).
export function initialsOf(name) {
  return Array.from(textOf(name)).slice(0, 2).join("").toUpperCase();
}

function rateCaption(rateType) {
  if (rateType === "approval") return "Historical approval";
  if (rateType === "share") return "Share / support rate";
  return "Rate · type unknown";
}

// Everything a card shows, as texts, so the markup is built from one
// flat description and two cards with the same description look alike.
// signs: the playlist's warning signs.
export function scoutCardFacts(result, signs = []) {
  const { record, score, entry: own } = result;
  const rate = n(record.rate);
  const cost = n(record.cost);
  const streams = n(record.scenarioStreams);
  const roi = streams === null ? null : scenarioROI(record);
  return {
    id: record.id,
    initials: initialsOf(record.name),
    featured: record.featured === true,
    name: textOf(record.name),
    who: textOf(record.curator) || textOf(record.platform),
    by: (textOf(record.curator) || textOf(record.platform)) + " · " + textOf(record.platform),
    score: score + "/100 fit",
    platform: textOf(record.platform),
    share: record.rateType === "share",
    flagged: record.redFlag === true,
    status: own ? onlyStatus(own.status) : "",
    description: textOf(record.focus) || textOf(record.note) || SCOUT_EMPTY_TEXT,
    followers: fmt(record.followers),
    reachLabel: textOf(record.reachLabel) || "Audience estimate",
    rate: rate === null ? "—" : rate + "%",
    rateCaption: rateCaption(record.rateType),
    fee: cost === null ? "TBD" : feeText(record),
    forecast: streams === null ? "" : "Forecast: " + fmt(streams) + " streams (user estimate)",
    roi: roi === null ? null : roiPill(roi),
    warning: warningLineText(signs),
    shortlisted: Boolean(own),
  };
}

// One line that changes whenever anything a card shows changes.
export function scoutCardKey(facts) {
  return [
    facts.initials, facts.featured, facts.name, facts.by, facts.score, facts.platform, facts.share, facts.flagged,
    facts.status, facts.description, facts.followers, facts.reachLabel, facts.rate, facts.rateCaption, facts.fee,
    facts.forecast, facts.roi ? facts.roi.text + facts.roi.colour : "", facts.warning, facts.shortlisted,
  ].join("\u0001");
}

export function scoutCounterText(shown, total) {
  return shown + " of " + total + " playlists";
}

// ---- The playlist dialog's data ----

const PLAYLIST_PLATFORMS = ["Groover", "One Submit", "Direct", "Other"];

// The sixteen fields the dialog writes, from the form's values as texts
// (and the flag as a boolean). Texts beyond their usual length are left
// to the next load to cap.
export function playlistFromForm(form) {
  const note = textOf(form.note);
  // An empty field reads as unknown, and so does one that holds no
  // number; "4,50" is four and a half.
  const number = (value, min, max) => {
    const typed = typedNumber(value);
    return typed === null || Number.isNaN(typed) ? null : finite(typed, min, max);
  };
  return {
    name: limited(textOf(form.name).trim(), 220),
    curator: limited(form.curator, 220),
    platform: PLAYLIST_PLATFORMS.includes(form.platform) ? form.platform : "Other",
    followers: number(form.followers, 0, 1000000000),
    scenarioStreams: number(form.scenarioStreams, 0, 1000000000),
    rate: number(form.rate, 0, 100),
    researchConfidence: number(form.researchConfidence, 0, 100),
    cost: number(form.cost, 0, 1000000),
    rateType: RATE_TYPES.includes(form.rateType) ? form.rateType : "unknown",
    genres: textOf(form.genres).split(",").map((part) => part.trim()).filter(Boolean),
    url: safeUrl(form.url),
    spotify: safeUrl(form.spotify),
    country: textOf(form.country),
    note,
    focus: note,
    redFlag: form.redFlag === true,
  };
}

// The dialog's fields for a stored playlist: unknown numbers as empty
// fields, the genres joined.
export function playlistFormValues(record) {
  const number = (value) => (n(value) === null ? "" : String(n(value)));
  return {
    name: textOf(record.name), curator: textOf(record.curator), url: textOf(record.url),
    spotify: textOf(record.spotify), platform: textOf(record.platform), genres: Array.isArray(record.genres) ? record.genres.join(", ") : "",
    followers: number(record.followers), rate: number(record.rate), rateType: textOf(record.rateType),
    cost: number(record.cost), country: textOf(record.country), researchConfidence: number(record.researchConfidence),
    scenarioStreams: number(record.scenarioStreams), note: textOf(record.note), redFlag: record.redFlag === true,
    email: textOf(record.email), website: textOf(record.website), socials: textOf(record.socials),
  };
}

// What the playlist dialog offers to put a playlist away: "remove" one
// that was never pitched (its shortlist places go with it, Undo brings
// it back), "archive" one with pitches, whose history stays, and
// "restore" an archived one. The last playlist of the database stays.
export function playlistPutAway(workspace, id) {
  const record = workspace.playlists.find((item) => item.id === id);
  if (!record) return "";
  if (isArchived(record)) return "restore";
  const pitched = workspace.entries.some((own) => own.playlistId === id && own.status !== "saved");
  return pitched || workspace.playlists.length <= 1 ? "archive" : "remove";
}

export const PUT_AWAY_WORDS = { remove: "Remove playlist", archive: "Archive playlist", restore: "Restore playlist" };

// The genre filter's choices: the genres of the artist's own playlists,
// each once however it is spelt (its first spelling shown), in the
// artist's alphabetical order; archived playlists aside.
const GENRE_CHOICES_MAX = 120;

export function genreChoices(playlists) {
  const seen = new Map();
  for (const record of playlists) {
    if (isArchived(record) || !Array.isArray(record.genres)) continue;
    for (const genre of record.genres) {
      const text = textOf(genre).trim();
      const key = genreText(text);
      if (key && !seen.has(key)) seen.set(key, text);
    }
  }
  const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
  return [...seen.values()].sort(collator.compare).slice(0, GENRE_CHOICES_MAX);
}

// What Scout's filters keep in the workspace: only the controls that
// differ from their start, so a workspace never filtered stores nothing.
export function scoutFiltersToKeep(raw) {
  const kept = {};
  for (const [id, start] of Object.entries(SCOUT_START)) {
    if (raw[id] !== undefined && raw[id] !== start) kept[id] = raw[id];
  }
  return Object.keys(kept).length ? kept : undefined;
}

// The controls' values from what was kept: the start for anything else.
export function scoutFiltersFromKept(kept) {
  const raw = { ...SCOUT_START };
  if (!kept || typeof kept !== "object") return raw;
  for (const [id, start] of Object.entries(SCOUT_START)) {
    if (!Object.hasOwn(kept, id) || typeof kept[id] !== typeof start) continue;
    raw[id] = kept[id];
  }
  return raw;
}
