import { hubReq } from "../hub/hub.js";
import { PAYMENT_WARNING } from "../model/model-health.js";
import { mkid, normalizedStatus, safeUrl, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $, clip, download, showEach, showMarkup, toast } from "../display/display-view.js";
import { html, pill, statHTML, statusTag } from "../display/display.js";
import { change } from "../shell/door.js";
import { activePage, pageNamed } from "../shell/shell.js";
import { EXAMPLE_FILE, EXAMPLE_TYPE, ID_REFERENCE_STEM, applyApproval, applyInboxEvents, approvalCheck, automationStats, closeQueueRecord, entryById, entryMatcher, exampleReport, idReferenceRows, importedEvents, inboxRefusal, matchOptions, matchQueueRecord, queueRecord, queueRows, settledEventIds, stageInto, stagedText, submissionCount, submissionOptions, updateCheckFailureText, updateCheckText } from "../sections/automation-logic.js";
import { CSV_TYPE, csvFile, datedFileName } from "../sections/settings-logic.js";
import { hubConnected, hubDirty, hubInFlight, hubPendingIds, hubReady, hubRefused, hubSave, hubSaveTimer, hubShowAccount, hubStatus, hubTick, scheduleHubSave } from "./sync-view.js";

// ---- Automation: inbox reconciliation and review queue ----

// The record whose matching dialog is open.
let matchingAutoKey = null;
// The last list the manual form was given. A list of thousands of
// submissions takes the browser long to build, so it is built only while
// the form can be seen or used, and only when it changed.
let autoSimpleListKey = null;
let autoSimpleStale = true;

// Why the last inbox poll failed, or null.
let autoPollProblem = null;

const AUTO_TABS = ["easy", "help", "import"];
const MAX_IMPORT_FILE_BYTES = 2 * 1024 * 1024;

// A poll never changes the workspace under the artist's hands: not while
// a dialog is open or a field has the focus.
function autoBusyEditing() {
  if (document.querySelector("dialog[open]")) return true;
  const focused = document.activeElement;
  return Boolean(focused) && ["INPUT", "TEXTAREA", "SELECT"].includes(focused.tagName);
}

// One inbox poll, called by hubTick after the status.
export async function hubEvents() {
  if (!hubReady || hubInFlight || hubDirty || autoBusyEditing()) return;
  try {
    const reply = await hubReq("/api/events");
    const events = reply && Array.isArray(reply.events) ? reply.events : [];
    let counts = null;
    // A poll changes submissions and the review queue, never the
    // releases: the header and its picker stay as they are.
    change("inbox replies", (workspace) => {
      // One set of lookups for the whole answer; the page is drawn once.
      const matcher = entryMatcher(workspace);
      const outcome = applyInboxEvents(workspace, events, hubPendingIds, today(), matcher);
      let changed = outcome.changed;
      if (outcome.review.length) {
        const before = workspace.autoQueue.length;
        counts = stageInto(workspace, outcome.review, matcher);
        if (workspace.autoQueue.length > before) changed = true;
        for (const id of settledEventIds(workspace, outcome.review)) hubPendingIds.add(id);
      }
      return changed || counts ? undefined : false;
    }, { redraw: () => pageNamed(activePage).render() });
    if (counts) toast(stagedText(counts));
    if (hubPendingIds.size && !hubDirty) scheduleHubSave();
    if (hubRefused) hubShowAccount("");
  } catch (error) {
    autoPollProblem = error.message;
    $("liveMiniStats").textContent = "Inbox sync issue: " + error.message;
    const refused = inboxRefusal(error.message);
    if (refused && hubConnected) hubShowAccount(refused);
  }
}

function stageEvents(items) {
  let counts;
  change("stage replies", (workspace) => {
    counts = stageInto(workspace, items);
    return stagedText(counts);
  }, { redraw: renderAutomation });
  return counts;
}

function optionsHTML(first, options, chosen) {
  return html`<option value="">${first}</option>${options.map((option) =>
        html`<option value="${option.value}"${option.value === chosen ? html` selected` : ""}>${option.text}</option>`)}`;
}

function autoSimpleShown() {
  return $("autoSimpleSubmission").closest("details").open && !$("autoPanelEasy").hidden;
}

