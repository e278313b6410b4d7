import { NOT_LET_IN, desktopLocal, hubAnswer, hubChecked, hubFirstReads, hubMarkStoredRead, hubReq, hubUseToken } from "../hub/hub.js";
import { fitFollowerHistories } from "../model/model-health.js";
import { KEY, RECOVERY_KEY, sanitizeState, starter, validData } from "../model/model-state.js";
import { mkid, today } from "../model/model-values.js";
import { state, storeReplace } from "../model/store.js";
import { $, download, toast, withdrawSavedToast } from "../display/display-view.js";
import { html } from "../display/display.js";
import { changesMade, recordChange } from "../shell/door.js";
import { activePage, render } from "../shell/shell.js";
import { inboxRefusal, inboxRefusedText } from "../sections/automation-logic.js";
import { backupStart } from "../sections/backup-view.js";
import { renderWelcome } from "../sections/home-view.js";
import { showPayout } from "../sections/reports-view.js";
import { BACKUP_TYPE, backupFileName, backupText } from "../sections/settings-logic.js";
import { announceMigration, migrateLegacy, songDetailsUnsaved } from "../sections/settings-view.js";
import { SAVE_ENVELOPE_BYTES, historyBytes, sizeFits, sizeJsonPieces, sizeSaveRefusal, sizeStorageFullText, utf8Bytes } from "../sections/size-logic.js";
import { workspaceSizeLearn, workspaceSizeMax } from "../sections/size-view.js";
import { SAVE_ID_HEADER, hubNewSaveId, hubSendAgainAsItWas, readJsonBody } from "./sync-logic.js";

// ---- Sync: browser storage, or the local server's protected store ----


const SAVE_DELAY_MS = 500;
const SAVE_RETRY_MS = 2000;
const POLL_MS = 60000;
// The local server refuses larger acknowledgements.
const ACK_BATCH = 200;

const NOT_SAVED_BADGE = "NOT SAVED — make a backup";
export const UNREADABLE_BADGE = "Stored data unreadable or storage unavailable — export backups";
const SECOND_TAB_TEXT = "A second app tab changed the database. Your local work is preserved; close other tabs and reload to reconcile.";

// What the poll reads after the status: the inbox, which the Automation
// page reads and shows; connected at start-up.
const hubParts = { readInbox: async () => {} };

export function hubConnect(parts) {
  Object.assign(hubParts, parts);
}

export let hubReady = false;
let hubRevision = 0;
let hubBusy = false;
export let hubDirty = false;
export let hubSaveTimer = null;
export let hubInFlight = false;
// A save that may stand on the PC though no answer said so:
// { id, body, sending, covered }, sent again as it was until the save
// itself answers, or null.
let hubUnanswered = null;
export const hubPendingIds = new Set();
export let storageOK = true;
// Syncing has ended for this page load (a revision conflict, or a failed
// start): changes stay in memory only, and the badge must not say saving.
let hubStopped = false;

// Whether the page holds work that is not on the PC, whatever the reason
// (a conflict, failing saves, no program): every change counts up (the
// door's changesMade), and a confirmed save or storage write records how
// far it reached.
let hubSavedChanges = 0;
let hubLastSaved = null;
// Why saving is not working right now, shown at every width: null, or
// { kind: "failing" | "conflict" | "start", message }.
let hubProblem = null;


function hubUnsaved() {
  return changesMade !== hubSavedChanges || (hubReady && (hubDirty || hubInFlight));
}

export function setSaveBadge(text, look = "saving") {
  const badge = $("saveState");
  badge.textContent = text;
  badge.className = "savestate " + look;
}

function hubSavedAt() {
  return hubLastSaved ? "Last saved at " + hubLastSaved.toLocaleTimeString() + "." : "Nothing was saved from this window yet.";
}

