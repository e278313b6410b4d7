import { desktopLocal, hubReq } from "../hub/hub.js";
import { sanitizeState, starter } from "../model/model-state.js";
import { state } from "../model/store.js";
import { $, showMarkup, toast } from "../display/display-view.js";
import { html } from "../display/display.js";
import { change, replaceWorkspace } from "../shell/door.js";
import { activePage, focusPageHeading, nav } from "../shell/shell.js";
import { undoOffer } from "../shell/undo-view.js";
import { backupRow, backupWarning, backupWarningText, dismissReminder, lastBackupLine, openRequestParts, passphraseProblem } from "./backup-logic.js";

// ---- Backups: the card in Setup & Data, the Overview's warning, the recovery screen ----

// The status shows relative times; read again now and then while open.
const STATUS_REFRESH_MS = 10 * 60 * 1000;
const RESTORED_TEXT = "Backup restored. The workspace is the one from that backup.";
const RESTORE_UNDONE_TEXT = "Undone. The workspace is back as it was before the restore.";

// What the sync code does for a restore: settle() saves what waits and
// says whether the window is in step with the PC; takeStored() reads the
// stored workspace and its revision. Connected at start-up.
const backupParts = { settle: async () => true, takeStored: async () => null };

export function backupConnect(parts) {
  Object.assign(backupParts, parts);
}

// The last answer of GET /api/backups, or null until there is one.
let backupStatus = null;
// The backup a passphrase is asked for: its name, or null.
let askingFor = null;
// Whether syncing with the program started: before that (or when it
// failed) the page asks it nothing about backups.
let backupStarted = false;
// When the status was last read (ms).
let backupReadAt = 0;
// How old the status may be when the card is opened.
const STATUS_FRESH_MS = 60 * 1000;

function say(text, where = "backupStatus") {
  $(where).textContent = text;
}

function messageOf(error) {
  return error && error.message ? error.message : String(error);
}

export async function backupRefresh() {
  if (!desktopLocal) return;
  try {
    backupStatus = await hubReq("/api/backups");
    backupReadAt = Date.now();
  } catch (error) {
    say("The backup status could not be read: " + messageOf(error));
    return;
  }
  renderBackups();
  if (activePage === "home") renderBackupNotice();
}

// ---- The card ----

// Setup & Data is on screen: what is known at once, then the news.
export function backupShow() {
  renderBackups();
  if (backupStarted && Date.now() - backupReadAt > STATUS_FRESH_MS) backupRefresh();
}

export function renderBackups() {
  const card = $("backupCard");
  if (!card) return;
  if (!desktopLocal) {
    // Nothing here can work without the program.
    $("backupBrowserOnly").hidden = false;
    for (const id of ["backupSetup", "backupOn", "backupListBox", "backupAsk", "backupOpenForm"]) $(id).hidden = true;
    return;
  }
  const status = backupStatus;
  const setUp = status !== null && status.set_up === true;
  $("backupSetup").hidden = status === null || setUp;
  $("backupOn").hidden = !setUp;
  const pill = $("backupPill");
  pill.hidden = status === null;
  pill.textContent = setUp ? "On" : "Not set up";
  pill.className = "pill " + (setUp ? "green" : "gold");
  if (status === null) return;
  if (!setUp) {
    const folder = $("backupFolder");
    if (!folder.value) folder.value = status.default_folder || "";
  } else {
    const line = lastBackupLine(status, Date.now());
    showMarkup($("backupLine"), html`${line.lead}<bdi>${line.folder}</bdi>`);
    $("backupError").hidden = !status.error;
    $("backupError").textContent = status.error || "";
  }
  renderBackupList(status);
}

function renderBackupList(status) {
  const rows = (Array.isArray(status.backups) ? status.backups : []).map((backup) => backupRow(backup));
  $("backupListBox").hidden = rows.length === 0;
  showMarkup($("backupList"), html`<ul class="backuprows">${rows.map((row) => html`<li class="backuprow">
    <div class="backupmain"><strong>${row.date}</strong><small class="muted">${row.size}${row.counts ? " · " + row.counts : ""}</small>${row.note ? html`<small class="backupnote">${row.note}</small>` : ""}</div>
    ${row.opens === "damaged" ? "" : html`<button type="button" class="btn sm" data-backuprestore="${row.name}" aria-label="Restore the backup from ${row.date}">Restore</button>`}
  </li>`)}</ul>`);
}