function fillSimpleSubmissions() {
  const list = $("autoSimpleSubmission");
  const options = submissionOptions(state);
  const key = JSON.stringify(options);
  if (key !== autoSimpleListKey) {
    const chosen = list.value;
    list.innerHTML = optionsHTML("Choose a submission", options, chosen);
    autoSimpleListKey = key;
  }
  autoSimpleStale = false;
}

function renderSimpleSubmissions() {
  autoSimpleStale = true;
  if (autoSimpleShown()) fillSimpleSubmissions();
  const any = submissionCount(state) > 0;
  $("autoSimpleSubmit").disabled = !any;
  $("autoSimpleEmpty").hidden = any;
}

// The form came into view, or is about to be used.
function readySimpleSubmissions() {
  if (autoSimpleStale && autoSimpleShown()) fillSimpleSubmissions();
}

// Gmail's forwarding confirmation: its code and link ready to use, so the
// artist finishes the forwarding set-up from here.
function confirmationHTML(confirmation) {
  return html`<div class="confirmbox"><strong>Gmail forwarding confirmation</strong>${confirmation.code
    ? html`<p>Confirmation code: <code>${confirmation.code}</code></p>` : ""}<div class="actions">${confirmation.code
    ? html`<button type="button" class="btn sm outline" data-autocopycode="${confirmation.code}">Copy code</button> ` : ""}<a class="btn sm outline" href="${confirmation.link}" target="_blank" rel="noopener noreferrer">Confirm forwarding in Gmail ↗</a></div><p class="small muted">Open the link, or type the code in Gmail (Settings → Forwarding and POP/IMAP), then dismiss this row.</p></div>`;
}

function queueRowHTML(row) {
  const decision = row.status ? statusTag(row.status) : pill("red", "Unknown");
  return html`<tr>
  <td><strong dir="auto">${row.source}</strong><br><small><bdi>${row.where}</bdi>${row.song ? html` · <bdi>${row.song}</bdi>` : ""}</small>${row.issue ? html`<br><small class="issue">${row.issue}</small>` : ""}</td>
  <td>${decision}</td>
  <td class="replytext">${row.confirmation ? confirmationHTML(row.confirmation) : ""}${row.paymentRequest ? html`<p class="paywarn"><strong>⚠</strong> ${PAYMENT_WARNING}</p>` : ""}<span dir="auto">${row.preview}</span>${row.message ? html`<details><summary>Read complete notification preview</summary><p class="fullreply" dir="auto">${row.message}</p></details>` : ""}</td>
  <td><div class="reviewbtns">
    <button type="button" class="btn sm outline" data-automatch="${row.key}">Choose submission</button>
    <button type="button" class="btn sm primary" data-autoapprove="${row.key}"${row.canApprove ? "" : html` disabled`}>Approve</button>
    <button type="button" class="btn sm" data-autodismiss="${row.key}">Dismiss</button>
  </div></td>
</tr>`;
}

// A redraw keeps the rows whose reply shows the same, so a poll that
// adds a few replies, or an approval, leaves the others as they are.
function renderQueueRows(rows) {
  const box = $("autoQueue");
  if (!rows.length) {
    box.innerHTML = html`<div class="empty"><span class="big" aria-hidden="true">✓</span><p>Nothing needs your attention. Automatically matched replies update the Tracker without approval.</p></div>`;
    return;
  }
  if (!box.querySelector("tbody")) {
    box.innerHTML = html`<div class="twrap"><table class="data-table queuetable"><thead><tr><th scope="col">Source / Match</th><th scope="col">Decision</th><th scope="col">Message</th><th scope="col">Review</th></tr></thead><tbody></tbody></table></div>`;
  }
  showEach(box.querySelector("tbody"), rows.map(queueRowHTML));
}

export function renderAutomation() {
  showMarkup($("automationStats"), statHTML(automationStats(state)));
  $("autoQueueCount").textContent = state.autoQueue.length + (state.autoQueue.length === 1 ? " update" : " updates");
  renderSimpleSubmissions();
  renderQueueRows(queueRows(state));
}

// After a row leaves the queue the focus goes on where reading was: the
// row now in its place, else the queue's heading.
function focusQueueAt(position) {
  const rows = $("autoQueue").querySelectorAll("tbody tr");
  const row = rows[Math.min(position, rows.length - 1)];
  const button = row && row.querySelector("button");
  if (button) button.focus();
  else $("autoReviewTitle").focus();
}

