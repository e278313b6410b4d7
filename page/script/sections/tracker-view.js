import { discardReplyQuestion, discardsReply, setEntryStatus } from "../model/model-campaign.js";
import { setField } from "../model/model-state.js";
import { assure, entry, numbers, playlist, playlistsById, removeEntries, removeEntriesAlters } from "../model/model-lookups.js";
import { today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $ } from "../display/display-view.js";
import { cash, fmt, html, statHTML, statusTag, trustedHTML } from "../display/display.js";
import { change, toastSaved } from "../shell/door.js";
import { activePage, focusPageHeading } from "../shell/shell.js";
import { addressOf } from "./address-logic.js";
import { exportEntries } from "./settings-view.js";
import { TRACKER_SORT_COLUMNS, TRACK_FILTERS, entryFormValues, entryFromForm, replyDayForStatus, replyDayShown, trackerDaysWaiting, trackerNotePreview, trackerRows, trackerSortFromText, trackerSortNext, trackerSortRows } from "./tracker-logic.js";

// ---- Tracker ----

// The playlist id of the entry open in the dialog, always the active
// release's.
let editingEntry = null;

const TRACKER_EMPTY = trustedHTML(
  '<div class="empty"><span class="big" aria-hidden="true">▤</span><p><strong>Nothing to show in this stage.</strong></p>' +
  "<p>Save a playlist in Scout, then use Pitch to contact the curator.</p>" +
  '<button type="button" class="btn primary sm" data-nav="scout">Find playlists →</button></div>');

// The chosen order lasts the browser tab's session, across reloads.
const TRACKER_SORT_KEY = "trackwell-tracker-sort";

let trackerSortChoice = trackerSortRestore();

function trackerSortRestore() {
  try {
    return trackerSortFromText(sessionStorage.getItem(TRACKER_SORT_KEY));
  } catch {
    // Storage refused: the list starts in its stored order.
    return null;
  }
}

function trackerSortKeep() {
  try {
    if (trackerSortChoice) sessionStorage.setItem(TRACKER_SORT_KEY, JSON.stringify(trackerSortChoice));
    else sessionStorage.removeItem(TRACKER_SORT_KEY);
  } catch {
    // Storage refused: the order still holds while the page is open.
  }
}

const TRACKER_NUMERIC = new Set(["waiting", "spent", "streams", "listeners"]);

function trackerSortHeader([key, label]) {
  const sorted = trackerSortChoice && trackerSortChoice.key === key ? trackerSortChoice.direction : "";
  const mark = sorted === "ascending" ? "▲" : sorted === "descending" ? "▼" : "↕";
  const classes = (TRACKER_NUMERIC.has(key) ? "numcol" : "") + (sorted ? " sorted" : "");
  return html`<th scope="col" class="${classes.trim()}"${sorted ? html` aria-sort="${sorted}"` : ""}><button type="button" class="sortbtn" data-trackersort="${key}">${label}<span class="sortmark" aria-hidden="true">${mark}</span></button></th>`;
}

// The note's first words; the whole note opens below them.
function trackerNoteCell(own, record) {
  const { preview, cut } = trackerNotePreview(own.notes);
  if (!preview) return "";
  if (!cut) return html`<span dir="auto">${preview}</span>`;
  return html`<span dir="auto">${preview}</span><details><summary aria-label="Whole note: ${record.name}">Whole note</summary><p class="fullnote" dir="auto">${own.notes}</p></details>`;
}

// Each entry's row carries its id in data-entryid, so other parts of the
// page can find and focus it; where the columns do not fit the row is
// drawn as a card.
function trackerRow(own, record, day) {
  const waiting = trackerDaysWaiting(own, day);
  return html`<tr data-entryid="${own.id}" tabindex="-1">
  <td class="trplaylist"><strong dir="auto">${record.name}</strong><div class="sub" dir="auto">${record.platform}</div></td>
  <td data-label="Status">${statusTag(own.status)}</td>
  <td class="nowrap" data-label="Date sent">${own.sent || "—"}</td>
  <td class="numcol" data-label="Days waiting">${waiting === null ? "" : fmt(waiting)}</td>
  <td class="numcol" data-label="Spent">${cash(own.spent)}</td>
  <td class="numcol" data-label="Streams">${fmt(own.streams)}</td>
  <td class="numcol" data-label="Listeners">${fmt(own.listeners)}</td>
  <td class="trnotes" data-label="Notes">${trackerNoteCell(own, record)}</td>
  <td class="tractions"><div class="rowactions"><button type="button" class="btn sm" data-editentry="${record.id}" aria-label="Update ${record.name}">Update</button>
    <button type="button" class="btn sm outline" data-pitch="${record.id}" aria-label="Pitch ${record.name}">Pitch</button>
    <button type="button" class="btn sm" data-curator="${record.id}" aria-label="Curator's record: ${record.name}">Curator</button></div></td>
</tr>`;
}

