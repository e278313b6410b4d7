import { ANSWERED_STATUSES, curatorKey, titleOfRelease } from "../model/model-campaign.js";
import { daysBetween, dayNumber } from "../model/model-dates.js";
import { playlistsById } from "../model/model-lookups.js";
import { emailAddress, n, safeUrl, textOf } from "../model/model-values.js";

// ---- A curator's record: every playlist and pitch of one curator ----
// One curator is one name (curatorKey, as the repeat-pitch notice
// matches them), across platforms and releases. A playlist without a
// curator's name is a curator of its own.

// The playlists of the curator of a playlist, the given one first.
export function curatorPlaylists(workspace, playlistId) {
  const target = playlistsById(workspace).get(playlistId);
  if (!target) return [];
  const key = curatorKey(target);
  if (!key) return [target];
  return [target, ...workspace.playlists.filter((record) => record !== target && curatorKey(record) === key)];
}

// Every pitch to those playlists, for any release: newest first by the
// day it went out, pitches not sent yet last.
export function curatorPitches(workspace, playlists) {
  const ids = new Map(playlists.map((record) => [record.id, record]));
  const songs = new Map(workspace.songs.map((record) => [record.id, record]));
  const pitches = [];
  for (const own of workspace.entries) {
    const record = ids.get(own.playlistId);
    if (!record) continue;
    const release = songs.get(own.songId);
    if (!release) continue;
    pitches.push({ entry: own, playlist: record, release: titleOfRelease(release) });
  }
  const sentDay = (item) => dayNumber(item.entry.sent) ?? -Infinity;
  return pitches.sort((a, b) => sentDay(b) - sentDay(a));
}

function median(values) {
  if (!values.length) return null;
  const sorted = values.slice().sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// What the artist's own history says of a curator: pitches sent (every
// status but saved), replies (accepted or declined), the response rate
// (replies of pitches) and the acceptance rate (accepted of replies) as
// whole percentages or null without a base, the median whole days from
// sending to the reply where both days are known, and the money spent.
export function curatorFigures(pitches) {
  let sent = 0;
  let replies = 0;
  let accepted = 0;
  let spent = 0;
  const days = [];
  for (const { entry } of pitches) {
    if (entry.status !== "saved") sent += 1;
    if (ANSWERED_STATUSES.includes(entry.status)) {
      replies += 1;
      if (entry.status === "accepted") accepted += 1;
      const waited = daysBetween(entry.sent, entry.replied);
      if (waited !== null && waited >= 0) days.push(waited);
    }
    spent += n(entry.spent) ?? 0;
  }
  const percent = (part, whole) => (whole > 0 ? Math.round((part / whole) * 100) : null);
  return {
    pitches: sent, replies, accepted, declined: replies - accepted,
    responseRate: percent(replies, sent), acceptanceRate: percent(accepted, replies),
    medianDays: median(days), spent,
  };
}

// How to reach the curator, from all their playlists: each address,
// site and handle once, in the order of the playlists.
export function curatorContacts(playlists) {
  const emails = [];
  const websites = [];
  const socials = [];
  const submissions = [];
  const add = (list, value) => {
    if (value && !list.includes(value)) list.push(value);
  };
  for (const record of playlists) {
    add(emails, emailAddress(record.email));
    add(websites, safeUrl(record.website));
    add(socials, textOf(record.socials).trim());
    const address = safeUrl(record.url);
    if (address && !submissions.some((item) => item.address === address)) submissions.push({ address, name: textOf(record.name) });
  }
  return { emails, websites, socials, submissions };
}

// The curator's name as the page shows it: of the spellings on their
// playlists, the first that is not all lower case (a name as written),
// else the first; the playlist's own name for a curator without one.
export function curatorName(record, playlists = [record]) {
  if (!curatorKey(record)) return textOf(record.name);
  const names = playlists.map((item) => textOf(item.curator).trim()).filter(Boolean);
  return names.find((name) => name !== name.toLowerCase()) || names[0] || textOf(record.curator).trim();
}

// Scout's "answers me most": each curator's replies and pitches over the
// artist's whole history, by curator; one pass over the entries.
export function answerRates(workspace) {
  const byId = playlistsById(workspace);
  const counts = new Map();
  for (const own of workspace.entries) {
    if (own.status === "saved") continue;
    const record = byId.get(own.playlistId);
    if (!record) continue;
    const key = curatorKey(record) || "#" + record.id;
    const count = counts.get(key) || { sent: 0, replies: 0 };
    count.sent += 1;
    if (ANSWERED_STATUSES.includes(own.status)) count.replies += 1;
    counts.set(key, count);
  }
  return (record) => {
    const count = counts.get(curatorKey(record) || "#" + record.id);
    return count ? count.replies / count.sent : null;
  };
}
