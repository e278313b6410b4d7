// ---- Undo: what it keeps and when it may bring it back ----
// One level: the whole workspace as it was before the last change that
// removed or overwrote the artist's data. It lives only in this page's
// memory, as the JSON text a save would send: one string, however large
// the workspace, and exactly the document that was there.

export const UNDO_SHOWN_MS = 10000;

export const UNDONE_TEXT = "Undone. The workspace is back as it was.";
export const UNDONE_UNSAVED_TEXT = "Undone in this window, but not saved yet: see the notice at the top.";

// Why Undo brings nothing back: an error value, code and message.
const UNDO_REFUSALS = {
  nothing: "There is nothing to undo.",
  changed: "Nothing was undone: the workspace changed after that, and Undo would lose the newer work.",
};

// { before, mark } or null. `mark` says what the workspace was right
// after the change, so that a later change (an inbox reply applied, an
// edit) is never silently thrown away by going back.
let undoSlot = null;

export function undoCapture(workspace) {
  return JSON.stringify(workspace);
}

// Replaces whatever was kept before: one level.
export function undoKeep(before, mark) {
  undoSlot = { before, mark };
}

export function undoKept() {
  return undoSlot !== null;
}

export function undoForget() {
  undoSlot = null;
}

function undoSameMark(a, b) {
  return a.length === b.length && a.every((value, at) => value === b[at]);
}

// The earlier workspace, { workspace }, when nothing changed since the
// change was made (`mark` as kept); else { error: { code, message } }.
// Either way nothing is kept afterwards.
export function undoTake(mark) {
  const kept = undoSlot;
  undoSlot = null;
  if (kept === null) return { error: { code: "nothing", message: UNDO_REFUSALS.nothing } };
  if (!undoSameMark(kept.mark, mark)) return { error: { code: "changed", message: UNDO_REFUSALS.changed } };
  return { workspace: JSON.parse(kept.before) };
}