const PROBLEM_TEXTS = {
  failing: (message) => "Trackwell could not save them (" + message + ") and tries again every 2 seconds.",
  conflict: () => "Another tab or window saved the workspace, so this one stopped saving to keep from overwriting that work. " +
    (hubUnsaved() ? "Download a backup of this window's workspace, then reload to continue with the saved one." : "Reload to continue with the saved one."),
  start: (message) => "Trackwell could not load the workspace stored on this PC (" + message + "), so this window saves nothing. Reload once the program is running.",
  size: (message) => message,
  locked: () => "Trackwell was started again and lets in only the window it opens, so this one waits. Once that window is open in this browser, this one saves again; it tries every 2 seconds.",
  // The program's own sentence: saving is off, why, and that it resumes.
  storage: (message) => message + " Until then, keep this window open or download a backup (Setup & Data → Backup everything).",
};

// The status says when the PC's data folder takes no writes (a full or
// read-only disk): the page says so before any save fails, and again
// once it takes them.
function hubStorageLearn(status) {
  const problem = typeof status.storage_problem === "string" ? status.storage_problem : "";
  if (problem && (!hubProblem || hubProblem.kind === "failing" || hubProblem.kind === "storage")) {
    hubProblem = { kind: "storage", message: problem };
  } else if (!problem && hubProblem && hubProblem.kind === "storage") {
    hubProblem = null;
  }
}

// Whether the page says now that changes are not being saved.
export function hubSavingFails() {
  return hubProblem !== null || !storageOK;
}


// The badge in the sidebar, and the banner above the page that every
// width shows, say the same: saving, saved, or not saved and why.
function hubShowSaving() {
  const alert = $("saveAlert");
  if (hubProblem) {
    withdrawSavedToast();
    setSaveBadge(NOT_SAVED_BADGE, "failed");
    $("saveWhen").textContent = hubSavedAt();
    $("saveAlertTitle").textContent = hubProblem.kind === "storage" ? "Saving is off." : hubUnsaved() ? "Changes are not saved." : "This window no longer saves.";
    $("saveAlertText").textContent = PROBLEM_TEXTS[hubProblem.kind](hubProblem.message) + " " + hubSavedAt();
    $("saveReload").hidden = hubProblem.kind !== "conflict" && hubProblem.kind !== "start";
    alert.hidden = false;
    return;
  }
  alert.hidden = true;
  $("saveWhen").textContent = "";
  if (hubDirty || hubInFlight) setSaveBadge("Saving securely…", "saving");
  else setSaveBadge("Saved securely on this PC", "saved");
}

function hubStop(kind, message) {
  hubReady = false;
  hubDirty = false;
  hubStopped = true;
  clearTimeout(hubSaveTimer);
  hubProblem = { kind, message };
  hubShowSaving();
}

// A window the program did not open holds nothing of the workspace: the
// whole page says how to get in.
function hubShowLocked() {
  document.body.innerHTML = html`<main class="endstate"><div class="card pad endcard"><span class="brandicon endicon" aria-hidden="true"></span><h1 tabindex="-1">Open your workspace from Trackwell</h1> <p>To keep your workspace private, Trackwell lets in only the window it opens itself.</p> <p>Start Trackwell again (double-click Trackwell.exe): it opens your workspace in a new window. You can close this one.</p></div></main>`;
  document.querySelector(".endstate h1").focus();
}

// What the door calls after every change.
export function persist() {
  if (desktopLocal) {
    storageOK = true;
    if (hubProblem) hubShowSaving();
    else setSaveBadge("Saving securely…", "saving");
  } else {
    const text = JSON.stringify(state);
    let full = false;
    try {
      localStorage.setItem(KEY, text);
      storageOK = true;
      hubSavedChanges = changesMade;
    } catch (error) {
      storageOK = false;
      full = error && error.name === "QuotaExceededError";
    }
    if (storageOK) setSaveBadge("Saved locally", "saved");
    else {
      setSaveBadge(NOT_SAVED_BADGE, "failed");
      withdrawSavedToast();
    }
    hubShowStorageWarning(storageOK ? null : full ? "full" : "unavailable", full ? utf8Bytes(text) : 0);
  }
  if (hubReady) scheduleHubSave();
}

