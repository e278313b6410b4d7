import { playlist } from "../model/model-lookups.js";
import { state } from "../model/store.js";
import { $ } from "../display/display-view.js";
import { cash, fmt, html, statusTag } from "../display/display.js";
import { curatorContacts, curatorFigures, curatorName, curatorPitches, curatorPlaylists } from "./curator-logic.js";

// ---- A curator's record ----
// Opened from any playlist: Scout's card, Pitch, a Tracker row, the
// search box. Everything in it is the workspace's own; it changes
// nothing.

function percentText(value) {
  return value === null ? "—" : value + "%";
}

function daysText(value) {
  if (value === null) return "—";
  const whole = Math.round(value * 10) / 10;
  return whole + (whole === 1 ? " day" : " days");
}

function figuresHTML(figures) {
  const items = [
    ["Pitches", fmt(figures.pitches)],
    ["Replies", fmt(figures.replies)],
    ["Response rate", percentText(figures.responseRate)],
    ["Acceptance rate", percentText(figures.acceptanceRate)],
    ["Median days to reply", daysText(figures.medianDays)],
    ["Spent", cash(figures.spent)],
  ];
  return html`<div class="curatorfigures">${items.map(([label, value]) => html`<div><small>${label}</small><strong>${value}</strong></div>`)}</div>`;
}

function contactsHTML(contacts) {
  const items = [
    ...contacts.emails.map((address) => html`<li><a href="mailto:${address}" dir="ltr">${address}</a></li>`),
    ...contacts.websites.map((address) => html`<li><a href="${address}" target="_blank" rel="noopener noreferrer" dir="ltr">${address.replace(/^https:\/\//, "").replace(/\/$/, "")} ↗</a></li>`),
    ...contacts.submissions.map(({ address, name }) => html`<li><a href="${address}" target="_blank" rel="noopener noreferrer">Submit to <bdi>${name}</bdi> ↗</a></li>`),
    ...contacts.socials.map((handles) => html`<li><bdi>${handles}</bdi></li>`),
  ];
  if (!items.length) return html`<p class="muted small">No contact details yet. Add an e-mail, a website or social handles with “Edit research”.</p>`;
  return html`<ul class="curatorcontacts">${items}</ul>`;
}

function playlistsHTML(playlists) {
  return html`<ul class="curatorlists">${playlists.map((record) => html`<li>
    <strong dir="auto">${record.name}</strong><span class="sub"><bdi>${record.platform}</bdi></span>
    <button type="button" class="btn sm outline" data-pitch="${record.id}" aria-label="Pitch ${record.name}">Pitch</button>
    <button type="button" class="btn sm" data-editplaylist="${record.id}" aria-label="Edit research: ${record.name}">Edit research</button>
    ${record.note ? html`<p class="curatornote" dir="auto">${record.note}</p>` : ""}
  </li>`)}</ul>`;
}

function pitchesHTML(pitches) {
  if (!pitches.length) return html`<p class="muted small">No pitches to this curator yet.</p>`;
  return html`<div class="twrap"><table class="data-table"><thead><tr><th scope="col">Release</th><th scope="col">Playlist</th>
    <th scope="col">Status</th><th scope="col">Sent</th><th scope="col">Followed up</th><th scope="col">Replied</th><th scope="col" class="numcol">Spent</th></tr></thead>
    <tbody>${pitches.map(({ entry, playlist: record, release }) => html`<tr>
      <td dir="auto">${release}</td><td><span dir="auto">${record.name}</span><div class="sub">${record.platform}</div></td>
      <td>${statusTag(entry.status)}</td><td class="nowrap">${entry.sent || "—"}</td><td class="nowrap">${entry.followedUp || "—"}</td>
      <td class="nowrap">${entry.replied || "—"}</td><td class="numcol">${cash(entry.spent)}</td></tr>`)}</tbody></table></div>`;
}

// Draws the record of a playlist's curator into the dialog and opens it.
export function showCurator(playlistId) {
  const record = playlist(playlistId);
  if (!record) return;
  const playlists = curatorPlaylists(state, playlistId);
  const pitches = curatorPitches(state, playlists);
  $("curatorTitle").textContent = curatorName(record, playlists);
  $("curatorBody").innerHTML = html`
    <section aria-labelledby="curatorFiguresTitle"><h3 id="curatorFiguresTitle">From your history</h3>${figuresHTML(curatorFigures(pitches))}</section>
    <section aria-labelledby="curatorContactTitle"><h3 id="curatorContactTitle">Contact</h3>${contactsHTML(curatorContacts(playlists))}</section>
    <section aria-labelledby="curatorListsTitle"><h3 id="curatorListsTitle">${playlists.length === 1 ? "Playlist" : playlists.length + " playlists"}</h3>${playlistsHTML(playlists)}</section>
    <section aria-labelledby="curatorPitchesTitle"><h3 id="curatorPitchesTitle">Pitches across releases</h3>${pitchesHTML(pitches)}</section>`;
  const dialog = $("curatorDialog");
  if (!dialog.open) dialog.showModal();
}

// A button in the record that leads elsewhere closes it first, so the
// page or dialog it opens is not left under it.
function onCuratorClick(event) {
  if (!(event.target instanceof Element)) return;
  if (event.target.closest("[data-pitch], [data-editplaylist], [data-editentry]")) $("curatorDialog").close();
}

export function bindCurator() {
  $("curatorClose").addEventListener("click", () => $("curatorDialog").close());
  $("curatorDialog").addEventListener("click", onCuratorClick);
}
