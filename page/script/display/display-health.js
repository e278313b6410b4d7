import { dayWords, followerChangePer30Days, followerChartPoints } from "../model/model-health.js";
import { today } from "../model/model-values.js";
import { fmt, html } from "./display.js";

// ---- Playlist health as the pages show it: the chart and the signs ----
// Built with html like every other markup; the chart is a few lines of
// SVG in a fixed box that the page scales to its column.

const FOLLOWER_SOURCE_NAMES = { search: "Live search", stats: "Public stats", import: "Import", edit: "Your edit" };
const CHART_WIDTH = 300;
const CHART_HEIGHT = 64;
const CHART_PAD = 5;
// Sign texts on a Scout card; the rest are counted, and Review shows all.
const CARD_SIGNS = 1;

function signedCount(value) {
  return (value > 0 ? "+" : "") + fmt(value);
}

// "+1,240 per 30 days", or "—" without two figures on different days.
export function followerChangeText(history) {
  const change = followerChangePer30Days(history);
  return change === null ? "—" : signedCount(change) + " per 30 days";
}

// What the chart shows, in words, for those who cannot see it.
function followerChartLabel(history) {
  const first = history[0];
  const last = history[history.length - 1];
  const now = today();
  if (history.length === 1) return fmt(first.followers) + " followers on " + dayWords(first.date, now);
  return "Followers from " + fmt(first.followers) + " on " + dayWords(first.date, now) + " to " +
    fmt(last.followers) + " on " + dayWords(last.date, now) + ", " + history.length + " figures";
}

// The history as a line, time across and followers up; each step that
// is a jump sign drawn over it in red.
export function followerChartHTML(history, signs) {
  const points = followerChartPoints(history, CHART_WIDTH - 2 * CHART_PAD, CHART_HEIGHT - 2 * CHART_PAD)
    .map((point) => ({ x: point.x + CHART_PAD, y: point.y + CHART_PAD }));
  const jumps = new Set(signs.filter((sign) => sign.kind === "jump").map((sign) => sign.key.slice("jump:".length)));
  const steps = [];
  for (let i = 1; i < history.length; i += 1) {
    if (!jumps.has(history[i].date)) continue;
    const [from, to] = [points[i - 1], points[i]];
    steps.push(html`<line class="jumpline" x1="${from.x}" y1="${from.y}" x2="${to.x}" y2="${to.y}"/>`);
  }
  const last = points[points.length - 1];
  const line = points.map((point) => point.x + "," + point.y).join(" ");
  return html`<svg class="followchart" viewBox="0 0 ${CHART_WIDTH} ${CHART_HEIGHT}" role="img" aria-label="${followerChartLabel(history)}"><polyline class="followline" points="${line}"/>${steps}<circle class="followdot" cx="${last.x}" cy="${last.y}" r="3.5"/></svg>`;
}

// The chart with the change per 30 days, and every figure with its day
// and where it came from, newest first.
export function followerHistoryHTML(record, signs) {
  const history = record.followerHistory || [];
  if (!history.length) {
    return html`<div class="healthbox"><span class="caption">Follower history</span>
          <p class="muted small">No follower figures kept yet. Live search, Public stats, imports and your own edits add one a day.</p></div>`;
  }
  const now = today();
  const rows = history.slice().reverse().map((item) => html`<tr><td>${dayWords(item.date, now)}</td><td class="numcol">${fmt(item.followers)}</td><td>${FOLLOWER_SOURCE_NAMES[item.source] || item.source}</td></tr>`);
  return html`<div class="healthbox">
  <div class="healthhead"><span class="caption">Follower history</span><span class="healthchange"><small>Change</small> <strong>${followerChangeText(history)}</strong></span></div>
  ${followerChartHTML(history, signs)}
  <details class="healthfigures"><summary>All ${history.length} figures</summary>
    <table class="figuretable"><thead><tr><th scope="col">Day</th><th scope="col" class="numcol">Followers</th><th scope="col">From</th></tr></thead><tbody>${rows}</tbody></table>
  </details>
</div>`;
}

// The signs with what each usually means; `checkId` adds the button
// that marks them checked.
export function healthSignsHTML(signs, checkId) {
  if (!signs.length) return "";
  const button = checkId === undefined ? "" :
    html`<button type="button" class="btn sm" data-checkhealth="${checkId}">I checked this playlist</button>`;
  return html`<div class="signbox">
  <strong>⚠ ${signs.length === 1 ? "Warning sign" : signs.length + " warning signs"}</strong>
  <ul>${signs.map((sign) => html`<li dir="auto">${sign.text} <span class="signmeaning">${sign.meaning}</span></li>`)}</ul>
  ${button}
</div>`;
}

// A Scout card's line: how many signs, and the first one's figures.
export function warningLineText(signs) {
  if (!signs.length) return "";
  const more = signs.length - CARD_SIGNS;
  return signs.slice(0, CARD_SIGNS).map((sign) => sign.text).join(" ") +
    (more > 0 ? " And " + more + " more sign" + (more === 1 ? "" : "s") + " in Review." : "");
}

export function warningLineHTML(text) {
  return text ? html`<p class="warnline" dir="auto"><strong>⚠ Warning:</strong> ${text}</p>` : "";
}

// The signs in a table cell: each text in full, or "None".
export function signCellHTML(signs) {
  return signs.length ? html`<ul class="signlist">${signs.map((sign) => html`<li dir="auto">${sign.text}</li>`)}</ul>` : "None";
}
