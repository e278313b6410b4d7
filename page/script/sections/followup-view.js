import { followUpDays } from "../model/model-campaign.js";
import { dayCount } from "../model/model-dates.js";
import { playlist } from "../model/model-lookups.js";
import { textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $, showMarkup } from "../display/display-view.js";
import { html } from "../display/display.js";
import { change } from "../shell/door.js";
import { nav } from "../shell/shell.js";
import { FOLLOW_UP_ROWS_MAX, FOLLOW_UP_ROWS_SHOWN, closeNoReply, dueFollowUps, followUpLine, markFollowedUp, snoozeFollowUp } from "./followup-logic.js";
import { pitchFollowUp } from "./pitch-view.js";
import { initialsOf } from "./scout-logic.js";

// ---- Follow-ups on the Overview ----

// Whether the artist asked for every due row rather than the first few.
let followUpsAll = false;

function followRowHTML(row) {
  const id = row.entry.id;
  const name = textOf(row.playlist.name);
  // A nudge without reply for two more weeks may be closed, or nudged again.
  const close = row.kind === "close"
    ? html`<button type="button" class="btn sm" data-followclose="${id}" aria-label="Close as no reply: ${name}">Close as no reply</button>`
    : "";
  return html`<div class="minirow followrow" data-followrow="${id}">
  <span class="avatar" aria-hidden="true">${initialsOf(name)}</span>
  <div class="minimain"><strong class="wholename" dir="auto">${name}</strong><small><bdi>${followUpLine(row)}</bdi></small></div>
  <div class="followactions">
    <button type="button" class="btn sm primary" data-followdraft="${id}" aria-label="Draft follow-up to ${name}">Draft follow-up</button>
    <button type="button" class="btn sm" data-followdone="${id}" aria-label="Mark followed up: ${name}">Mark followed up</button>
    ${close}
    <button type="button" class="btn sm link" data-followsnooze="${id}" aria-label="Snooze 3 days: ${name}">Snooze 3 days</button>
  </div>
</div>`;
}

export function renderFollowUps() {
  const rows = dueFollowUps(state, today());
  const wait = dayCount(followUpDays(state));
  $("followCount").textContent = rows.length + " due";
  const list = $("followList");
  if (!rows.length) {
    showMarkup(list, html`<p class="muted followempty">Nothing is due. A submission with no reply after ${wait} shows here, oldest first.</p>`);
    return;
  }
  const shown = rows.slice(0, followUpsAll ? FOLLOW_UP_ROWS_MAX : FOLLOW_UP_ROWS_SHOWN);
  let more = "";
  if (rows.length > FOLLOW_UP_ROWS_SHOWN) {
    more = followUpsAll
      ? html`<div class="followmore">${rows.length > shown.length ? html`<small class="muted">The ${shown.length} oldest are shown.</small>` : ""}<button type="button" class="btn sm link" id="followFewer">Show fewer</button></div>`
      : html`<div class="followmore"><button type="button" class="btn sm link" id="followAll">Show all ${rows.length}</button></div>`;
  }
  showMarkup(list, html`<p class="muted small">No reply after ${wait} (Setup &amp; Data sets the days), oldest first.</p>${shown.map(followRowHTML)}${more}`);
}

// After a row leaves the list the focus goes on where reading was: the
// row now in its place, else the card's heading.
function focusFollowUpAt(position) {
  const rows = $("followList").querySelectorAll("[data-followrow]");
  const row = rows[Math.min(position, rows.length - 1)];
  if (row) row.querySelector("button").focus();
  else $("followTitle").focus();
}

// Each action overwrites the entry's status or dates: one click in a
// list of look-alike rows is easily the wrong one, so each offers Undo.
function followUpAction(id, act, said) {
  const own = state.entries.find((record) => record.id === id);
  if (!own) return;
  const rows = [...$("followList").querySelectorAll("[data-followrow]")];
  const position = rows.findIndex((row) => row.getAttribute("data-followrow") === id);
  change("follow-up", () => {
    act(own, today());
    return said;
  }, { undoable: true, alters: () => [own], then: () => focusFollowUpAt(Math.max(0, position)) });
}

// Pitch opens on the follow-up of the entry, for its own release.
function draftFollowUp(id) {
  const own = state.entries.find((record) => record.id === id);
  if (!own || !playlist(own.playlistId) || !state.songs.some((record) => record.id === own.songId)) return;
  change("draft follow-up", (workspace) => {
    workspace.activeSong = own.songId;
    workspace.selection = own.playlistId;
  }, { redraw: false });
  pitchFollowUp(own.id);
  nav("pitch");
  $("pitchBody").focus();
}

const FOLLOW_UP_CLICKS = [
  ["data-followdraft", draftFollowUp],
  ["data-followdone", (id) => followUpAction(id, markFollowedUp, "Marked followed up")],
  ["data-followsnooze", (id) => followUpAction(id, snoozeFollowUp, "Snoozed for 3 days")],
  ["data-followclose", (id) => followUpAction(id, closeNoReply, "Closed as no reply")],
];
const FOLLOW_UP_TARGETS = FOLLOW_UP_CLICKS.map(([attribute]) => "[" + attribute + "]").join(",");

function onFollowUpClick(event) {
  const target = event.target instanceof Element ? event.target.closest(FOLLOW_UP_TARGETS + ",#followAll,#followFewer") : null;
  if (!target) return;
  if (target.id === "followAll" || target.id === "followFewer") {
    followUpsAll = target.id === "followAll";
    renderFollowUps();
    // On to the first row that was not shown, or back to the button.
    const rows = $("followList").querySelectorAll("[data-followrow]");
    const next = followUpsAll ? rows[FOLLOW_UP_ROWS_SHOWN]?.querySelector("button") : $("followAll");
    if (next) next.focus();
    return;
  }
  for (const [attribute, action] of FOLLOW_UP_CLICKS) {
    const value = target.getAttribute(attribute);
    if (value) {
      action(value);
      return;
    }
  }
}

export function bindFollowUps() {
  document.addEventListener("click", onFollowUpClick);
}