export function renderTracker() {
  const counts = numbers();
  $("trackerStats").innerHTML = statHTML([
    ["On shortlist", fmt(counts.saved), "Saved or contacted", addressOf("tracker")],
    ["Sent", fmt(counts.sent), "All non-saved statuses", addressOf("tracker", "sent")],
    ["Waiting on reply", fmt(counts.pending), "Submitted or follow-up", addressOf("tracker", "waiting")],
    ["Spent", cash(counts.spent), "Logged review fees", addressOf("tracker", "spent")],
  ]);
  const table = $("trackerTable");
  const filtered = trackerRows($("trackFilter").value);
  if (!filtered.length) {
    table.innerHTML = TRACKER_EMPTY;
    return;
  }
  const byId = playlistsById(state);
  const day = today();
  const rows = trackerSortRows(filtered, trackerSortChoice, byId, day);
  table.innerHTML = html`<div class="twrap"><table class="data-table trackertable">
  <thead><tr>${TRACKER_SORT_COLUMNS.map(trackerSortHeader)}<th scope="col" class="trnosort">Notes</th><th scope="col" class="trnosort">Actions</th></tr></thead>
  <tbody>${rows.map((own) => trackerRow(own, byId.get(own.playlistId), day))}</tbody>
</table></div>`;
}

// The status filter on screen, which the address and the stat cards
// name; a value the filter does not know shows every stage. The next
// render draws the list.
export function trackerFilter() {
  return $("trackFilter").value;
}

export function trackerSetFilter(value) {
  $("trackFilter").value = TRACK_FILTERS.some(([known]) => known === value) ? value : "";
}

// The Update button of a playlist's row, when the list shows the row.
export function trackerEntryButton(playlistId) {
  return trackerButton("data-editentry", playlistId);
}

// A header pressed: the list redraws in the new order and the focus
// stays on that header's button.
function trackerSortBy(key) {
  trackerSortChoice = trackerSortNext(trackerSortChoice, key);
  trackerSortKeep();
  renderTracker();
  const again = trackerButton("data-trackersort", key);
  if (again) again.focus();
}

// A button of the list by its attribute's value; an entry's id may hold
// any character, so it is compared rather than put into a selector.
function trackerButton(attribute, value) {
  return [...$("trackerTable").querySelectorAll("[" + attribute + "]")].find((button) => button.getAttribute(attribute) === value);
}

function onTrackerClick(event) {
  const button = event.target instanceof Element ? event.target.closest("[data-trackersort]") : null;
  if (button) trackerSortBy(button.getAttribute("data-trackersort"));
}

export function openEdit(id) {
  const record = playlist(id);
  if (!record) return;
  let own;
  // A playlist without an entry gets one to show, saved with the next change.
  change("open entry", () => {
    own = assure(id);
  }, { redraw: false, save: false });
  if (!own) return;
  editingEntry = id;
  $("editTitle").textContent = "Update • " + record.name;
  const values = entryFormValues(own);
  const fields = $("editForm").elements;
  for (const name of Object.keys(values)) fields[name].value = values[name];
  fields.replied.value = replyDayShown(own);
  $("editDialog").showModal();
}

function saveEdit(event) {
  event.preventDefault();
  const fields = $("editForm").elements;
  const raw = {};
  for (const name of ["status", "sent", "spent", "streams", "listeners", "playlistUrl", "notes"]) raw[name] = fields[name].value;
  const known = entry(editingEntry);
  const values = entryFromForm(raw);
  // A recorded answer is not thrown away by a slip in the status choice.
  if (discardsReply(known, values.status) && !confirm(discardReplyQuestion(known, values.status, today()))) return;
  const replied = replyDayForStatus(values.status, fields.replied.value, today());
  change("save entry", () => {
    const own = assure(editingEntry);
    setEntryStatus(own, values.status, today());
    Object.assign(own, values);
    if (replied) setField(own, "replied", replied);
    $("editDialog").close();
  });
  // The button that opened the dialog was drawn anew; the focus goes
  // back to its successor when the row is still shown, else to the
  // filter that now hides it.
  const again = trackerEntryButton(editingEntry);
  if (again) again.focus();
  else if (activePage === "tracker") $("trackFilter").focus();
  toastSaved("Campaign results saved");
}

// Takes the submission off the release whatever its status; Undo, not a
// question, keeps a slip from costing it.
function deleteTrackedEntry() {
  const own = entry(editingEntry);
  $("editDialog").close();
  if (!own) return;
  const removing = (record) => record === own;
  change("delete entry", (workspace) => {
    removeEntries(workspace, removing);
    return "Entry deleted";
  }, { undoable: true, alters: (workspace) => removeEntriesAlters(workspace, removing), then: () => focusPageHeading(activePage) });
}

// The reply day follows the status chosen: today for a new answer, none
// for a pitch without one; the artist may still type the real day.
function onEditStatus() {
  const fields = $("editForm").elements;
  fields.replied.value = replyDayForStatus(fields.status.value, fields.replied.value, today());
}

export function bindTracker() {
  $("editForm").elements.status.addEventListener("change", onEditStatus);
  $("trackFilter").addEventListener("change", renderTracker);
  $("trackerTable").addEventListener("click", onTrackerClick);
  $("exportResults").addEventListener("click", exportEntries);
  $("editForm").addEventListener("submit", saveEdit);
  $("deleteEntry").addEventListener("click", deleteTrackedEntry);
}
