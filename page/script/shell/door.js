import { ChangeRefused } from "../model/model-lookups.js";
import { state, storeReplace } from "../model/store.js";
import { toast } from "../display/display-view.js";
import { WHOLE_DOCUMENT, undoCapture, undoKeep, undoPutBack } from "./undo-logic.js";

// ---- The door: every change to the workspace passes here ----
// A change is named and made by a function; the door then does once what
// each change needs after it: keeps what Undo needs when it is undoable,
// saves, redraws and says what it did. What saving and drawing are is
// the sync code's and the sections', connected at start-up.

const doorEffects = {
  persist: () => {},
  render: () => {},
  // After a whole workspace came in (undone, restored): what render does
  // not redraw by itself.
  replaced: () => {},
  savingFails: () => false,
  offerUndo: () => {},
};

export function doorConnect(effects) {
  Object.assign(doorEffects, effects);
}

// How many changes this page has made to the workspace: with the
// document itself, what tells a later state from an earlier one.
export let changesMade = 0;

// What the workspace is now: the document itself (a load, an import, a
// reset replace it) and how many changes the page has made to it.
export function workspaceMark() {
  return [state, changesMade];
}

// make(state) changes the workspace and gives the words of its toast, or
// nothing for a change without words, or false when it changed nothing
// (refused or cancelled): then nothing is saved or drawn. A rule that
// refuses the change before anything is altered throws ChangeRefused,
// whose message the door shows. Options:
// undoable (the toast offers Undo, which needs words), redraw (false for
// a change the screen already shows, such as typing; or the function
// that redraws the one part it changes), saved (a toast that
// says something was saved, never shown beside a failing save), then (what
// follows the redraw, such as where the focus goes, before Undo is offered),
// save (false for what is only shown, saved with the next change), alters
// (for an undoable change: (workspace) => the records and lists it may
// alter, read before it runs; WHOLE_DOCUMENT for one that puts a new
// document in place). An undoable change that does not say what it alters
// is refused: Undo would put back only part of what it did.
export function change(name, make, { undoable = false, alters = null, redraw = true, saved = false, then = null, save = true } = {}) {
  if (undoable && alters !== WHOLE_DOCUMENT && typeof alters !== "function") {
    throw new Error("Trackwell: the undoable change \"" + name + "\" does not say what it alters");
  }
  const shown = state;
  const before = undoable ? undoCapture(state, alters === WHOLE_DOCUMENT ? alters : alters(state)) : null;
  let said;
  try {
    said = make(state);
  } catch (error) {
    if (error instanceof ChangeRefused) {
      toast(error.message);
      return false;
    }
    console.error("Trackwell: the change \"" + name + "\" failed:", error);
    throw error;
  }
  if (said === false || (undoable && !said)) return false;
  if (undoable && alters === WHOLE_DOCUMENT && state === shown) {
    throw new Error("Trackwell: the change \"" + name + "\" said it puts a new document in place but changed the one shown");
  }
  if (save) recordChange();
  if (typeof redraw === "function") redraw();
  else if (redraw) doorEffects.render();
  if (then) then();
  if (undoable) {
    undoKeep(before, workspaceMark());
    doorEffects.offerUndo(said);
  } else if (typeof said === "string") {
    if (saved) toastSaved(said);
    else toast(said);
  }
  return said === undefined ? true : said;
}

// A whole workspace in place of the one shown: restored, reset.
// `said` is the toast's words; the other options are change's.
export function replaceWorkspace(name, workspace, { said, ...options } = {}) {
  return change(name, () => {
    storeReplace(workspace);
    doorEffects.replaced();
    return said;
  }, { ...options, alters: WHOLE_DOCUMENT });
}

// Undo, as one change: what the last undoable change kept (undoTake's
// `kept`) put back.
export function changeBack(kept) {
  return change("undo", () => {
    storeReplace(undoPutBack(kept));
    doorEffects.replaced();
  });
}

export function recordChange() {
  changesMade += 1;
  doorEffects.persist();
}

// Whether the page says now that changes are not being saved.
export function savingFails() {
  return doorEffects.savingFails();
}

// A toast that says something was saved, never beside the notice that
// saving fails: that notice says what is true.
export function toastSaved(text) {
  if (!savingFails()) toast(text, true);
}