// The browser-mode banner says what is true: either this browser keeps
// nothing, or what it kept before could not be read (and was kept aside).
// A full storage says how large the workspace has grown (bytes).
const STORAGE_WARNINGS = {
  unreadable: () => ["Your saved workspace could not be read.",
    " This window started a new workspace; the unreadable data is kept aside in this browser as a recovery copy (Setup & Data → Download recovery copy). Your next change here is saved over the unreadable data."],
  unavailable: () => ["Saving is unavailable in this browser window.",
    " Your changes may disappear when you close the page. Open the app in Chrome or Edge and use Setup & Data → Backup everything to keep a copy."],
  full: (bytes) => ["This browser's storage is full.", sizeStorageFullText(bytes)],
};

export function hubShowStorageWarning(reason, bytes = 0) {
  const warning = $("storageWarning");
  warning.hidden = reason === null;
  if (reason === null) return;
  const [title, text] = STORAGE_WARNINGS[reason](bytes);
  $("storageWarningTitle").textContent = title;
  $("storageWarningText").textContent = text;
}


export function scheduleHubSave() {
  hubDirty = true;
  clearTimeout(hubSaveTimer);
  hubSaveTimer = setTimeout(hubSave, SAVE_DELAY_MS);
}

// Acknowledged only after the state that records the events was saved,
// and removed only once the server took them; ids added meanwhile stay.
async function hubAckPending(ids) {
  for (let start = 0; start < ids.length; start += ACK_BATCH) {
    const batch = ids.slice(start, start + ACK_BATCH);
    await hubReq("/api/ack", { ids: batch });
    for (const id of batch) hubPendingIds.delete(id);
  }
}

export async function hubSave() {
  if (!hubReady || !hubDirty || hubInFlight) return;
  hubInFlight = true;
  let sending;
  let covered;
  let body;
  let written;
  let id;
  if (hubUnanswered) {
    // The same save again, never a newer one under its identity: only
    // what it carried may stand for the revision the program gave it.
    ({ id, body, sending, covered } = hubUnanswered);
    hubDirty = false;
  } else {
    // A change while the body was being written would make it a mix of
    // two documents: it is written again, with that change in it.
    do {
      hubDirty = false;
      sending = changesMade;
      written = state;
      // The ids whose outcome the state sent now holds. An inbox answer
      // that arrives while this save is on its way adds ids whose outcome
      // is not in it: those wait for the next save.
      covered = [...hubPendingIds];
      body = await hubSaveBody();
    } while (body !== null && (sending !== changesMade || written !== state));
    id = hubNewSaveId();
  }
  let stateSaved = false;
  let retry = true;
  if (body === null) {
    // Nothing is sent, and nothing retried until the next change: the
    // same document would be refused again.
    hubInFlight = false;
    hubDirty = true;
    hubShowSaving();
    return;
  }
  try {
    const reply = await hubReq("/api/state", body, { [SAVE_ID_HEADER]: id });
    stateSaved = true;
    hubUnanswered = null;
    // Changes made while an unanswered save waited to go again are not in it.
    if (sending !== changesMade) hubDirty = true;
    hubRevision = reply.rev;
    hubSavedChanges = sending;
    hubLastSaved = new Date();
    hubProblem = null;
    hubTellTabs({ type: "saved", rev: hubRevision });
    if (covered.length) await hubAckPending(covered);
  } catch (error) {
    const message = error && error.message ? error.message : String(error);
    if (!stateSaved && error.status === 409) {
      // The other tab's document is now the stored one; saving over it
      // would lose its work, so this tab stops and keeps its own in memory.
      hubStop("conflict", message);
      hubShow("offline", SECOND_TAB_TEXT);
    } else if (!stateSaved && error.status === 413) {
      // Too large as stored: sent again it would be refused again, so
      // the next change sends the next attempt.
      hubDirty = true;
      retry = false;
      hubUnanswered = null;
      hubProblem = { kind: "size", message };
    } else {
      hubDirty = true;
      if (!stateSaved) hubUnanswered = hubSendAgainAsItWas(error) ? { id, body, sending, covered } : null;
      // A failed acknowledgement loses nothing: the state is on the PC.
      // A restarted program refuses this window's session until the
      // window it opens shares a new one with the browser.
      // A save refused while the data folder takes no writes keeps the
      // reason the status gave rather than the save's own words.
      if (!stateSaved && !(hubProblem && hubProblem.kind === "storage" && error.status === 500)) {
        hubProblem = { kind: error.status === NOT_LET_IN ? "locked" : "failing", message };
      }
    }
    $("liveMiniStats").textContent = "Save problem: " + message +
      " — recent changes are NOT confirmed saved. Keep the app open; export a backup if the error continues.";
  } finally {
    hubInFlight = false;
  }
  hubShowSaving();
  if (hubDirty && hubReady && retry) {
    clearTimeout(hubSaveTimer);
    hubSaveTimer = setTimeout(hubSave, SAVE_RETRY_MS);
  }
}

