import { playlistHealth } from "../model/model-health.js";
import { entriesForSong, numbers } from "../model/model-lookups.js";
import { textOf } from "../model/model-values.js";
import { state } from "../model/store.js";
import { signCellHTML } from "../display/display-health.js";
import { $ } from "../display/display-view.js";
import { fmt, html, statCardHTML, trustedHTML } from "../display/display.js";
import { change } from "../shell/door.js";
import { addressOf } from "./address-logic.js";
import { costPerListener, measuredEntries, payoutFromField, placementQualityRows, resultsByPlatform, resultsRateBoxes, resultsTally, roiFigures } from "./reports-logic.js";

// ---- Results ----

const REPORTS_EMPTY = trustedHTML(
  '<div class="empty"><span class="big" aria-hidden="true">▥</span><p><strong>No actual performance data recorded yet.</strong></p>' +
  "<p>Once placed, enter measured playlist streams and listeners in the Tracker.</p>" +
  '<button type="button" class="btn sm" data-nav="tracker">Open Tracker →</button></div>');

function placementRow(own, record) {
  // By characters, so a name that starts with an emoji keeps it whole.
  const initials = Array.from(textOf(record.name)).slice(0, 2).join("").toUpperCase();
  const main = html`<div class="minimain"><strong dir="auto">${record.name}</strong><small>${fmt(own.streams)} streams · ${fmt(own.listeners)} unique listeners</small></div>`;
  const cost = html`<span class="pill blue" title="Review cost divided by recorded listeners">${costPerListener(own.spent, own.listeners)} / listener</span>`;
  return html`<div class="minirow"><span class="avatar" aria-hidden="true">${initials}</span>${main}${cost}</div>`;
}

const QUALITY_EMPTY = trustedHTML(
  '<div class="empty"><p><strong>No accepted placements yet.</strong></p>' +
  "<p>Once a curator adds the song, record its streams and listeners in the Tracker to see what the playlist's followers brought.</p></div>");

// The columns after the playlist's name; on a narrow window each cell
// shows its column's name before it.
const QUALITY_COLUMNS = ["Followers", "Listeners per 1,000 followers", "Streams per listener", "Cost per listener"];

function qualityRow(row) {
  const figures = [row.followers, row.perThousand, row.perListener, row.cost];
  return html`<tr>
  <td><strong dir="auto">${row.name}</strong></td>
  ${figures.map((figure, i) => html`<td class="numcol" data-label="${QUALITY_COLUMNS[i]}">${figure}</td>`)}
  <td class="signcell" data-label="Signs">${signCellHTML(row.signs)}</td>
</tr>`;
}

function renderQuality(byId) {
  const rows = placementQualityRows(entriesForSong(), byId, playlistHealth(state));
  $("reportQuality").innerHTML = rows.length ? html`<table class="data-table qualitytable" aria-labelledby="qualityTitle">
  <thead><tr><th scope="col">Playlist</th>${QUALITY_COLUMNS.map((name) => html`<th scope="col" class="numcol">${name}</th>`)}<th scope="col">Signs</th></tr></thead>
  <tbody>${rows.map(qualityRow)}</tbody>
</table>` : QUALITY_EMPTY;
}

// The platform table's columns after the platform's name; on a narrow
// window each figure shows its column's name before it.
const RESULTS_PLATFORM_COLUMNS = [
  ["sent", "Sent"], ["accepted", "Accepted"], ["acceptance", "Acceptance rate"], ["response", "Response rate"],
  ["spent", "Spent"], ["perPlacement", "Cost per placement"],
];

const RESULTS_PLATFORMS_EMPTY = trustedHTML('<p class="muted">No submissions for this release yet.</p>');

function resultsRenderPlatforms(entries, byId) {
  const rows = resultsByPlatform(entries, byId);
  $("resultsPlatforms").innerHTML = rows.length ? html`<table class="data-table platformtable" aria-labelledby="resultsPlatformTitle">
  <thead><tr><th scope="col">Platform</th>${RESULTS_PLATFORM_COLUMNS.map(([, name]) => html`<th scope="col" class="numcol">${name}</th>`)}</tr></thead>
  <tbody>${rows.map((row) => html`<tr><th scope="row" dir="auto">${row.platform}</th>${RESULTS_PLATFORM_COLUMNS.map(([key, name]) =>
    html`<td class="numcol" data-label="${name}">${typeof row[key] === "number" ? fmt(row[key]) : row[key]}</td>`)}</tr>`)}</tbody>
</table>` : RESULTS_PLATFORMS_EMPTY;
}

export function renderReports() {
  const totals = numbers();
  const entries = entriesForSong();
  $("reportStats").innerHTML = html`${[
        ["Real streams logged", fmt(totals.streams), "From entries where you entered results", addressOf("tracker", "streams")],
        ["Unique listeners logged", fmt(totals.listeners), "Across logged entries (may overlap)", addressOf("tracker", "listeners")],
        ["Measured placements", totals.measured + " / " + totals.accepted, "Entries with a stream number", addressOf("tracker", "streams")],
        ...resultsRateBoxes(resultsTally(entries)),
      ].map((card) => statCardHTML("card repbox", card))}`;
  const measured = measuredEntries(entries);
  const byId = new Map(state.playlists.map((record) => [record.id, record]));
  resultsRenderPlatforms(entries, byId);
  $("reportRows").innerHTML = measured.length
    ? html`${measured.map((own) => placementRow(own, byId.get(own.playlistId)))}`
    : REPORTS_EMPTY;
  renderQuality(byId);
  $("roiSummary").innerHTML = html`${roiFigures(totals, state.payout).map(([label, value]) =>
        html`<div class="detailbox"><small>${label}</small><strong>${value}</strong></div>`)}`;
}

// The field shows the stored value when the page starts, when the stored
// document arrives, and after an import or a reset.
export function showPayout() {
  $("streamValue").value = String(state.payout);
}

function onPayoutInput() {
  change("payout", (workspace) => {
    workspace.payout = payoutFromField($("streamValue").value);
  }, { redraw: false });
  renderReports();
}

export function bindReports() {
  $("streamValue").addEventListener("input", onPayoutInput);
}
