// ---- Undo: what it keeps and when it may bring it back ----
// One level: what the last change that removed or overwrote the artist's
// data altered, as it was before. It lives only in this page's memory.
// An undoable change names beforehand what it may alter (its footprint):
// the records it changes in place, kept as deep copies, and the lists
// whose membership it changes, kept as shallow copies. The workspace's own
// fields are always kept, by reference: a list put in place of another
// leaves the earlier one as it was. A change that puts a whole new
// document in place keeps the earlier document itself, since nothing
// writes to it once it is replaced. So Undo costs what the change
// touches, not the size of the workspace.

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

// The footprint of a change that puts a whole new document in place.
export const WHOLE_DOCUMENT = "whole document";

// What Undo needs to put `workspace` back as it is now, given the
// change's footprint: WHOLE_DOCUMENT, or a list of records (objects) and
// lists (arrays) of the workspace; empty places in it are passed over.
export function undoCapture(workspace, footprint) {
  if (footprint === WHOLE_DOCUMENT) return { document: workspace };
  if (!Array.isArray(footprint)) throw new Error("Undo needs what the change alters: a list, or WHOLE_DOCUMENT");
  const records = [];
  const lists = [];
  for (const item of new Set(footprint)) {
    if (item === null || item === undefined) continue;
    if (item === workspace) throw new Error("Undo keeps the workspace's own fields by itself; name the records and lists the change alters");
    if (Array.isArray(item)) lists.push([item, item.slice()]);
    else if (typeof item === "object") records.push([item, structuredClone(item)]);
    else throw new Error("Undo keeps records and lists, not " + typeof item);
  }
  return { workspace, fields: { ...workspace }, records, lists };
}

// In place, in the order of the copy: the order of fields is part of the
// document a save writes.
function putBackFields(record, copy) {
  for (const key of Object.keys(record)) delete record[key];
  Object.assign(record, copy);
}

// Puts back what undoCapture kept and gives the workspace to show: the
// same object, its records and lists restored in place so references to
// them stay good, or the earlier document.
export function undoPutBack(kept) {
  if (kept.document) return kept.document;
  for (const [record, copy] of kept.records) putBackFields(record, copy);
  for (const [list, members] of kept.lists) {
    list.length = members.length;
    members.forEach((member, at) => { list[at] = member; });
  }
  putBackFields(kept.workspace, kept.fields);
  return kept.workspace;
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

// What was kept, { kept } for undoPutBack, when nothing changed since the
// change was made (`mark` as kept); else { error: { code, message } }.
// Either way nothing is kept afterwards.
export function undoTake(mark) {
  const kept = undoSlot;
  undoSlot = null;
  if (kept === null) return { error: { code: "nothing", message: UNDO_REFUSALS.nothing } };
  if (!undoSameMark(kept.mark, mark)) return { error: { code: "changed", message: UNDO_REFUSALS.changed } };
  return { kept: kept.before };
}
