import { textOf } from "./model-values.js";

// ---- Genre names: one genre however it is written ----
// Scout's fit and filter and the song form's suggestions read genres the
// same way.

// The spellings of one genre, each to the one form the rules compare.
const GENRE_SPELLINGS = [
  [/\bhip[\s-]*hop\b/g, "hiphop"],
  [/\br(?:\s*&\s*|\s*['’]n['’]\s*|\s*n\s*|\s+and\s+)b\b/g, "rnb"],
  [/\bneo[\s-]*soul\b/g, "neosoul"],
];

// A lower-case text with each genre written its one way ("neo soul",
// "neo-soul" and "neosoul" all "neosoul"), and nothing else changed; the
// search box folds what it compares with it. Most texts name none of them.
const GENRE_SPELLING_HINT = /hip|neo|r\s*(?:&|['’]n|n\s*b|and)/;

export function oneGenreSpelling(lowerText) {
  if (!GENRE_SPELLING_HINT.test(lowerText)) return lowerText;
  let text = lowerText;
  for (const [spelling, form] of GENRE_SPELLINGS) text = text.replace(spelling, form);
  return text;
}

// A text as a search compares it: lower case, with no blanks, hyphens,
// dots or apostrophes, so "neo soul", "neo-soul" and "Neosoul" are one.
export function searchForm(value) {
  return textOf(value).toLowerCase().replace(/[\s\-‐-―_.'’]+/gu, "");
}

// Where one named genre ends and the next begins: "Trap / R&B", and the
// clauses of a focus text.
const GENRE_BREAK = /[\/,;.:!?()|]+/g;

// A genre text as the rules read it: lower-cased, each spelling in its
// one form, " | " between named genres (none empty), and every other run
// of characters that are not letters or digits one blank.
// "Hip-Hop, R&B" reads "hiphop | rnb".
export function genreText(value) {
  let text = textOf(value).toLowerCase();
  for (const [spelling, form] of GENRE_SPELLINGS) text = text.replace(spelling, form);
  text = text.replace(GENRE_BREAK, "|").replace(/[^\p{L}\p{N}|]+/gu, " ");
  return text.split("|").map((name) => name.trim()).filter(Boolean).join(" | ");
}

// The genres a text names, each whole: "Trap / R&B" names "trap" and "rnb".
export function genreNames(value) {
  const text = genreText(value);
  return text ? text.split(" | ") : [];
}

// Whether a genre name stands whole in a genre text, as a phrase of whole
// words inside one named genre: "trap" stands in "hard trap", not in
// "trapped", and "melodic rap" not in "melodic | rap".
export function namesGenre(text, name) {
  return (" " + text + " ").includes(" " + name + " ");
}
