import { $, hideToast, toast } from "../display/display-view.js";
import { html } from "../display/display.js";
import { changeBack, savingFails, workspaceMark } from "./door.js";
import { activePage, focusPageHeading } from "./shell.js";
import { UNDONE_TEXT, UNDONE_UNSAVED_TEXT, UNDO_SHOWN_MS, undoForget, undoKept, undoTake } from "./undo-logic.js";

// ---- Undo: the offer in a toast of its own, and going back ----
// Every change that removes or overwrites the artist's data passes the
// door as undoable; its toast then offers Undo for 10 seconds. The offer
// has a toast of its own, so a passing message ("Copied to clipboard")
// shows above it instead of taking the button away.

let undoTimer = null;
// Where the focus was once the change was made: where it goes back to
// when it was on the Undo button, which leaves with its toast.
let undoFocus = null;
let undoBound = false;
// What Undo does instead of bringing back the kept workspace, for a
// change made on the PC (a restore, undone by restoring the backup made
// just before it), or null.
let undoAction = null;

export function undoOffer(text, action = null) {
  hideToast();
  if (action) undoForget();
  undoAction = action;
  const box = $("undoToast");
  undoBind(box);
  undoFocus = undoFocusMark();
  box.innerHTML = html`<span class="undotext">${text}</span><button type="button" class="undobtn" id="undoButton" aria-keyshortcuts="Control+Z" title="Undo (Ctrl+Z)">Undo</button>`;
  $("undoButton").addEventListener("click", undoLast);
  box.classList.add("show");
  // The ordinary toast stands above this one while both show.
  document.body.style.setProperty("--undoheight", box.offsetHeight + "px");
  document.addEventListener("keydown", undoOnKey);
  undoWait();
}

// The offer stays while the pointer or the focus is on it: reading it
// or reaching its button takes no race against the clock.
function undoBind(box) {
  if (undoBound) return;
  undoBound = true;
  box.addEventListener("mouseenter", () => clearTimeout(undoTimer));
  box.addEventListener("focusin", () => clearTimeout(undoTimer));
  box.addEventListener("mouseleave", () => {
    if (!box.contains(document.activeElement)) undoWait();
  });
  box.addEventListener("focusout", (event) => {
    if (!box.contains(event.relatedTarget) && !box.matches(":hover")) undoWait();
  });
}

function undoWait() {
  clearTimeout(undoTimer);
  if (undoKept() || undoAction) undoTimer = setTimeout(undoEnd, UNDO_SHOWN_MS);
}

// The offer is over: nothing of the earlier workspace stays in memory.
function undoEnd() {
  clearTimeout(undoTimer);
  undoForget();
  undoAction = null;
  document.removeEventListener("keydown", undoOnKey);
  const box = $("undoToast");
  if (!box) return;
  box.classList.remove("show");
  box.textContent = "";
}

function undoLast() {
  const box = $("undoToast");
  const focusLeaves = box !== null && box.contains(document.activeElement);
  // From the button the focus goes back to where the change was made;
  // from anywhere else it stays, on whatever the redraw puts there.
  const focusMark = focusLeaves ? undoFocus : undoFocusMark();
  undoFocus = null;
  const action = undoAction;
  if (action) {
    undoEnd();
    action().then(() => {
      if (focusLeaves || document.activeElement === document.body) undoRefocus(focusMark);
    });
    return;
  }
  const taken = undoTake(workspaceMark());
  undoEnd();
  if (taken.error) {
    toast(taken.error.message);
  } else {
    changeBack(taken.kept);
    // Through the ordinary save: a save that then fails takes this toast
    // back and the notice at the top says so.
    const failing = savingFails();
    toast(failing ? UNDONE_UNSAVED_TEXT : UNDONE_TEXT, !failing);
  }
  if (focusLeaves || document.activeElement === document.body) undoRefocus(focusMark);
}

// What the focus was on, told also by its id or its first data
// attribute: a redraw may have put a new button in its place.
function undoFocusMark() {
  const element = document.activeElement;
  if (!element || element === document.body || !element.getAttributeNames) return null;
  const attribute = element.getAttributeNames().find((name) => name.startsWith("data-"));
  return { element, id: element.id, attribute, value: attribute ? element.getAttribute(attribute) : "" };
}

function undoFocusTarget(mark) {
  if (!mark) return null;
  if (mark.element.isConnected) return mark.element;
  if (mark.id) return $(mark.id);
  if (!mark.attribute) return null;
  return [...document.querySelectorAll("[" + mark.attribute + "]")]
    .find((element) => element.getAttribute(mark.attribute) === mark.value) || null;
}

function undoRefocus(mark) {
  const back = undoFocusTarget(mark);
  if (back && back.getClientRects().length) back.focus();
  else focusPageHeading(activePage);
}

// Ctrl+Z (⌘Z) takes the offer from anywhere but a text field, whose own
// typing it undoes, and a dialog, which holds the page behind it.
const UNDO_TYPING = "textarea, select, input:not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit])";

function undoOnKey(event) {
  if (event.key.toLowerCase() !== "z" || !(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
  const target = event.target;
  if (target instanceof Element && (target.isContentEditable || target.matches(UNDO_TYPING))) return;
  if (document.querySelector("dialog[open]")) return;
  event.preventDefault();
  undoLast();
}
