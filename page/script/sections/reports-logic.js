import { listenersPerThousand, perListenerText, perThousandText, streamsPerListener } from "../model/model-health.js";
import { typedNumber } from "../model/model-money.js";
import { n, textOf } from "../model/model-values.js";
import { cash, fmt, trackerSortCollator } from "../display/display.js";

// ---- Results logic ----
// The measured placements, cost per listener and the return calculator's
// arithmetic.

// Entries with a measured stream or listener number, whatever their status.
export function measuredEntries(entries) {
  return entries.filter((own) => own.streams !== null && own.streams !== undefined ||
    own.listeners !== null && own.listeners !== undefined);
}

// The review fee spread over the listeners it reached, or "—".
export function costPerListener(spent, listeners) {
  const people = n(listeners);
  const money = n(spent);
  return people !== null && people > 0 && money !== null ? cash(money / people) : "—";
}

// One row per accepted placement: what the playlist's followers brought,
// and its warning signs (health: the workspace's playlistHealth).
export function placementQualityRows(entries, playlistsById, health) {
  const rows = [];
  for (const own of entries) {
    const record = playlistsById.get(own.playlistId);
    if (own.status !== "accepted" || !record) continue;
    rows.push({
      id: record.id,
      name: textOf(record.name),
      followers: fmt(record.followers),
      perThousand: perThousandText(listenersPerThousand(own.listeners, record.followers)),
      perListener: perListenerText(streamsPerListener(own.streams, own.listeners)),
      cost: costPerListener(own.spent, own.listeners),
      signs: health.signs(record),
    });
  }
  return rows;
}

// The calculator's four figures from the release's totals and the
// assumed value per stream.
export function roiFigures(totals, payout) {
  const revenue = totals.streams * (n(payout) ?? 0);
  const spend = totals.spent;
  let gain = "—";
  if (spend > 0) {
    const rate = ((revenue - spend) / spend) * 100;
    gain = (rate > 0 ? "+" : "") + rate.toFixed(1) + "%";
  }
  return [
    ["Illustrative gross revenue", cash(revenue)],
    ["Recorded spend", cash(spend)],
    ["Illustrative gross return vs cost", gain],
    ["Cost per measured listener", totals.listeners > 0 ? cash(spend / totals.listeners) : "—"],
  ];
}

// What a set of entries sent and heard back: sent is every status but
// "saved", answered is accepted or declined (a follow-up is still no
// answer), spent counts every entry's amount.
export function resultsTally(entries) {
  const tally = { sent: 0, answered: 0, accepted: 0, spent: 0 };
  for (const own of entries) {
    if (own.status !== "saved") tally.sent += 1;
    if (own.status === "accepted" || own.status === "declined") tally.answered += 1;
    if (own.status === "accepted") tally.accepted += 1;
    tally.spent += n(own.spent) ?? 0;
  }
  return tally;
}

function resultsPercent(part, whole) {
  return whole > 0 ? Math.round((part / whole) * 100) + "%" : "—";
}

// The rates of a tally, as shown: acceptance is accepted of answered,
// response is answered of sent, cost per placement is everything spent
// over the accepted placements; "—" where nothing is to divide by.
function resultsRates(tally) {
  return {
    acceptance: resultsPercent(tally.accepted, tally.answered),
    response: resultsPercent(tally.answered, tally.sent),
    perPlacement: tally.accepted > 0 ? cash(tally.spent / tally.accepted) : "—",
  };
}

// The release's three rate boxes: a label, the value and, in words, what
// it divides.
export function resultsRateBoxes(tally) {
  const rates = resultsRates(tally);
  return [
    ["Acceptance rate", rates.acceptance, tally.accepted + " accepted of " + tally.answered + " answered (accepted or declined)"],
    ["Response rate", rates.response, tally.answered + " answered of " + tally.sent + " sent"],
    ["Cost per placement", rates.perPlacement, cash(tally.spent) + " spent ÷ " + tally.accepted + " accepted"],
  ];
}

// The same figures for each platform with an entry, by platform name.
export function resultsByPlatform(entries, playlistsById) {
  const groups = new Map();
  for (const own of entries) {
    const record = playlistsById.get(own.playlistId);
    if (!record) continue;
    const platform = textOf(record.platform) || "Other";
    if (!groups.has(platform)) groups.set(platform, []);
    groups.get(platform).push(own);
  }
  return [...groups].map(([platform, group]) => {
    const tally = resultsTally(group);
    return { platform, ...tally, spent: cash(tally.spent), ...resultsRates(tally) };
  }).sort((a, b) => trackerSortCollator.compare(a.platform, b.platform));
}

// The value-per-stream field's number as the artist types it ("0,004"
// too), floored at 0; empty or not a number gives 0.
export function payoutFromField(value) {
  const number = typedNumber(value);
  return number === null || Number.isNaN(number) ? 0 : Math.max(0, number);
}
