import { hubReq, hubSupported } from "../hub/hub.js";
import { isRecord } from "../model/model-values.js";
import { $ } from "../display/display-view.js";
import { change, toastSaved } from "../shell/door.js";
import { renderScout } from "./scout-view.js";
import { LIVE_FULL, LIVE_LOOKING, LIVE_NEEDS_PROGRAM, LIVE_QUERY_MIN, LIVE_REFRESHED, LIVE_SAVED_TOAST, liveScoutCardFacts, liveScoutDetailFailText, liveScoutDetailPath, liveScoutDirectLink, liveScoutFailText, liveScoutFoundText, liveScoutKeepFigures, liveScoutNextOffset, liveScoutPage, liveScoutRefreshed, liveScoutSave, liveScoutSearchPath, liveScoutShows } from "./search-logic.js";

// ---- Live playlist search: the panel at the top of Scout ----
// The answers come from outside the program, so the cards are built from
// document nodes whose texts are set as text, never parsed as markup.

let liveScoutRows = [];
let liveScoutOffset = 0;
let liveScoutQuery = "";
// Rows whose figures came from a Public stats lookup.
const liveScoutLookedUp = new WeakSet();

function liveInfo(text) {
  $("liveScoutStatus").textContent = text;
}

function liveNode(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function liveMetric(value, caption) {
  const cell = liveNode("div");
  cell.append(liveNode("strong", "", value), liveNode("small", "", caption));
  return cell;
}

function liveScoutCard(row, position) {
  const facts = liveScoutCardFacts(row);
  const card = liveNode("article", "card plcard livecardrow");
  const heading = liveNode("h3", "", facts.name);
  heading.id = "liveScoutName" + position;
  heading.dir = "auto";
  const curator = liveNode("p", "muted small", facts.curator);
  curator.dir = "auto";
  const description = liveNode("p", "muted small", facts.description);
  description.dir = "auto";
  const metrics = liveNode("div", "metrics livemetrics");
  metrics.append(
    liveMetric(facts.followers, "Playlist followers"),
    liveMetric(facts.tracks, "Playlist items"),
    liveMetric("Not public", "Actual playlist streams"),
  );
  const view = liveNode("a", "btn sm outline", "View on Spotify ↗");
  view.href = facts.url;
  view.target = "_blank";
  view.rel = "noopener noreferrer";
  const stats = liveNode("button", "btn sm", "Public stats");
  stats.type = "button";
  stats.dataset.liveStats = String(position);
  const save = liveNode("button", "btn sm primary", "Save to Scout");
  save.type = "button";
  save.dataset.liveSave = String(position);
  // Each button says which playlist it is about.
  for (const control of [view, stats, save]) control.setAttribute("aria-describedby", heading.id);
  const buttons = liveNode("div", "plfoot");
  buttons.append(view, stats, save);
  card.append(heading, curator, description, metrics, buttons);
  return card;
}

// The rows' public follower figures join the histories of the stored
// playlists they name; the cards below then show what that changed.
function keepLiveFigures(rows, source) {
  if (change("live figures", () => (liveScoutKeepFigures(rows, source) ? undefined : false), { redraw: false })) renderScout();
}

function renderLiveScout() {
  const cards = [];
  liveScoutRows.forEach((row, position) => {
    if (liveScoutShows(row)) cards.push(liveScoutCard(row, position));
  });
  $("liveScoutResults").replaceChildren(...cards);
}

async function searchLiveScout() {
  const button = $("liveScoutSearch");
  button.disabled = true;
  liveInfo(LIVE_LOOKING);
  try {
    if (!hubSupported) throw new Error(LIVE_NEEDS_PROGRAM);
    const page = liveScoutPage(await hubReq(liveScoutSearchPath(liveScoutQuery, liveScoutOffset)));
    liveScoutRows = page.rows;
    renderLiveScout();
    $("liveScoutNext").hidden = !page.more;
    liveInfo(liveScoutFoundText(page.rows.length));
    keepLiveFigures(page.rows, "search");
  } catch (error) {
    liveInfo(liveScoutFailText(error.message));
  } finally {
    button.disabled = false;
  }
}

function submitLiveScout(event) {
  event.preventDefault();
  liveScoutOffset = 0;
  liveScoutQuery = $("liveScoutTerm").value.trim();
  if (liveScoutQuery.length < LIVE_QUERY_MIN) return;
  $("liveScoutResults").replaceChildren();
  $("liveScoutNext").hidden = true;
  searchLiveScout();
}

function nextLiveScout() {
  liveScoutOffset = liveScoutNextOffset(liveScoutOffset);
  searchLiveScout();
}

async function liveScoutStats(button, position) {
  const row = liveScoutRows[position];
  // A disabled button loses the focus; it comes back when the answer does.
  const focused = document.activeElement === button;
  button.disabled = true;
  try {
    const answer = await hubReq(liveScoutDetailPath(row.id));
    // The rows may have changed meanwhile; only the same playlist takes
    // the figures.
    const refreshed = liveScoutRefreshed(liveScoutRows[position], answer);
    if (refreshed) {
      liveScoutRows[position] = refreshed;
      liveScoutLookedUp.add(refreshed);
      renderLiveScout();
      liveInfo(LIVE_REFRESHED);
      keepLiveFigures([refreshed], "stats");
      // The card was rebuilt; the focus stays on its button.
      const again = $("liveScoutResults").querySelector('[data-live-stats="' + position + '"]');
      if (again && focused) again.focus();
    }
  } catch (error) {
    liveInfo(liveScoutDetailFailText(error.message));
  } finally {
    button.disabled = false;
    if (focused && button.isConnected && document.activeElement === document.body) button.focus();
  }
}

function liveScoutSaveRow(row) {
  const saved = change("save live playlist", () => {
    if (!liveScoutSave(row)) return false;
    liveScoutKeepFigures([row], liveScoutLookedUp.has(row) ? "stats" : "search");
  }, { redraw: false });
  if (!saved) {
    liveInfo(LIVE_FULL);
    return;
  }
  renderScout();
  toastSaved(LIVE_SAVED_TOAST);
}

function onLiveScoutClick(event) {
  const button = event.target instanceof Element ? event.target.closest("[data-live-save],[data-live-stats]") : null;
  if (!button) return;
  const saving = button.hasAttribute("data-live-save");
  const position = Number(saving ? button.dataset.liveSave : button.dataset.liveStats);
  const row = liveScoutRows[position];
  if (!isRecord(row) || !row.id) return;
  if (saving) liveScoutSaveRow(row);
  else liveScoutStats(button, position);
}

export function bindLiveScout() {
  $("liveScoutForm").addEventListener("submit", submitLiveScout);
  $("liveScoutNext").addEventListener("click", nextLiveScout);
  $("liveScoutTerm").addEventListener("input", () => {
    $("liveScoutOpenSpotify").href = liveScoutDirectLink($("liveScoutTerm").value);
  });
  $("liveScoutResults").addEventListener("click", onLiveScoutClick);
}
