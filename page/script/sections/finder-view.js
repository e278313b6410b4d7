import { playlist } from "../model/model-lookups.js";
import { textOf } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $ } from "../display/display-view.js";
import { fmt, html } from "../display/display.js";
import { changesMade } from "../shell/door.js";
import { chooseRelease, nav } from "../shell/shell.js";
import { finderCountText, finderIndex, finderKept, finderSearcher } from "./finder-logic.js";
import { renderScoutFromTop, resetFilters, scoutLast, scoutShowAtLeast, showPlaylist } from "./scout-view.js";
import { trackerRows } from "./tracker-logic.js";
import { openEdit, trackerEntryButton, trackerFilter, trackerSetFilter } from "./tracker-view.js";

// ---- Finder: the search box over the whole workspace ----
// Opened by its button in the top bar, "/" or Ctrl+K; the field keeps
// the focus while the arrow keys move through the results (a combobox
// with a list box), and Enter goes to the chosen record.

// The searcher of the index and the workspace it was made from: edits
// in place count as changes through persist, a loaded or imported
// workspace is a new one.
let finderMade = { of: null, changes: -1, search: null };
// Each record's item, kept from one index to the next: a change folds
// again only what it touched.
const finderItemsKept = finderKept();
// The items in the order shown, and the one the arrow keys chose.
let finderItems = [];
let finderChosen = -1;
// Where the focus goes back to when the finder closes without a choice.
let finderOpener = null;

// A result beyond this place in Scout's list is brought to the top with
// its name in Scout's search instead: thousands of cards cost too much.
const FINDER_SCOUT_REACH = 480;

function finderSearchNow(query) {
  if (finderMade.of !== state || finderMade.changes !== changesMade) {
    finderMade = { of: state, changes: changesMade, search: finderSearcher(finderIndex(state, finderItemsKept)) };
  }
  return finderMade.search(query);
}

function finderOptionHTML(item, position) {
  return html`<div role="option" id="finderOption${position}" class="finderoption" data-finderoption="${position}" aria-selected="false">
  <span class="findername" dir="auto">${item.name}</span><small class="finderdetail" dir="auto">${item.detail}</small></div>`;
}

function finderShow() {
  const query = $("finderInput").value;
  const groups = finderSearchNow(query);
  let position = 0;
  finderItems = groups.flatMap((group) => group.items);
  $("finderResults").innerHTML = html`${groups.map((group) => html`<div role="group" class="findergroup" aria-labelledby="finderKind${group.kind}">
  <div class="finderkind" id="finderKind${group.kind}">${group.label} <small>${group.total > group.items.length ? group.items.length + " of " + fmt(group.total) : ""}</small></div>
  ${group.items.map((item) => finderOptionHTML(item, position++))}</div>`)}`;
  $("finderResults").hidden = finderItems.length === 0;
  $("finderInput").setAttribute("aria-expanded", String(finderItems.length > 0));
  $("finderStatus").textContent = finderCountText(groups, query);
  finderChoose(finderItems.length ? 0 : -1);
}

function finderChoose(position) {
  const input = $("finderInput");
  const before = $("finderOption" + finderChosen);
  if (before) before.setAttribute("aria-selected", "false");
  finderChosen = position;
  const chosen = $("finderOption" + position);
  if (!chosen) {
    input.removeAttribute("aria-activedescendant");
    return;
  }
  chosen.setAttribute("aria-selected", "true");
  input.setAttribute("aria-activedescendant", chosen.id);
  chosen.scrollIntoView({ block: "nearest" });
}

export function finderOpen() {
  const dialog = $("finderDialog");
  const input = $("finderInput");
  if (!dialog.open) {
    // Another dialog holds the artist's work; it is finished first.
    if (document.querySelector("dialog[open]")) return false;
    finderOpener = document.activeElement;
    dialog.showModal();
    finderShow();
  }
  input.focus();
  input.select();
  return true;
}