function showForm(id, shown) {
  $(id).hidden = !shown;
  const opener = { backupPassForm: "backupChangePass", backupFolderForm: "backupChangeFolder" }[id];
  if (opener) $(opener).setAttribute("aria-expanded", String(shown));
  if (shown) $(id).querySelector("input").focus();
  else $(id).reset();
}

async function sendSettings(body, done) {
  say("Working…");
  try {
    backupStatus = await hubReq("/api/backup-settings", body);
  } catch (error) {
    say(messageOf(error));
    return false;
  }
  say(done);
  renderBackups();
  renderBackupNotice();
  return true;
}

async function turnOn(event) {
  event.preventDefault();
  const passphrase = $("backupPassphrase").value;
  const problem = passphraseProblem(passphrase, $("backupPassphraseAgain").value);
  if (problem) {
    say(problem);
    return;
  }
  const folder = $("backupFolder").value.trim();
  const body = { passphrase };
  if (folder && folder !== backupStatus?.default_folder) body.folder = folder;
  if (await sendSettings(body, "Backups are on. Trackwell backs up your workspace after your changes.")) {
    $("backupSetupForm").reset();
    await backupRefresh();
    $("backupNow").focus();
  }
}

async function changePassphrase(event) {
  event.preventDefault();
  const passphrase = $("backupNewPass").value;
  const problem = passphraseProblem(passphrase, $("backupNewPassAgain").value);
  if (problem) {
    say(problem);
    return;
  }
  if (await sendSettings({ passphrase }, "Passphrase changed. Older backups still open with the passphrase they were made with.")) {
    showForm("backupPassForm", false);
    $("backupChangePass").focus();
  }
}

async function changeFolder(event) {
  event.preventDefault();
  const folder = $("backupNewFolder").value.trim();
  if (await sendSettings({ folder }, "Backups now go to the new folder.")) {
    showForm("backupFolderForm", false);
    $("backupChangeFolder").focus();
  }
}

async function backUpNow() {
  say("Backing up…");
  try {
    await hubReq("/api/backup-now", {});
  } catch (error) {
    say("No backup was made: " + messageOf(error));
    await backupRefresh();
    return;
  }
  await backupRefresh();
  say("Backed up and checked.");
}

// Before an import changes the workspace: a backup of what is stored now.
// A failure is said but does not stop the import: the import itself can be
// undone in this window, and a folder that is unplugged should not keep
// the artist from working.
export async function backupBeforeImport() {
  if (!backupStarted) return;
  if (backupStatus === null) await backupRefresh();
  if (!backupStatus || backupStatus.set_up !== true) return;
  try {
    await hubReq("/api/backup-now", {});
  } catch (error) {
    say("No backup was made before the import: " + messageOf(error) + " The import went ahead; Undo takes it back.");
  }
}

// ---- Restoring ----

// The restored workspace is on the PC under a new revision: the page
// takes it as it is stored, saving nothing of its own over it.
async function takeRestored() {
  const stored = await backupParts.takeStored();
  replaceWorkspace("restore backup", stored === null ? starter() : sanitizeState(stored), { save: false });
}

async function restore(body, where) {
  if (!(await backupParts.settle())) {
    say("This window has changes that are not saved on this PC, so nothing was restored. Wait until they are saved, or reload.", where);
    return null;
  }
  say("Restoring…", where);
  const reply = await hubReq("/api/backup-restore", body);
  await takeRestored();
  return reply;
}

function offerRestoreUndo(reply) {
  if (!reply.undo) {
    toast(RESTORED_TEXT);
    return;
  }
  undoOffer(RESTORED_TEXT, async () => {
    try {
      await restore({ name: reply.undo }, "backupStatus");
      toast(RESTORE_UNDONE_TEXT);
    } catch (error) {
      toast("Nothing was undone: " + messageOf(error));
    }
    await backupRefresh();
  });
}

function askPassphrase(name, text) {
  askingFor = name;
  say(text, "backupAskText");
  $("backupAsk").hidden = false;
  $("backupAskPass").value = "";
  $("backupAskPass").focus();
}