function resolveQueue(key, approve) {
  const record = queueRecord(state, key);
  if (!record) return;
  const position = state.autoQueue.indexOf(record);
  const check = approve ? approvalCheck(state, record) : null;
  if (check) {
    if (!check.allowed) {
      toast("Match a submission and valid status first");
      return;
    }
    if (check.asks && !confirm("This update would replace a final decision with a pending status. Continue?")) return;
  }
  change(approve ? "approve reply" : "dismiss reply", (workspace) => {
    if (check) applyApproval(workspace, record, check.entry);
    closeQueueRecord(workspace, record);
    return approve ? "Tracker updated" : "Update dismissed";
  }, { undoable: true, redraw: renderAutomation, then: () => focusQueueAt(position) });
}

function matchQueue(key) {
  const record = queueRecord(state, key);
  if (!record) return;
  if (!state.entries.length) {
    toast("No submissions available. Mark a pitch as submitted first.");
    return;
  }
  matchingAutoKey = key;
  fillMatchChoices(record.entryId);
  $("autoMatchDialog").showModal();
}

// The dialog lists every submission, thousands in a full workspace: the
// list is made anew only when submissions came or went; a submission
// whose words changed (its status, a renamed song) has its own option
// rewritten, and the reply's own submission is chosen.
let matchChoicesShown = null;

function fillMatchChoices(chosen) {
  const select = $("autoMatchSelect");
  const options = matchOptions(state);
  const shown = matchChoicesShown;
  const sameList = shown !== null && shown.length === options.length && select.options.length === options.length + 1 &&
    options.every((option, index) => option.value === shown[index].value);
  matchChoicesShown = options;
  if (!sameList) {
    select.innerHTML = optionsHTML("Choose a submission", options, chosen);
    return;
  }
  options.forEach((option, index) => {
    if (option.text !== shown[index].text) select.options[index + 1].textContent = option.text;
  });
  select.value = chosen;
  // A submission no longer listed: the prompt, as a list made anew shows.
  if (select.selectedIndex < 0) select.selectedIndex = 0;
}

function saveQueueMatch(event) {
  event.preventDefault();
  const record = matchingAutoKey === null ? undefined : queueRecord(state, matchingAutoKey);
  const chosen = entryById(state, $("autoMatchSelect").value);
  if (!record || !chosen) {
    toast("Choose a valid submission first");
    return;
  }
  change("match reply", (workspace) => {
    matchQueueRecord(workspace, record, chosen);
    $("autoMatchDialog").close();
    return "Reply matched. Click Approve to update Tracker.";
  }, { redraw: renderAutomation });
  const approve = [...$("autoQueue").querySelectorAll("[data-autoapprove]")].find((button) => button.dataset.autoapprove === record.key);
  if (approve) approve.focus();
}

function setAutoTab(tab) {
  if (!AUTO_TABS.includes(tab)) return;
  for (const button of document.querySelectorAll("[data-autotab]")) {
    const on = button.dataset.autotab === tab;
    button.classList.toggle("active", on);
    button.setAttribute("aria-selected", String(on));
    button.tabIndex = on ? 0 : -1;
  }
  for (const panel of document.querySelectorAll("[data-autopanel]")) panel.hidden = panel.dataset.autopanel !== tab;
  readySimpleSubmissions();
}

// Arrow keys move along the tabs, as in every tab list.
function onAutoTabKey(event) {
  const at = AUTO_TABS.indexOf(event.target.dataset.autotab);
  if (at < 0) return;
  const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: AUTO_TABS.length - 1 };
  if (!Object.hasOwn(moves, event.key)) return;
  event.preventDefault();
  const tab = AUTO_TABS[(moves[event.key] + AUTO_TABS.length) % AUTO_TABS.length];
  setAutoTab(tab);
  document.querySelector('[data-autotab="' + tab + '"]').focus();
}

function submitSimpleReply(event) {
  event.preventDefault();
  const chosen = entryById(state, $("autoSimpleSubmission").value);
  if (!chosen) {
    toast("Please choose a submission first");
    return;
  }
  const status = normalizedStatus($("autoSimpleStatus").value);
  if (!status) {
    toast("Choose what the curator said first");
    return;
  }
  const typedUrl = $("autoSimpleUrl").value.trim();
  const playlistUrl = safeUrl(typedUrl);
  if (typedUrl && !playlistUrl) {
    toast("Enter a valid HTTPS playlist URL or leave it blank");
    return;
  }
  stageEvents([{
    event_id: "manual-" + mkid(),
    submission_id: chosen.id,
    source: $("autoSimpleSource").value,
    status,
    message: $("autoSimpleMessage").value,
    playlist_url: playlistUrl,
    date: today(),
  }]);
  for (const id of ["autoSimpleStatus", "autoSimpleMessage", "autoSimpleUrl"]) $(id).value = "";
  $("autoReviewCard").scrollIntoView({ behavior: "smooth", block: "start" });
}