// "/" types a slash wherever text is typed; Ctrl+K opens from anywhere.
function finderTyping(target) {
  return target instanceof Element && (target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName));
}

function finderOnPageKey(event) {
  if (event.defaultPrevented || event.altKey) return;
  const control = event.ctrlKey || event.metaKey;
  const asked = control ? !event.shiftKey && event.key.toLowerCase() === "k" : event.key === "/" && !finderTyping(event.target);
  if (asked && finderOpen()) event.preventDefault();
}

function finderOnFieldKey(event) {
  const count = finderItems.length;
  if (event.key === "ArrowDown" || event.key === "ArrowUp") {
    event.preventDefault();
    if (count) finderChoose((finderChosen + (event.key === "ArrowDown" ? 1 : count - 1)) % count);
  } else if (event.key === "Enter") {
    event.preventDefault();
    if (finderChosen >= 0) finderGo(finderItems[finderChosen]);
  }
}

function finderOnResultClick(event) {
  const option = event.target instanceof Element ? event.target.closest("[data-finderoption]") : null;
  if (option) finderGo(finderItems[Number(option.getAttribute("data-finderoption"))]);
}

// The record's place in view and in focus, below the sticky bars.
function finderReach(element) {
  element.scrollIntoView({ block: "center", behavior: "instant" });
  element.focus({ preventScroll: true });
}

// Scout lists the playlist, with its heading in focus; its card is
// brought in when the list holds it further down, else the filters make
// way and Scout's search names it.
function finderRevealPlaylist(record) {
  const place = () => scoutLast.findIndex((result) => result.record.id === record.id);
  let at = place();
  if (at < 0 || at >= FINDER_SCOUT_REACH) {
    resetFilters();
    $("q").value = textOf(record.name);
    renderScoutFromTop();
    at = place();
  }
  if (at < 0) return;
  scoutShowAtLeast(at + 1);
  const heading = $("scoutCards").children[at].querySelector("h3");
  heading.tabIndex = -1;
  finderReach(heading);
}

// Going to a record: its section, the record in view and in focus, and
// its dialog where it has one. Records of another release switch to it.
const FINDER_GOES = {
  song(item) {
    chooseRelease(item.id);
    nav("settings");
    finderReach($("songTitle"));
  },
  playlist(item) {
    const record = playlist(item.id);
    if (!record) return;
    nav("scout");
    finderRevealPlaylist(record);
    showPlaylist(record.id);
  },
  entry(item) {
    chooseRelease(item.songId);
    if (!trackerRows(trackerFilter()).some((own) => own.playlistId === item.playlistId)) trackerSetFilter("");
    nav("tracker");
    const button = trackerEntryButton(item.playlistId);
    if (button) finderReach(button);
    openEdit(item.playlistId);
  },
  reply(item) {
    nav("automation");
    const match = [...$("autoQueue").querySelectorAll("[data-automatch]")].find((button) => button.dataset.automatch === item.id);
    const row = match && match.closest("tr");
    if (!row) return;
    const message = row.querySelector("details");
    if (message) message.open = true;
    finderReach(row.querySelector("[data-autoapprove]:not(:disabled)") || match);
  },
};

function finderGo(item) {
  if (!item) return;
  finderOpener = null;
  $("finderDialog").close();
  FINDER_GOES[item.kind](item);
}

function finderOnClose() {
  const opener = finderOpener;
  finderOpener = null;
  if (opener && opener.isConnected && opener.focus) opener.focus();
}

export function bindFinder() {
  document.addEventListener("keydown", finderOnPageKey);
  $("finderOpen").addEventListener("click", finderOpen);
  $("finderClose").addEventListener("click", () => $("finderDialog").close());
  $("finderDialog").addEventListener("close", finderOnClose);
  $("finderInput").addEventListener("input", finderShow);
  $("finderInput").addEventListener("keydown", finderOnFieldKey);
  $("finderResults").addEventListener("click", finderOnResultClick);
}