async function restoreNamed(name, passphrase) {
  const body = passphrase === undefined ? { name } : { name, passphrase };
  try {
    const reply = await restore(body, "backupStatus");
    if (reply === null) return;
    askingFor = null;
    $("backupAsk").hidden = true;
    $("backupAsk").reset();
    say("Restored the backup from " + backupRow(findBackup(name) || { name }).date + ".");
    offerRestoreUndo(reply);
  } catch (error) {
    if (error.status === 422) askPassphrase(name, messageOf(error));
    else say("Nothing was restored: " + messageOf(error));
  }
  await backupRefresh();
}

function findBackup(name) {
  return (backupStatus?.backups || []).find((backup) => backup.name === name) || null;
}

function askRestore(name) {
  const backup = findBackup(name);
  if (!backup) return;
  const row = backupRow(backup);
  if (!confirm("Restore the backup from " + row.date + "? It replaces the whole workspace on this PC: every release, playlist and submission. The current workspace is backed up first, and Undo brings it back.")) return;
  if (backupStatus.set_up !== true || backup.opens === "passphrase") {
    askPassphrase(name, "The backup from " + row.date + " needs the passphrase it was made with.");
    return;
  }
  restoreNamed(name);
}

function submitAsked(event) {
  event.preventDefault();
  if (askingFor !== null) restoreNamed(askingFor, $("backupAskPass").value);
}

// A backup file from elsewhere, sent as it is after one line that holds
// its passphrase. The program tells a wrong passphrase (422) from a file
// that is damaged or no backup (400).
async function openFile(file, passphrase, where) {
  if (!(await backupParts.settle())) {
    say("This window has changes that are not saved on this PC, so nothing was opened. Wait until they are saved, or reload.", where);
    return null;
  }
  say("Opening the backup…", where);
  let reply;
  try {
    reply = await hubReq("/api/backup-open", new Blob(openRequestParts(passphrase, file)));
  } catch (error) {
    const lead = error.status === 422 ? "Wrong passphrase: " : error.status === 400 ? "This file cannot be opened: " : "Nothing was opened: ";
    say(lead + messageOf(error), where);
    return null;
  }
  await takeRestored();
  return reply;
}

async function openFromAnotherPc(event) {
  event.preventDefault();
  const file = $("backupOpenFile").files[0];
  if (!file) return;
  if (!confirm("Open this backup? It replaces the whole workspace on this PC: every release, playlist and submission. The current workspace is backed up first, and Undo brings it back.")) return;
  const reply = await openFile(file, $("backupOpenPass").value, "backupStatus");
  if (reply !== null) {
    $("backupOpenForm").reset();
    say("Opened the backup file " + file.name + ".");
    offerRestoreUndo(reply);
  }
  await backupRefresh();
}

// ---- The Overview ----

export function renderBackupNotice() {
  const notice = $("homeBackupNotice");
  if (!notice) return;
  const warning = desktopLocal ? backupWarning(backupStatus, state, Date.now()) : null;
  notice.hidden = warning === null;
  if (warning === null) return;
  say(backupWarningText(warning, Date.now()), "homeBackupText");
  $("homeBackupOpen").textContent = warning.kind === "setup" ? "Set up backups" : "Open Backups";
  // Only the reminder to set up can be put away; an old backup is said
  // for as long as it is true.
  $("homeBackupDismiss").hidden = warning.kind !== "setup";
}

function openCard() {
  nav("settings");
  $("backupCard").scrollIntoView({ block: "start" });
  $("backupTitle").focus({ preventScroll: true });
}

function dismissNotice() {
  change("dismiss backup reminder", dismissReminder, { redraw: false });
  renderBackupNotice();
  focusPageHeading("home");
}

// ---- The recovery screen ----

function latestOpenable(status) {
  return (status.backups || []).find((backup) => backup.opens !== "damaged") || null;
}

