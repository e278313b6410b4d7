import { pitchWarnings } from "../model/model-campaign.js";
import { genreText } from "../model/model-genres.js";
import { playlistHealth, recordFollowers, trimFollowerHistories } from "../model/model-health.js";
import { addResearch, assure, entry, equivalent, playlist, removeEntries, removeEntriesAlters } from "../model/model-lookups.js";
import { clearField, contactsFrom, isArchived, setContacts, setField } from "../model/model-state.js";
import { n, textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { followerHistoryHTML, warningLineHTML } from "../display/display-health.js";
import { $, focusMark, restoreFocus, toast } from "../display/display-view.js";
import { html, pill, statusTag, tag, trustedHTML } from "../display/display.js";
import { change, toastSaved } from "../shell/door.js";
import { activePage } from "../shell/shell.js";
import { showCurator } from "./curator-view.js";
import { PUT_AWAY_WORDS, SCOUT_START, genreChoices, playlistFormValues, playlistPutAway, scoutFiltersFromKept, scoutFiltersToKeep, playlistFromForm, scoutCardFacts, scoutCardKey, scoutCounterText, scoutCriteria, scoutResults, scoutSearcher } from "./scout-logic.js";

// ---- Scout: the research desk ----
// The live playlist search panel takes its place above the filters once
// it is built; nothing stands in for it meanwhile.

// The playlist open in the dialog, or null while a new one is added.
let editingPlaylist = null;

// The filter controls, by id.
const SCOUT_CONTROLS = Object.keys(SCOUT_START);

// Cards built before, by playlist id: the line of what each showed and
// its node. A redraw mostly shows cards seen a moment ago, so those go
// back as they are; a card whose content changed is built anew.
const scoutCardCache = new Map();
const SCOUT_CACHE_MAX = 1000;

// Cards in the grid at a time. Thousands of cards cost the browser far
// more to place than a keystroke may take, so the list shows a screenful
// and more, and brings the next cards in order as it is scrolled near
// its end (or through "Show more"). The counters always count them all.
const SCOUT_BATCH = 48;
let scoutLimit = SCOUT_BATCH;
export let scoutLast = [];
// The line after the cards: how many are shown, and "Show more".
let scoutMoreLine = null;

// Draws the cards again when fewer than `count` are shown, in whole batches.
export function scoutShowAtLeast(count) {
  if (count <= scoutLimit) return;
  scoutLimit = Math.ceil(count / SCOUT_BATCH) * SCOUT_BATCH;
  drawScoutCards();
}
const SCOUT_AHEAD_PX = 1600;

export const SCOUT_EMPTY = trustedHTML(
  '<div class="empty scoutempty"><span class="big" aria-hidden="true">⌕</span>' +
  "<p>No playlists match these filters.</p>" +
  '<button type="button" class="btn sm" id="resetEmpty">Clear filters</button></div>');

export function scoutControlValues() {
  const raw = {};
  for (const id of SCOUT_CONTROLS) {
    const control = $(id);
    raw[id] = control.type === "checkbox" ? control.checked : control.value;
  }
  return raw;
}

function filters() {
  return scoutResults(scoutCriteria(scoutControlValues())).map((result) => result.record);
}

export function scoutCardHTML(f) {
  const label = (verb) => verb + " " + f.name;
  const platformTag = tag({ featured: f.featured, platform: f.platform, rateType: f.share ? "share" : "" });
  const forecast = f.forecast ?
    html`<div class="pltags">${pill("blue", f.forecast)} ${f.roi ? pill(f.roi.colour, f.roi.text) : ""}</div>` : "";
  return html`<article class="card plcard">
  <div class="plhead">
    <span class="avatar${f.featured ? " violet" : ""}" aria-hidden="true">${f.initials}</span>
    <div class="minimain"><h3 dir="auto">${f.name}</h3><small><bdi>${f.who}</bdi> · <bdi>${f.platform}</bdi></small></div>
    <span class="pill blue" title="Heuristic fit score, not placement probability">${f.score}</span>
  </div>
  <div class="pltags">${platformTag} ${f.flagged ? pill("red", "⚠ Flagged") : ""} ${f.status ? statusTag(f.status) : ""}</div>
  <p class="pldesc" dir="auto">${f.description}</p>
  <div class="metrics">
    <div><strong>${f.followers}</strong><small>${f.reachLabel}</small></div>
    <div><strong>${f.rate}</strong><small>${f.rateCaption}</small></div>
    <div><strong>${f.fee}</strong><small>Review fee</small></div>
  </div>
  ${forecast}
  ${warningLineHTML(f.warning)}
  <div class="plfoot">
    <button type="button" class="btn sm${f.shortlisted ? " on" : ""}" data-save="${f.id}" aria-pressed="${String(f.shortlisted)}"
      aria-label="${label(f.shortlisted ? "Shortlisted" : "Shortlist")}">${f.shortlisted ? "★ Shortlisted" : "☆ Shortlist"}</button>
    <button type="button" class="btn sm outline" data-details="${f.id}" aria-label="${label("Review")}">Review</button>
    <button type="button" class="btn sm link" data-curator="${f.id}" aria-label="${"Curator's record: " + f.name}">Curator</button>
    <button type="button" class="btn sm primary" data-pitch="${f.id}" aria-label="${label("Pitch")}">Pitch →</button>
  </div>
</article>`;
}

// The card nodes of the results, in order: cached ones where nothing
// they show has changed, the others parsed together in one go.
function scoutCardNodes(results) {
  const nodes = new Array(results.length);
  const missing = [];
  const health = scoutSearch.health();
  for (let i = 0; i < results.length; i += 1) {
    const facts = scoutCardFacts(results[i], health.signs(results[i].record));
    const key = scoutCardKey(facts);
    const cached = scoutCardCache.get(facts.id);
    if (cached && cached.key === key) nodes[i] = cached.node;
    else missing.push({ i, facts, key });
  }
  if (missing.length) {
    const holder = document.createElement("template");
    holder.innerHTML = html`${missing.map((miss) => scoutCardHTML(miss.facts))}`;
    const built = [...holder.content.children];
    missing.forEach((miss, j) => {
      nodes[miss.i] = built[j];
      scoutCardCache.set(miss.facts.id, { key: miss.key, node: built[j] });
    });
  }
  if (scoutCardCache.size > SCOUT_CACHE_MAX) {
    const shown = new Set(results.map((result) => result.record.id));
    for (const id of scoutCardCache.keys()) if (!shown.has(id)) scoutCardCache.delete(id);
  }
  return nodes;
}

function showsExactly(box, nodes) {
  const shown = box.children;
  if (shown.length !== nodes.length) return false;
  for (let i = 0; i < nodes.length; i += 1) if (shown[i] !== nodes[i]) return false;
  return true;
}

// Puts the first scoutLimit results in the grid, and the line that
// brings more after them while any are left.
function drawScoutCards() {
  const box = $("scoutCards");
  const shown = scoutLast.slice(0, scoutLimit);
  const nodes = scoutCardNodes(shown);
  if (scoutLast.length > shown.length) {
    scoutMoreLine.querySelector("span").textContent = "Showing " + shown.length + " of " + scoutLast.length + " results";
    nodes.push(scoutMoreLine);
  }
  if (!showsExactly(box, nodes)) box.replaceChildren(...nodes);
}

// Remembers recent results while the workspace stays as it is.
const scoutSearch = scoutSearcher();

// Called by render after every change to the workspace.
// The workspace whose kept filters the controls show: each document
// (loaded, restored, undone) puts its own back once.
let filtersShownFor = null;

function showKeptFilters() {
  if (filtersShownFor === state) return;
  filtersShownFor = state;
  const raw = scoutFiltersFromKept(state.scoutFilters);
  showGenreChoices(raw.g);
  for (const id of SCOUT_CONTROLS) {
    const control = $(id);
    if (control.type === "checkbox") control.checked = raw[id];
    else control.value = raw[id];
  }
}

// The genre filter lists the genres of the artist's playlists; a chosen
// genre stays listed.
let genreChoicesShown = "";

function showGenreChoices(chosen = $("g").value) {
  const genres = genreChoices(state.playlists);
  if (chosen && !genres.some((genre) => genreText(genre) === genreText(chosen))) genres.push(chosen);
  const shown = JSON.stringify(genres);
  if (shown === genreChoicesShown) return;
  genreChoicesShown = shown;
  $("g").innerHTML = html`<option value="">All genres</option>${genres.map((genre) => html`<option value="${genre}">${genre}</option>`)}`;
  $("g").value = chosen;
}

// The filters as the artist leaves them are kept with the workspace, so
// a reload shows Scout as it was; typing is kept once the field is left.
function keepFilters() {
  const kept = scoutFiltersToKeep(scoutControlValues());
  if (JSON.stringify(kept) === JSON.stringify(state.scoutFilters)) return;
  change("scout filters", (workspace) => {
    if (kept) setField(workspace, "scoutFilters", kept);
    else clearField(workspace, "scoutFilters");
  }, { redraw: false });
}

export function renderScout() {
  showKeptFilters();
  showGenreChoices();
  scoutSearch.forget();
  drawScoutResults();
}

function drawScoutResults() {
  const results = scoutSearch.results(scoutCriteria(scoutControlValues()));
  scoutLast = results;
  $("scoutCounter").textContent = scoutCounterText(results.length, state.playlists.length);
  $("scoutShown").textContent = results.length + " results";
  if (!results.length) {
    $("scoutCards").innerHTML = SCOUT_EMPTY;
    return;
  }
  drawScoutCards();
}

// The next cards, after those shown. From "Show more" the focus goes to
// the first of them, where reading goes on.
function showMoreScout(moveFocus) {
  if (scoutLast.length <= scoutLimit) return;
  const first = scoutLimit;
  scoutLimit += SCOUT_BATCH;
  drawScoutCards();
  if (moveFocus) {
    const card = $("scoutCards").children[first];
    const button = card && card.querySelector("button");
    if (button) button.focus();
    return;
  }
  // On a tall window the end may still be near: the watcher only speaks
  // when that changes, so look once more after this frame.
  requestAnimationFrame(() => {
    if (scoutMoreLine.isConnected && scoutMoreLine.getBoundingClientRect().top < window.innerHeight + SCOUT_AHEAD_PX &&
        activePage === "scout") showMoreScout(false);
  });
}

// A new set of filters starts again at the top of the list. Only the
// controls changed, so what the searcher remembers still holds.
export function renderScoutFromTop() {
  scoutLimit = SCOUT_BATCH;
  drawScoutResults();
}

export function resetFilters() {
  for (const id of SCOUT_CONTROLS) {
    const control = $(id);
    if (control.type === "checkbox") control.checked = SCOUT_START[id];
    else control.value = SCOUT_START[id];
  }
  renderScoutFromTop();
  keepFilters();
}

// Whether taking the entry off the shortlist would delete something the
// artist wrote.
function holdsOwnWork(record) {
  return (record.customPitch !== null && record.customPitch !== undefined && record.customPitch !== "") ||
    textOf(record.notes) !== "" || textOf(record.followUpPitch) !== "";
}

export function shortlist(id) {
  const own = entry(id);
  if (own && own.status !== "saved") {
    toast("Already in tracker — use Tracker to update the result.");
    return;
  }
  if (own) {
    // A typed pitch goes with the entry; it is not dropped unasked.
    if (holdsOwnWork(own) &&
        !confirm("Remove this playlist from the shortlist? The pitch and notes you wrote for it will be deleted.")) return;
    const removing = (record) => record === own;
    changeShortlist("remove from shortlist", (workspace) => {
      removeEntries(workspace, removing);
      return "Removed from shortlist";
    }, { undoable: true, alters: (workspace) => removeEntriesAlters(workspace, removing) });
    return;
  }
  changeShortlist("shortlist", (workspace) => {
    assure(id);
    // Said, never refused: the artist may mean to pitch again.
    const warnings = pitchWarnings(workspace, id, workspace.activeSong, today());
    return warnings.length ? "Added to shortlist. " + warnings.join(". ") + "." : "Added to shortlist";
  });
}

// The redraw keeps the focus where it was, on the card's new button.
function changeShortlist(name, make, options = {}) {
  const mark = focusMark();
  return change(name, make, {
    ...options,
    then: () => {
      const page = $("page-" + activePage);
      if (page) restoreFocus(mark, page);
    },
  });
}

const PLAYLIST_FIELDS = ["name", "curator", "url", "spotify", "platform", "genres", "followers", "rate", "rateType",
  "cost", "country", "researchConfidence", "scenarioStreams", "note", "redFlag", "email", "website", "socials"];

export function showPlaylist(id) {
  const form = $("playlistForm");
  editingPlaylist = id || null;
  // Every field empty, the lists on their first choice, the flag off.
  form.reset();
  const history = $("playlistHistory");
  history.hidden = editingPlaylist === null;
  history.replaceChildren();
  if (editingPlaylist !== null) {
    const record = playlist(editingPlaylist);
    if (!record) return;
    history.innerHTML = followerHistoryHTML(record, playlistHealth(state).signs(record));
    const values = playlistFormValues(record);
    for (const field of PLAYLIST_FIELDS) {
      const control = form.elements[field];
      if (control.type === "checkbox") control.checked = values[field];
      // A platform outside the four choices leaves the list without one.
      else control.value = values[field];
    }
  }
  $("playlistCurator").hidden = editingPlaylist === null;
  const putAway = editingPlaylist === null ? "" : playlistPutAway(state, editingPlaylist);
  $("playlistPutAway").hidden = !putAway;
  $("playlistPutAway").textContent = PUT_AWAY_WORDS[putAway] || "";
  $("playlistDialog").showModal();
}

// A playlist never pitched goes, with Undo; one with pitches is archived
// (its history stays in the Tracker, Results and the curator's record);
// an archived one comes back.
function putPlaylistAway() {
  const id = editingPlaylist;
  const how = id === null ? "" : playlistPutAway(state, id);
  if (!how) return;
  $("playlistDialog").close();
  const pitched = (own) => own.playlistId === id;
  change(how + " playlist", (workspace) => {
    const record = workspace.playlists.find((item) => item.id === id);
    if (how === "restore") {
      clearField(record, "archived");
      return "Playlist restored to Scout";
    }
    if (how === "archive") {
      setField(record, "archived", today());
      return "Playlist archived: its pitches stay in the Tracker and Results";
    }
    removeEntries(workspace, pitched);
    workspace.playlists.splice(workspace.playlists.indexOf(record), 1);
    if (workspace.selection === id) workspace.selection = (workspace.playlists.find((item) => !isArchived(item)) || workspace.playlists[0]).id;
    return "Playlist removed";
  }, {
    undoable: true,
    alters: (workspace) => (how === "remove"
      ? [workspace.playlists, ...removeEntriesAlters(workspace, pitched)]
      : [workspace.playlists.find((item) => item.id === id)]),
  });
}

// From the playlist's research to everything about its curator.
function openPlaylistCurator() {
  const id = editingPlaylist;
  $("playlistDialog").close();
  if (id !== null) showCurator(id);
}

function savePlaylist(event) {
  event.preventDefault();
  const fields = $("playlistForm").elements;
  const raw = {};
  for (const field of PLAYLIST_FIELDS) {
    raw[field] = fields[field].type === "checkbox" ? fields[field].checked : fields[field].value;
  }
  const data = playlistFromForm(raw);
  const contacts = contactsFrom(raw);
  const stored = editingPlaylist === null ? undefined : playlist(editingPlaylist);
  let duplicate = false;
  change("save playlist", (workspace) => {
    if (stored) {
      const before = n(stored.followers);
      // The id, the audience caption, the featured mark and the source stay.
      Object.assign(stored, data);
      setContacts(stored, contacts, true);
      // A figure the artist typed joins the history; one left as it was is
      // nothing newly learnt.
      if (data.followers !== null && data.followers !== before) recordFollowers(stored, data.followers, "edit");
    } else {
      const known = workspace.playlists.find((record) => equivalent(record, data));
      duplicate = Boolean(known);
      const record = known || addResearch(data);
      if (!known) setContacts(record, contacts, true);
      if (!known && data.followers !== null) recordFollowers(record, data.followers, "edit");
      workspace.selection = record.id;
    }
    trimFollowerHistories(workspace.playlists);
    $("playlistDialog").close();
  });
  if (duplicate) toast("That playlist already exists — opened its details instead");
  else toastSaved("Playlist saved");
}

export function bindScout() {
  // Every filter redraws at once, on each keystroke and each change.
  $("scoutFilters").addEventListener("input", (event) => {
    if (SCOUT_CONTROLS.includes(event.target.id)) renderScoutFromTop();
  });
  $("scoutFilters").addEventListener("change", (event) => {
    if (SCOUT_CONTROLS.includes(event.target.id)) keepFilters();
  });
  // The line after the cards is kept aside while no more are left.
  const more = document.createElement("div");
  more.className = "scoutmore";
  more.innerHTML = html`<span></span> <button type="button" class="btn sm outline" id="scoutMoreButton">Show more</button>`;
  scoutMoreLine = more;
  more.querySelector("button").addEventListener("click", (event) => showMoreScout(event.detail === 0));
  // Well before the end comes into view, so scrolling does not wait.
  const watch = new IntersectionObserver((seen) => {
    if (seen.some((item) => item.isIntersecting)) showMoreScout(false);
  }, { rootMargin: "0px 0px " + SCOUT_AHEAD_PX + "px 0px" });
  watch.observe(more);
  $("clearFilters").addEventListener("click", resetFilters);
  $("playlistCurator").addEventListener("click", openPlaylistCurator);
  $("playlistPutAway").addEventListener("click", putPlaylistAway);
  $("scoutCards").addEventListener("click", (event) => {
    if (!(event.target instanceof Element) || !event.target.closest("#resetEmpty")) return;
    resetFilters();
    // The button is gone with the empty box; the search field takes over.
    $("q").focus();
  });
  $("addPlaylist").addEventListener("click", () => showPlaylist(null));
  $("playlistForm").addEventListener("submit", savePlaylist);
}