function processImportText(text, isCSV) {
  stageEvents(importedEvents(text, isCSV));
}

async function importAutoFile() {
  const field = $("autoFile");
  const file = field.files && field.files[0];
  try {
    if (!file) return;
    if (file.size > MAX_IMPORT_FILE_BYTES) throw new Error("File exceeds 2 MB");
    processImportText(await file.text(), file.name.toLowerCase().endsWith(".csv"));
  } catch (error) {
    alert("Import failed: " + error.message);
  } finally {
    // The same file can be chosen again.
    field.value = "";
  }
}

function importPasted() {
  try {
    processImportText($("autoPaste").value, false);
  } catch (error) {
    alert("Invalid response data: " + error.message);
  }
}

function clearQueue() {
  if (!state.autoQueue.length) return;
  if (!confirm("Discard all staged updates without changing Tracker?")) return;
  change("clear review queue", (workspace) => {
    workspace.autoQueue = [];
  }, { redraw: renderAutomation });
}

// ---- The inbox connection ----

async function connectInbox() {
  const button = $("inboxConnect");
  button.disabled = true;
  try {
    await hubReq("/api/register", { endpoint: $("inboxEndpoint").value.trim(), invite: $("inboxInvite").value.trim() });
    $("inboxInvite").value = "";
    await hubStatus();
    toast("Secure inbox connected");
    // The form is gone; the address and its copy button take its place.
    if (!$("inboxConnected").hidden) $("inboxCopy").focus();
  } catch (error) {
    alert("Could not connect: " + error.message);
  } finally {
    button.disabled = false;
  }
}

async function copyInboxAddress() {
  try {
    await navigator.clipboard.writeText($("inboxAddress").textContent);
    toast("Forwarding address copied");
  } catch {
    alert("Copy the address shown above");
  }
}

// A check that failed says so; it is not reported as done.
async function refreshInbox() {
  autoPollProblem = null;
  await hubTick();
  toast(autoPollProblem === null ? "Inbox checked" : "Inbox sync issue: " + autoPollProblem);
}

// After the connected panel closes, the focus goes to the set-up form.
function focusInboxSetup() {
  if (!$("inboxSetup").hidden) $("inboxEndpoint").focus();
}

async function deleteInbox() {
  if (!confirm("Delete your online Trackwell inbox and all stored email previews? This cannot be undone. Turn off Gmail forwarding afterward.")) return;
  try {
    await hubReq("/api/delete-account", {});
  } catch (error) {
    alert("Could not delete the inbox: " + error.message);
    return;
  }
  await hubStatus();
  toast("Online inbox deleted");
  focusInboxSetup();
}

async function disconnectInbox() {
  if (!confirm("Disconnect this computer? Your forwarding inbox may continue receiving mail until forwarding is turned off in Gmail.")) return;
  try {
    await hubReq("/api/disconnect", {});
  } catch (error) {
    alert(error.message);
    return;
  }
  await hubStatus();
  focusInboxSetup();
}

function downloadExample() {
  download(EXAMPLE_FILE, exampleReport(), EXAMPLE_TYPE);
}

function downloadIdReference() {
  download(datedFileName(ID_REFERENCE_STEM, "csv", today()), csvFile(idReferenceRows(state)), CSV_TYPE);
}

const AUTO_CLICKS = [
  ["data-automatch", (key) => matchQueue(key)],
  ["data-autoapprove", (key) => resolveQueue(key, true)],
  ["data-autodismiss", (key) => resolveQueue(key, false)],
  ["data-autocopycode", (code) => clip(code)],
  ["data-autotab", (tab) => setAutoTab(tab)],
  ["data-autoopen", (tab) => {
    setAutoTab(tab);
    document.querySelector('[data-autotab="' + tab + '"]').focus();
  }],
];
const AUTO_CLICK_TARGETS = AUTO_CLICKS.map(([attribute]) => "[" + attribute + "]").join(",");

