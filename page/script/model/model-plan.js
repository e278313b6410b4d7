import { calendarDate } from "./model-dates.js";
import { isRecord, limited } from "./model-values.js";

// ---- A release's plan as the workspace keeps it ----
// The plan itself is made from the release date; a song keeps only what
// the artist changed in it: a step ticked, moved or removed, and steps of
// their own. A release whose plan was never touched keeps nothing.

// The steps every plan starts with, by the key each keeps its changes under.
export const PLAN_STEP_KEYS = ["editorial", "curatorOpen", "curatorClose", "followups", "release", "week", "month"];
export const OWN_STEP = "own";

const PLAN_RECORDS_MAX = 60;
export const OWN_TITLE_MAX = 160;
const OWN_ID_MAX = 40;
// How far a step may be moved from release day, in days either way.
export const PLAN_OFFSET_MAX = 366;

function offsetOf(value) {
  return Number.isInteger(value) && Math.abs(value) <= PLAN_OFFSET_MAX ? value : undefined;
}

// One record in the order every writer and every load gives its fields,
// so a backup restores byte for byte; null when it keeps nothing usable.
export function planRecord(item) {
  if (!isRecord(item)) return null;
  const done = calendarDate(item.done);
  if (item.step === OWN_STEP) {
    const id = limited(item.id, OWN_ID_MAX);
    const title = limited(item.title, OWN_TITLE_MAX).trim();
    const due = calendarDate(item.due);
    if (!id || !title || !due) return null;
    return { step: OWN_STEP, id, title, due, ...(done ? { done } : {}) };
  }
  if (!PLAN_STEP_KEYS.includes(item.step)) return null;
  const offset = offsetOf(item.offset);
  const record = { step: item.step };
  if (offset !== undefined) record.offset = offset;
  if (done) record.done = done;
  if (item.removed === true) record.removed = true;
  // A step as the plan makes it needs no record.
  return Object.keys(record).length > 1 ? record : null;
}

export function planKey(record) {
  return record.step === OWN_STEP ? record.id : record.step;
}

// The stored plan of a song, cleaned: one record a step, the first of two
// winning; undefined when nothing is left, so the field stays away.
export function cleanPlan(value) {
  if (!Array.isArray(value)) return undefined;
  const kept = [];
  const keys = new Set();
  for (const item of value) {
    const record = planRecord(item);
    if (!record || keys.has(planKey(record))) continue;
    // An own step may not take the key of a step the plan makes.
    if (record.step === OWN_STEP && PLAN_STEP_KEYS.includes(record.id)) continue;
    keys.add(planKey(record));
    kept.push(record);
    if (kept.length === PLAN_RECORDS_MAX) break;
  }
  return kept.length ? kept : undefined;
}