// The body of a save, measured once, or null when the workspace is too
// large for the program to save (the problem then says so in words).
// Follower figures give way first: they never make it too large. When
// even none would not make it fit, they stay.
async function hubSaveBody() {
  const max = workspaceSizeMax();
  let written = await hubWriteWorkspace();
  if (!sizeFits(written.size, max) && sizeFits(written.size - historyBytes(state.playlists), max) &&
    fitFollowerHistories(state, max - SAVE_ENVELOPE_BYTES)) {
    render();
    written = await hubWriteWorkspace();
  }
  if (!sizeFits(written.size, max)) {
    hubProblem = { kind: "size", message: sizeSaveRefusal(written.size, max) };
    $("liveMiniStats").textContent = "Save problem: " + hubProblem.message;
    return null;
  }
  return new Blob(['{"state":', written, ',"rev":' + JSON.stringify(hubRevision) + "}"]);
}

// How long the page's script may write a save's body before it lets
// typing, scrolling and drawing have their turn; how much text it hands
// the browser to encode at once, which takes about as long again; and
// how many encoded parts it joins at once (each join costs per part).
const SAVE_SLICE_MS = 8;
const SAVE_PIECE_UNITS = 65536;
const SAVE_JOIN_PARTS = 32;

// Resolves in a task of its own, right after whatever waits already
// (a timer would wait at least 4 ms once nested).
function hubNextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
}

// The JSON text of the workspace as UTF-8, a slice at a time: a large
// workspace would otherwise hold the page still while it is written,
// and again while the browser copies the text into the request. Its
// size is the bytes the save sends.
async function hubWriteWorkspace() {
  const joined = [];
  let encoded = [];
  let pieces = [];
  let units = 0;
  let began = performance.now();
  for (const piece of sizeJsonPieces(state)) {
    pieces.push(piece);
    units += piece.length;
    if (units < SAVE_PIECE_UNITS) continue;
    encoded.push(new Blob(pieces));
    pieces = [];
    units = 0;
    if (encoded.length === SAVE_JOIN_PARTS) {
      joined.push(new Blob(encoded));
      encoded = [];
    }
    if (performance.now() - began < SAVE_SLICE_MS) continue;
    await hubNextTask();
    began = performance.now();
  }
  return new Blob([...joined, ...encoded, ...pieces]);
}