function onAutomationClick(event) {
  const target = event.target instanceof Element ? event.target.closest(AUTO_CLICK_TARGETS) : null;
  if (!target || target.disabled) return;
  for (const [attribute, action] of AUTO_CLICKS) {
    const value = target.getAttribute(attribute);
    if (value) {
      action(value);
      return;
    }
  }
}

export function bindAutomation() {
  document.addEventListener("click", onAutomationClick);
  $("page-automation").querySelector('[role="tablist"]').addEventListener("keydown", onAutoTabKey);
  $("autoSimpleForm").addEventListener("submit", submitSimpleReply);
  $("autoSimpleSubmission").closest("details").addEventListener("toggle", readySimpleSubmissions);
  for (const kind of ["focus", "pointerdown"]) $("autoSimpleSubmission").addEventListener(kind, readySimpleSubmissions);
  $("autoMatchForm").addEventListener("submit", saveQueueMatch);
  $("autoFile").addEventListener("change", importAutoFile);
  $("autoParse").addEventListener("click", importPasted);
  $("autoClear").addEventListener("click", clearQueue);
  $("automationTemplate").addEventListener("click", downloadExample);
  $("autoIDs").addEventListener("click", downloadIdReference);
  $("inboxConnect").addEventListener("click", connectInbox);
  $("inboxCopy").addEventListener("click", copyInboxAddress);
  $("inboxRefresh").addEventListener("click", refreshInbox);
  $("inboxDisconnect").addEventListener("click", disconnectInbox);
  $("inboxDelete").addEventListener("click", deleteInbox);
}


// ---- Update panel ----
// The artist decides when the program replaces itself: checks only say
// what is published, and an install needs a confirmation and a saved
// workspace first, since the program ends once the new one takes over.
const UPDATE_FIRST_CHECK_MS = 3500;
const UPDATE_CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
const UPDATE_SAVE_WAIT_MS = 30000;
let availableUpdate = false;

function updateShowInstall(shown) {
  $("updateInstall").hidden = !shown;
}

async function checkTrackwellUpdate(quiet = false) {
  if (!hubReady) return;
  // Releases are published by the online service: without one connected
  // the answer is known, and a quiet check would only fail at every start.
  if (quiet && !hubConnected) return;
  if (!quiet) $("updateStatus").textContent = "Checking signed release feed…";
  try {
    const answer = await hubReq("/api/update-check");
    availableUpdate = Boolean(answer.available);
    updateShowInstall(availableUpdate);
    $("updateStatus").textContent = updateCheckText(answer);
  } catch (error) {
    // A quiet check that fails changes nothing: the artist did not ask.
    if (!quiet) $("updateStatus").textContent = updateCheckFailureText(error.message);
  }
}

// A save already under way is waited for (the local server may be busy
// with another request for a while); one still pending is sent at once.
async function updateSaveFirst() {
  clearTimeout(hubSaveTimer);
  const until = Date.now() + UPDATE_SAVE_WAIT_MS;
  while (hubInFlight && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 50));
  if (hubDirty && !hubInFlight) await hubSave();
}

async function installTrackwellUpdate() {
  if (!availableUpdate) return;
  if (!confirm("Install the signed update and restart Trackwell now? Save or export work first.")) return;
  // The program ends after the hand-off: the last edits must be on the PC first.
  if (hubDirty || hubInFlight) {
    await updateSaveFirst();
    if (hubDirty || hubInFlight) {
      alert("Save is still in progress. Try again once it finishes.");
      return;
    }
  }
  const button = $("updateInstall");
  button.disabled = true;
  $("updateStatus").textContent = "Downloading and verifying signed update…";
  try {
    await hubReq("/api/update-install", {});
    $("updateStatus").textContent = "Verified update downloaded. Trackwell is restarting…";
  } catch (error) {
    $("updateStatus").textContent = "Update cancelled: " + error.message;
    button.disabled = false;
  }
}

function bindUpdatePanel() {
  $("updateCheck").addEventListener("click", () => checkTrackwellUpdate(false));
  $("updateInstall").addEventListener("click", installTrackwellUpdate);
}

// Called once the sync with the local server has been started.
export function startUpdateChecks() {
  bindUpdatePanel();
  setTimeout(() => checkTrackwellUpdate(true), UPDATE_FIRST_CHECK_MS);
  setInterval(() => checkTrackwellUpdate(true), UPDATE_CHECK_EVERY_MS);
}
