import { desktopLocal } from "../hub/hub.js";
import { state } from "../model/store.js";
import { $ } from "../display/display-view.js";
import { html } from "../display/display.js";
import { changesMade } from "../shell/door.js";
import { SAVE_ENVELOPE_BYTES, SIZE_BACKUP_FIRST, SIZE_FALLBACK_MAX_BYTES, SIZE_FILE_FACTOR, jsonBytes, sizeFileRefusal, sizeFits, sizeImportRefusal, sizeMeterText, sizeNoticeDue, sizeNoticeTitle, sizePartText, sizeShare, workspaceSizeParts } from "./size-logic.js";

// ---- Workspace size: the meter in Setup & Data ----

// The one place the page holds the program's limit: what its status
// last said, the fallback until then.
let workspaceSizeServerMax = SIZE_FALLBACK_MAX_BYTES;

export function workspaceSizeLearn(status) {
  const max = status ? status.max_state_bytes : undefined;
  if (Number.isSafeInteger(max) && max > SAVE_ENVELOPE_BYTES) workspaceSizeServerMax = max;
}

// The most a save may carry, or null in browser mode, where the
// browser's storage has a limit of its own and says when it is reached.
export function workspaceSizeMax() {
  return desktopLocal ? workspaceSizeServerMax : null;
}

// What the meter measured last, for which change of which document: a
// redraw without a change measures nothing again.
let sizeMeterMeasured = null;

function sizeMeterMeasure() {
  const key = [state, changesMade];
  const last = sizeMeterMeasured;
  if (last && last.key[0] === key[0] && last.key[1] === key[1]) return last;
  sizeMeterMeasured = { key, bytes: jsonBytes(state), parts: null };
  return sizeMeterMeasured;
}

export function renderSizeMeter() {
  const measured = sizeMeterMeasure();
  const max = workspaceSizeMax();
  $("sizeMeterText").textContent = sizeMeterText(measured.bytes, max);
  $("sizeMeterBar").hidden = max === null;
  $("sizeMeterFill").style.width = (sizeShare(measured.bytes, max) * 100).toFixed(1) + "%";
  $("sizeMeterBrowser").hidden = max !== null;
  const notice = $("sizeNotice");
  const due = sizeNoticeDue(measured.bytes, max);
  notice.hidden = !due;
  $("sizeMeterFill").classList.toggle("full", due);
  if (!due) return;
  // The parts are measured only when the notice names them.
  measured.parts ??= workspaceSizeParts(state);
  notice.innerHTML = html`<p><strong>${sizeNoticeTitle(measured.bytes, max)}</strong> What takes the room, largest first, and how to make room:</p>
<ul>${measured.parts.map((part) => html`<li>${sizePartText(part)}</li>`)}</ul>
<p>${SIZE_BACKUP_FIRST}</p>`;
}

// Throws the refusal when the workspace an import made could not be
// saved; the import then puts the workspace from before back.
export function sizeCheckImport(workspace) {
  const max = workspaceSizeMax();
  if (max === null) return;
  const bytes = jsonBytes(workspace);
  if (!sizeFits(bytes, max)) throw new Error(sizeImportRefusal(bytes, max));
}

// A file too large to hold a workspace that can be saved is not read.
export function sizeFileRefused(file) {
  const max = workspaceSizeMax() ?? workspaceSizeServerMax;
  return file.size > max * SIZE_FILE_FACTOR ? sizeFileRefusal(file.size, max) : "";
}