// ---- Other tabs and windows on the same workspace ----
// Starting the program again opens one more tab on the same workspace.
// Tabs of one browser tell each other they are there, so the artist
// knows at once, and a save in one stops the others before they try to
// save over it.
const hubTabs = "BroadcastChannel" in window && desktopLocal ? new BroadcastChannel("trackwell-workspace") : null;
const hubTabId = mkid();
const hubOtherTabs = new Set();
// The newest revision another tab reported, also before this one is ready.
let hubPeerRevision = 0;

function hubTellTabs(message) {
  if (hubTabs) hubTabs.postMessage({ ...message, from: hubTabId });
}

function hubShowTabs() {
  $("tabNotice").hidden = hubOtherTabs.size === 0;
}

// Another tab saved: this one's next save would meet the conflict, so it
// stops now, before the artist adds work to it.
function hubStopBehind() {
  hubStop("conflict", "another tab saved first");
  hubShow("offline", SECOND_TAB_TEXT);
}

function hubOnTabMessage(event) {
  const message = event.data || {};
  if (typeof message.from !== "string" || message.from === hubTabId) return;
  if (message.type === "hello" || message.type === "here") {
    hubOtherTabs.add(message.from);
    if (message.type === "hello") hubTellTabs({ type: "here" });
  } else if (message.type === "bye") {
    hubOtherTabs.delete(message.from);
  } else if (message.type === "saved" && Number.isInteger(message.rev)) {
    hubOtherTabs.add(message.from);
    hubPeerRevision = Math.max(hubPeerRevision, message.rev);
    // A save still running finds out from the server's answer.
    if (hubReady && !hubInFlight && message.rev > hubRevision) hubStopBehind();
  }
  hubShowTabs();
}

// What the last status said of the account, for the checks that only
// make sense with one (the quiet update check), and whether the service
// refuses it.
export let hubConnected = false;
export let hubRefused = "";

const CONNECTED_TEXT = "Your inbox collects forwarded emails 24/7, including while this app is closed. Open Trackwell to sync new results.";

const HUB_MODES = {
  on: { badge: "✓ Connected", colour: "green", setup: false, connected: true },
  refused: { badge: "Refused by the service", colour: "red", setup: false, connected: true },
  setup: { badge: "Needs setup", colour: "gold", setup: true, connected: false },
  offline: { badge: "Unavailable", colour: "red", setup: false, connected: false },
};

function hubShow(mode, detail) {
  const look = HUB_MODES[mode];
  const badge = $("liveBadge");
  badge.textContent = look.badge;
  badge.className = "pill " + look.colour;
  $("inboxSetup").hidden = !look.setup;
  $("inboxConnected").hidden = !look.connected;
  $("liveDescription").textContent = detail;
}

export async function hubStatus() {
  if (!hubReady) return;
  try {
    const status = await hubReq("/api/status");
    hubUseToken(status.csrf);
    workspaceSizeLearn(status);
    hubStorageLearn(status);
    hubShowSaving();
    hubConnected = status.connected === true;
    if (hubConnected) {
      hubShowAccount(inboxRefusal(status.last_error));
      $("inboxAddress").textContent = status.alias || "";
    } else {
      hubShow("setup", "Connect a forwarding inbox once to receive future curator notifications automatically.");
    }
    let news = "No live inbox sync yet.";
    if (status.last_success) news = "Last inbox sync: " + new Date(status.last_success).toLocaleString();
    else if (status.last_error) news = "Connection issue: " + status.last_error;
    $("liveMiniStats").textContent = news;
    // The updater left the reason for this start: the artist learns why
    // Trackwell still runs the version it ran before.
    const failure = $("updateFailureNotice");
    failure.hidden = !status.update_failure;
    failure.textContent = status.update_failure ? "The last update could not finish: " + status.update_failure : "";
  } catch (error) {
    hubShow("offline", error.status === NOT_LET_IN ? PROBLEM_TEXTS.locked() : "Cannot reach the local app engine: " + error.message);
  }
}

