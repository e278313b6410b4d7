import { ANONYMOUS_CURATOR, pitchLink } from "../model/model-campaign.js";
import { daysBetween, releaseText, spokenDate } from "../model/model-dates.js";
import { song } from "../model/model-lookups.js";
import { n, textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { feeText, fmt } from "../display/display.js";

// ---- Pitch logic: the template pitch and what the info card says ----

// Playlists whose curators get a sentence of their own; every other
// playlist is told about the song's genre.
const PITCH_LINES = {
  rizing: "I know your focus includes pop and indie, and wanted to ask if this has a place in your hip-hop or crossover selections.",
  heartbreak: "Its emotional, melodic energy seems suited to your playlist.",
  hiphopday: "I thought its atmosphere might suit your emo-hip-hop selections.",
  hiphopvox: "I thought its underground rap and trap influences might fit your coverage.",
};

// The outside page that checks a playlist for bought or bot streams.
export const BOT_CHECK_URL = "https://www.isitagoodplaylist.com/";

export function pitchGreeting(record) {
  const curator = textOf(record.curator);
  if (curator && curator !== ANONYMOUS_CURATOR) return "Hey " + curator + ",";
  return "Hey " + textOf(record.name) + " team,";
}

// A genre mid-sentence: one written in sentence case ("Melodic rap",
// "Hip-hop") reads in lower case, one with capitals of its own ("R&B",
// "Neo-Soul", "UK drill") keeps them.
export function genreInSentence(value) {
  const text = textOf(value).trim() || "hip-hop";
  return /^\p{Lu}[\p{Ll}\s\-\/]*$/u.test(text) ? text.charAt(0).toLowerCase() + text.slice(1) : text;
}

// A mood list as words: "dark, atmospheric" → "dark and atmospheric";
// three or more joined with commas and a last "and".
export function moodInSentence(value) {
  const parts = textOf(value).split(/[,;]+/).map((part) => part.trim()).filter(Boolean);
  if (parts.length <= 1) return parts[0] || "";
  return parts.slice(0, -1).join(", ") + " and " + parts[parts.length - 1];
}

// Paragraphs joined by one empty line; empty song details show as a
// bracketed placeholder, so a gap is plain to see before sending.
export function makePitch(record) {
  const current = song() || {};
  const name = textOf(state.artist).trim() || "[Artist name]";
  const track = textOf(current.title).trim() || "[Song title]";
  const link = pitchLink(current.url) || "[Spotify song URL]";
  const genre = genreInSentence(current.genre);
  const mood = moodInSentence(current.mood) || "independent energy";
  const reference = Object.hasOwn(PITCH_LINES, record.id) ? PITCH_LINES[record.id] :
    "I think its " + genre + " sound may fit your playlist.";
  const paragraphs = [
    pitchGreeting(record),
    "I'm " + name + ", an independent artist. I'm reaching out about my song “" + track + ".” It's " + genre +
      ": " + mood + ". " + reference,
  ];
  if (textOf(current.about) !== "") paragraphs.push("A little about the track: " + textOf(current.about).trim());
  paragraphs.push(
    "Listen: " + link,
    "If it feels like a genuine match for your audience, I'd appreciate your consideration. Thanks for listening!",
    "— " + name,
  );
  return paragraphs.join("\n\n");
}

// What the text area shows: the artist's own text once there is one
// (an emptied text included), else the template.
export function pitchText(record, own) {
  return own && own.customPitch !== null && own.customPitch !== undefined ? textOf(own.customPitch) : makePitch(record);
}

// Whether the pitch holds words the template would not give back.
export function holdsOwnPitch(record, own) {
  return own.customPitch !== null && own.customPitch !== undefined && textOf(own.customPitch) !== makePitch(record);
}

// The follow-up the text area shows: the artist's own once typed, else
// the one built from the song and the first pitch.
export function followUpText(record, own) {
  return typeof own.followUpPitch === "string" ? own.followUpPitch : makeFollowUp(record, own);
}

export function holdsOwnFollowUp(record, own) {
  return typeof own.followUpPitch === "string" && own.followUpPitch !== makeFollowUp(record, own);
}

function pitchRateCaption(rateType) {
  if (rateType === "share") return "Share / support";
  if (rateType === "approval") return "Approval rate";
  return "Published rate";
}

// The four facts of the info card, each a caption and a value; the
// status is left to the view, which shows it as a pill.
export function pitchFacts(record) {
  const rate = n(record.rate);
  const cost = n(record.cost);
  return [
    [textOf(record.reachLabel) || "Audience", fmt(record.followers)],
    [pitchRateCaption(record.rateType), rate === null ? "Unknown" : rate + "%"],
    ["Review fee", cost === null ? "At checkout" : feeText(record)],
  ];
}

export function pitchNoticeText(record) {
  return (textOf(record.note) || "Ask for independent playlist evaluation.") +
    (record.rateType === "share" ? " “Share” is not the same as a playlist placement." : "");
}

// Curators plan their lists ahead: a pitch sent less than this many days
// before release day, or after it, may come too late for them.
const RELEASE_LEAD_DAYS = 7;

// Pitch's word on timing for a release on a day; empty when the release
// has no date or is far enough off.
export function releaseTimingNotice(release, day) {
  const releaseDate = release ? release.releaseDate : "";
  const left = daysBetween(day, releaseDate);
  if (left === null || left >= RELEASE_LEAD_DAYS) return "";
  return releaseText(releaseDate, day) + (left >= 0
    ? " — curators plan ahead, so a pitch sent at least 7 days before release day has the best chance."
    : " — curators plan ahead and favour new releases, so say why this song fits their list now.");
}

// A short nudge built from the song and the first pitch: its greeting,
// the song, when it was sent and its link, signed as the first was.
export function makeFollowUp(record, own) {
  const current = state.songs.find((item) => item.id === own.songId) || song() || {};
  const firstPitch = own.customPitch !== null && own.customPitch !== undefined ? textOf(own.customPitch) : makePitch(record);
  const name = textOf(state.artist).trim() || "[Artist name]";
  const track = textOf(current.title).trim() || "[Song title]";
  const link = pitchLink(current.url) || "[Spotify song URL]";
  const lastLine = firstPitch.trim().split("\n").pop().trim();
  const sent = spokenDate(own.sent, today());
  return [
    followUpGreeting(record, firstPitch),
    "I'm following up on my song “" + track + "”, which I sent you" + (sent ? " on " + sent : "") +
      ". I know you hear a lot of music, so I wanted to make sure it reached you.",
    "Listen: " + link,
    "If it isn't the right fit, a short reply helps me too. Thanks for your time!",
    lastLine.startsWith("—") ? lastLine : "— " + name,
  ].join("\n\n");
}

// The first pitch's greeting when it has one of its own (a short first
// line ending in a comma), else the template's.
function followUpGreeting(record, firstPitch) {
  const first = textOf(firstPitch).split("\n")[0].trim();
  return first.length <= 80 && first.endsWith(",") ? first : pitchGreeting(record);
}