function showRecovery(status) {
  const dialog = $("recoveryDialog");
  const { moved_to: movedTo, reason } = status.recovery;
  showMarkup($("recoveryWhat"), html`Trackwell could not open the workspace saved on this PC${reason ? " (" + reason + ")" : ""}. It moved the file aside, untouched, to <bdi class="path">${movedTo}</bdi>, and started with an empty workspace. Choose how to go on.`);
  const latest = latestOpenable(status);
  $("recoveryLatestForm").hidden = latest === null;
  showMarkup($("recoveryLatestText"), latest
    ? html`The newest backup in <bdi class="path">${status.default_folder}</bdi> is from ${backupRow(latest).date}.`
    : html`No backup was found in <bdi class="path">${status.default_folder}</bdi>.`);
  dialog.dataset.latest = latest ? latest.name : "";
  // A choice is needed: Escape does not leave the screen.
  dialog.addEventListener("cancel", (event) => event.preventDefault());
  dialog.showModal();
}

function recoveryDone(reply) {
  // Nothing of a passphrase stays in the page.
  $("recoveryLatestForm").reset();
  $("recoveryFileForm").reset();
  $("recoveryDialog").close();
  nav("home");
  toast(RESTORED_TEXT);
  if (reply && reply.undo) offerRestoreUndo(reply);
  backupRefresh();
}

async function recoverLatest(event) {
  event.preventDefault();
  const name = $("recoveryDialog").dataset.latest;
  if (!name) return;
  try {
    const reply = await restore({ name, passphrase: $("recoveryLatestPass").value }, "recoveryStatus");
    if (reply !== null) recoveryDone(reply);
  } catch (error) {
    const lead = error.status === 422 ? "Wrong passphrase: " : "Nothing was restored: ";
    say(lead + messageOf(error), "recoveryStatus");
  }
}

async function recoverFile(event) {
  event.preventDefault();
  const file = $("recoveryFile").files[0];
  if (!file) return;
  const reply = await openFile(file, $("recoveryFilePass").value, "recoveryStatus");
  if (reply !== null) recoveryDone(reply);
}

function recoverFresh() {
  $("recoveryDialog").close();
  replaceWorkspace("fresh workspace", starter(), { redraw: () => nav("home") });
  toast("A fresh workspace. Set up backups in Setup & Data to keep it safe.");
}

// At start, once the stored workspace is read. Resolves to whether the
// recovery screen is shown: the program found its saved workspace
// unreadable and nothing was stored since, so the artist chooses first.
export async function backupStart(storedEmpty) {
  if (!desktopLocal) return false;
  backupStarted = true;
  await backupRefresh();
  setInterval(backupRefresh, STATUS_REFRESH_MS);
  if (storedEmpty && backupStatus && backupStatus.recovery) {
    showRecovery(backupStatus);
    return true;
  }
  return false;
}

export function bindBackups() {
  renderBackups();
  if (!desktopLocal) return;
  $("backupSetupForm").addEventListener("submit", turnOn);
  $("backupPassForm").addEventListener("submit", changePassphrase);
  $("backupFolderForm").addEventListener("submit", changeFolder);
  $("backupNow").addEventListener("click", backUpNow);
  $("backupChangePass").addEventListener("click", () => showForm("backupPassForm", $("backupPassForm").hidden));
  $("backupChangeFolder").addEventListener("click", () => {
    showForm("backupFolderForm", $("backupFolderForm").hidden);
    if (!$("backupFolderForm").hidden) $("backupNewFolder").value = backupStatus?.folder || "";
  });
  $("backupAsk").addEventListener("submit", submitAsked);
  $("backupOpenForm").addEventListener("submit", openFromAnotherPc);
  $("backupCard").addEventListener("click", (event) => {
    const restoreButton = event.target.closest("[data-backuprestore]");
    if (restoreButton) askRestore(restoreButton.getAttribute("data-backuprestore"));
    const cancel = event.target.closest("[data-backupcancel]");
    if (cancel) {
      const id = cancel.getAttribute("data-backupcancel");
      if (id === "backupAsk") {
        askingFor = null;
        $("backupAsk").hidden = true;
        $("backupAsk").reset();
      } else {
        showForm(id, false);
      }
    }
  });
  $("homeBackupOpen").addEventListener("click", openCard);
  $("homeBackupDismiss").addEventListener("click", dismissNotice);
  $("recoveryLatestForm").addEventListener("submit", recoverLatest);
  $("recoveryFileForm").addEventListener("submit", recoverFile);
  $("recoveryFresh").addEventListener("click", recoverFresh);
}