// The connected account, accepted or refused by the service ("401",
// "403"): never "Connected" while the service turns it away.
export function hubShowAccount(refused) {
  hubRefused = refused;
  if (refused) hubShow("refused", inboxRefusedText(refused));
  else hubShow("on", CONNECTED_TEXT);
}

export async function hubTick() {
  if (!hubReady || hubBusy) return;
  hubBusy = true;
  try {
    await hubStatus();
    await hubParts.readInbox();
  } finally {
    hubBusy = false;
  }
}

// The answers to the reads start-up asked for first; the status's
// failure is the one told when both fail.
async function hubReadStart() {
  const status = hubAnswer(hubFirstReads.status).then(hubChecked);
  const stored = hubAnswer(hubFirstReads.state, readJsonBody).then(hubChecked);
  stored.catch(() => {});
  return { status: await status, stored: await stored };
}

export async function initHub() {
  if (!desktopLocal) {
    hubShow("offline", "Open Trackwell.exe to enable protected storage and automatic syncing.");
    return;
  }
  if (hubTabs) {
    hubTabs.addEventListener("message", hubOnTabMessage);
    hubTellTabs({ type: "hello" });
  }
  // Until the stored workspace is on screen, what shows is the start
  // state: assistive technology hears that it is still coming, and
  // nothing in it can be changed or backed up, as that would be lost or
  // miss the artist's own work.
  const workspaceView = $("workspace");
  workspaceView.setAttribute("aria-busy", "true");
  workspaceView.inert = true;
  try {
    const { status, stored } = await hubReadStart();
    hubUseToken(status.csrf);
    workspaceSizeLearn(status);
    hubStorageLearn(status);
    hubConnected = status.connected === true;
    hubRevision = stored.rev;
    hubMarkStoredRead();
    // The first screen is drawn at once; the page is busy to assistive
    // technology until what lies below it is drawn too.
    let drawn;
    if (stored.state !== null) {
      // A stored document this page cannot read stops here, before
      // syncing starts, so it is never saved over.
      storeReplace(sanitizeState(stored.state));
      showPayout();
      drawn = render({ restLater: true });
      // What is on screen is what the PC holds; nothing waits to be saved.
      hubSavedChanges = changesMade;
    }
    hubReady = true;
    workspaceView.inert = false;
    Promise.resolve(drawn).then(() => workspaceView.removeAttribute("aria-busy"));
    // Another tab saved while this one was loading: this one is behind.
    if (hubPeerRevision > hubRevision) {
      hubStopBehind();
      return;
    }
    // After the program found its saved workspace unreadable, the artist
    // chooses what comes in its place before anything is stored.
    const recovering = await backupStart(stored.state === null).catch(() => false);
    // A first start: the page's own start state, with what was merged
    // from the earlier apps, becomes the stored one.
    if (stored.state === null && !recovering) {
      scheduleHubSave();
      announceMigration();
      if (activePage === "home") renderWelcome();
    }
    hubShowSaving();
    await hubTick();
    setInterval(hubTick, POLL_MS);
  } catch (error) {
    workspaceView.removeAttribute("aria-busy");
    workspaceView.inert = false;
    if (!hubReady && error.status === NOT_LET_IN) {
      hubStopped = true;
      hubShowLocked();
      return;
    }
    if (!hubReady) hubStop("start", error.message);
    hubShow("offline", "App engine error: " + error.message);
  }
}

// Before a restore: what waits is saved first, so that the backup made
// of the current workspace holds it. Resolves to whether this window is
// in step with the PC.
const SETTLE_WAIT_MS = 100;
const SETTLE_TRIES = 150;

export async function hubSettle() {
  for (let tries = 0; hubReady && (hubDirty || hubInFlight) && tries < SETTLE_TRIES; tries += 1) {
    if (hubInFlight) await new Promise((resolve) => setTimeout(resolve, SETTLE_WAIT_MS));
    else {
      clearTimeout(hubSaveTimer);
      await hubSave();
    }
  }
  return hubReady && !hubDirty && !hubInFlight && hubProblem === null;
}

// After a restore on the PC: its workspace and revision, which this
// window takes as they are; other tabs learn that they are behind.
export async function hubTakeStored() {
  const stored = await hubReq("/api/state");
  hubRevision = stored.rev;
  hubTellTabs({ type: "saved", rev: hubRevision });
  return stored.state;
}

// Whether start-up found stored data it could not read (rather than no
// storage at all).
export let hubStorageUnreadable = false;

// Browser mode reads the workspace kept under KEY. Unreadable text is
// copied once to the recovery key before anything can overwrite it, and
// the page starts from the starter with a visible warning.
export function hubStartStorage() {
  try {
    const stored = desktopLocal ? null : localStorage.getItem(KEY);
    if (stored !== null) {
      const parsed = JSON.parse(stored);
      if (!validData(parsed)) throw new Error("Invalid saved data");
      storeReplace(sanitizeState(parsed));
    } else {
      storeReplace(starter());
      migrateLegacy();
      recordChange();
    }
  } catch {
    storageOK = false;
    hubStorageUnreadable = true;
    try {
      const unreadable = localStorage.getItem(KEY);
      if (unreadable !== null && localStorage.getItem(RECOVERY_KEY) === null) {
        localStorage.setItem(RECOVERY_KEY, unreadable);
      }
    } catch {
      // Storage itself is out of reach; the warning says so.
      hubStorageUnreadable = false;
    }
  }
  // The start state holds nothing of the artist's yet.
  hubSavedChanges = changesMade;
}

async function hubQuit() {
  if (hubDirty || hubInFlight) {
    try {
      await hubSave();
    } catch {
      // What matters is whether anything is still unsaved, checked next.
    }
  }
  // A workspace too large to save is not still saving: the question
  // below says what quitting loses.
  const tooLarge = hubProblem !== null && hubProblem.kind === "size";
  if ((hubDirty || hubInFlight) && !tooLarge) {
    alert("Some changes are still saving. Wait for Saved securely before quitting.");
    return;
  }
  // A window that stopped saving may hold work that is nowhere else.
  if (hubUnsaved()) {
    if (!confirm("Changes in this window are not saved on this PC and are lost when Trackwell stops. Quit anyway? (Cancel, then Download backup, to keep them.)")) return;
  }
  try {
    await hubReq("/api/quit", {});
  } catch (error) {
    alert("Could not close the app: " + error.message);
    return;
  }
  // Nothing is left to save to or poll; the process is ending, and what
  // was not saved the artist chose to leave.
  hubReady = false;
  hubSavedChanges = changesMade;
  hubShowStopped();
}

// The whole page gives way to one clear end state.
function hubShowStopped() {
  document.body.innerHTML = html`<main class="endstate"><div class="card pad endcard"><span class="brandicon endicon" aria-hidden="true"></span><h1 tabindex="-1">Trackwell has stopped.</h1> <p>You can close this window.</p></div></main>`;
  document.querySelector(".endstate h1").focus();
}

// Asks before the page is left or reloaded while it holds work that is
// not on the PC, for whatever reason, or song details typed and not saved.
function hubGuardLeaving(event) {
  if (hubUnsaved() || songDetailsUnsaved()) {
    event.preventDefault();
    event.returnValue = "";
  }
}

// The one-click way to keep what this window holds: a backup file that
// Setup & Data's import restores.
function hubDownloadBackup() {
  const name = backupFileName(today());
  download(name, backupText(state), BACKUP_TYPE);
  toast("Backup file created: " + name);
}

export function bindHub() {
  window.addEventListener("beforeunload", hubGuardLeaving);
  window.addEventListener("pagehide", () => hubTellTabs({ type: "bye" }));
  $("quitApp").addEventListener("click", hubQuit);
  $("saveBackup").addEventListener("click", hubDownloadBackup);
  $("saveReload").addEventListener("click", () => location.reload());
}
