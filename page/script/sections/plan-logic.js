import { followUpDays } from "../model/model-campaign.js";
import { addDays, calendarDate, dayCount, dayNumber, daysBetween } from "../model/model-dates.js";
import { OWN_STEP, OWN_TITLE_MAX, PLAN_OFFSET_MAX, cleanPlan, planKey } from "../model/model-plan.js";
import { clearField, setField } from "../model/model-state.js";
import { limited, mkid, textOf } from "../model/model-values.js";
import { addressOf } from "./address-logic.js";

// ---- A release plan: the work before and after release day ----
// Made from the release date each time it is read, so a moved release
// date moves every step that hangs on it; the song keeps only what the
// artist changed (model/model-plan.js). A step whose time has passed
// unticked is shown as passed, never as overdue for ever: the artist may
// have chosen to skip it.

// The streaming service's editors want an unreleased song at least this
// many days before release day.
export const EDITORIAL_LEAD_DAYS = 7;
// Curators are pitched from three weeks to two weeks before release day.
const CURATOR_OPEN_OFFSET = -21;
const CURATOR_CLOSE_OFFSET = -14;
// The days a step counts as this week's: today and the six after it.
export const WEEK_DAYS = 7;
// How long an own step stays overdue before it counts as passed.
const OWN_STEP_WINDOW_DAYS = 30;

// Each step: its offset from release day, the days after its due day it
// is still worth doing (then it has passed), what to do and where in
// Trackwell it is done. The follow-up step comes when the Follow-ups card
// first has one of the release's submissions due; before any is sent, as
// many days after the curator window opens as the card waits for a reply.
export const PLAN_STEPS = [
  {
    key: "editorial", offset: () => -28, window: 28 - EDITORIAL_LEAD_DAYS, title: "Pitch the streaming service's editors",
    todo: "Submit the unreleased song to Spotify's editors in Spotify for Artists. They need it at least 7 days before release day; 4 to 6 weeks gives them more time. The mood and story in your song details are what to tell them.",
    page: "settings", link: "Song details",
  },
  {
    key: "curatorOpen", offset: () => CURATOR_OPEN_OFFSET, window: CURATOR_CLOSE_OFFSET - CURATOR_OPEN_OFFSET,
    title: "Curator pitching window opens",
    todo: "Pitch the playlists on your shortlist: two to three weeks before release gives curators time to plan.",
    page: "pitch", link: "Open Pitch",
  },
  {
    key: "curatorClose", offset: () => CURATOR_CLOSE_OFFSET, window: 0, title: "Curator pitching window closes",
    todo: "Send the last curator pitches; later ones may come after curators have filled their lists for release day.",
    page: "pitch", link: "Open Pitch",
  },
  {
    key: "followups", offset: (workspace, firstFollowUp) => firstFollowUp ?? CURATOR_OPEN_OFFSET + followUpDays(workspace), window: 14,
    title: "Follow up on pitches without reply",
    todo: "Nudge the curators who have not answered, from Due for follow-up on the Overview or the Tracker.",
    page: "tracker", status: "waiting", link: "Open Tracker",
  },
  {
    key: "release", offset: () => 0, window: 6, title: "Release day",
    todo: "Check that the song is live and its link works, and mark the playlists that added it.",
    page: "tracker", link: "Open Tracker",
  },
  {
    key: "week", offset: () => 7, window: 20, title: "Results after a week",
    todo: "Record each playlist's streams, listeners and spend after the first week.",
    page: "tracker", status: "accepted", link: "Open Tracker",
  },
  {
    key: "month", offset: () => 28, window: 28, title: "Results after four weeks",
    todo: "Record the four-week figures and see what each pitch returned.",
    page: "reports", link: "Open Results",
  },
];
const STEP_BY_KEY = new Map(PLAN_STEPS.map((step) => [step.key, step]));

// Where a step stands on a day: "done", "overdue" (its day passed, still
// worth doing), "passed" (its time is over), "soon" (due within the
// week) or "later".
function stepState(due, window, done, day) {
  if (done) return "done";
  const left = due - day;
  if (left < 0) return -left <= window ? "overdue" : "passed";
  return left < WEEK_DAYS ? "soon" : "later";
}

// The day number each release's first follow-up comes due, by song id:
// its submissions without reply, sent so many days ago, or snoozed later.
export function firstFollowUps(workspace) {
  const wait = followUpDays(workspace);
  const first = new Map();
  for (const own of workspace.entries) {
    if (own.status !== "submitted") continue;
    const sent = dayNumber(own.sent);
    if (sent === null) continue;
    const snoozed = dayNumber(own.snoozed);
    const due = snoozed !== null && snoozed > sent + wait ? snoozed : sent + wait;
    const known = first.get(own.songId);
    if (known === undefined || due < known) first.set(own.songId, due);
  }
  return first;
}

function storedOf(release) {
  return new Map((Array.isArray(release.plan) ? release.plan : []).map((record) => [planKey(record), record]));
}

// The plan of a release on a day, sorted by due day (the plan's own order
// for steps of one day, the artist's after them), or null for a release
// without a date. `removed` counts the plan's steps the artist removed.
// `followUps`: firstFollowUps of the workspace, read once for many plans.
export function releasePlan(workspace, release, day, followUps = null) {
  const releaseDay = dayNumber(release.releaseDate);
  const today = dayNumber(day);
  if (releaseDay === null || today === null) return null;
  const firstDue = (followUps || firstFollowUps(workspace)).get(release.id);
  const firstFollowUp = firstDue === undefined ? null : firstDue - releaseDay;
  const stored = storedOf(release);
  const steps = [];
  let removed = 0;
  PLAN_STEPS.forEach((step, order) => {
    const record = stored.get(step.key) || {};
    if (record.removed) {
      removed += 1;
      return;
    }
    const offset = record.offset ?? step.offset(workspace, firstFollowUp);
    const due = releaseDay + offset;
    steps.push({
      key: step.key, own: false, order, title: step.title, todo: step.todo, link: step.link,
      address: addressOf(step.page, step.status), offset, moved: record.offset !== undefined,
      due: addDays(release.releaseDate, offset), dueDay: due, done: record.done || "",
      state: stepState(due, step.window, record.done, today), left: due - today,
    });
  });
  for (const record of stored.values()) {
    if (record.step !== OWN_STEP) continue;
    const due = dayNumber(record.due);
    steps.push({
      key: record.id, own: true, order: PLAN_STEPS.length, title: record.title, todo: "", link: "", address: "",
      offset: due - releaseDay, moved: false, due: record.due, dueDay: due, done: record.done || "",
      state: stepState(due, OWN_STEP_WINDOW_DAYS, record.done, today), left: due - today,
    });
  }
  steps.sort((a, b) => a.dueDay - b.dueDay || a.order - b.order);
  return { steps, removed };
}

// A step's day in words, as the plan and the week list show it.
export function stepDueText(step) {
  if (step.state === "done") return "Done " + step.done;
  if (step.state === "passed") return "Passed " + step.due;
  if (step.left === 0) return "Due today";
  if (step.left === 1) return "Due tomorrow";
  if (step.left > 0) return "Due in " + dayCount(step.left);
  return dayCount(-step.left) + " overdue";
}

// This week's steps across releases: overdue first, oldest first, then
// those due in the next seven days, soonest first. Each row { release, step }.
export function weekSteps(workspace, day) {
  const overdue = [];
  const soon = [];
  const followUps = firstFollowUps(workspace);
  for (const release of workspace.songs) {
    if (!release.releaseDate) continue;
    const plan = releasePlan(workspace, release, day, followUps);
    if (!plan) continue;
    for (const step of plan.steps) {
      if (step.state === "overdue") overdue.push({ release, step });
      else if (step.state === "soon") soon.push({ release, step });
    }
  }
  const byDay = (a, b) => a.step.dueDay - b.step.dueDay;
  return [...overdue.sort(byDay), ...soon.sort(byDay)];
}

// The releases that have no date, so no plan yet.
export function undatedReleases(workspace) {
  return workspace.songs.filter((release) => dayNumber(release.releaseDate) === null);
}

function writePlan(release, records) {
  const plan = cleanPlan(records);
  if (plan) setField(release, "plan", plan);
  else clearField(release, "plan");
}

// The plan's records with the one of `key` changed by `edit`, which gets
// a copy (a new one for a step that has none yet); false for no such step.
function editStep(release, key, edit) {
  const records = Array.isArray(release.plan) ? release.plan.map((record) => ({ ...record })) : [];
  let record = records.find((item) => planKey(item) === key);
  if (!record) {
    if (!STEP_BY_KEY.has(key)) return false;
    record = { step: key };
    records.push(record);
  }
  if (edit(record) === false) return false;
  writePlan(release, records);
  return true;
}

export function tickStep(release, key, done, day) {
  return editStep(release, key, (record) => {
    if (done) record.done = day;
    else delete record.done;
  });
}

// A step to another day: an own step keeps the day, one of the plan's
// keeps its distance from release day, so it moves with the release.
export function moveStep(workspace, release, key, date) {
  const to = calendarDate(date);
  const offset = daysBetween(release.releaseDate, to);
  if (offset === null || Math.abs(offset) > PLAN_OFFSET_MAX) return false;
  return editStep(release, key, (record) => {
    if (record.step === OWN_STEP) {
      record.due = to;
      return;
    }
    const firstDue = firstFollowUps(workspace).get(release.id);
    const made = STEP_BY_KEY.get(key).offset(workspace, firstDue === undefined ? null : firstDue - dayNumber(release.releaseDate));
    if (offset === made) delete record.offset;
    else record.offset = offset;
  });
}

export function removeStep(release, key) {
  if (!STEP_BY_KEY.has(key)) {
    const records = Array.isArray(release.plan) ? release.plan : [];
    if (!records.some((record) => record.step === OWN_STEP && record.id === key)) return false;
    writePlan(release, records.filter((record) => planKey(record) !== key));
    return true;
  }
  return editStep(release, key, (record) => {
    record.removed = true;
  });
}

// The plan's own steps the artist removed come back as the plan makes them.
export function restoreSteps(release) {
  const records = Array.isArray(release.plan) ? release.plan : [];
  if (!records.some((record) => record.removed)) return false;
  writePlan(release, records.filter((record) => !record.removed));
  return true;
}

// An own step; the title is trimmed and cut. False without title or day.
export function addOwnStep(release, title, due, id = "own_" + mkid()) {
  const text = limited(textOf(title).trim(), OWN_TITLE_MAX);
  const day = calendarDate(due);
  if (!text || !day) return false;
  const records = Array.isArray(release.plan) ? release.plan.slice() : [];
  records.push({ step: OWN_STEP, id, title: text, due: day });
  writePlan(release, records);
  return true;
}

// What a new release date did to the plan, in words for the toast; empty
// when the date did not change or the release has no plan either way.
export function planMoveText(release, before, after) {
  const shift = daysBetween(before, after);
  const open = storedOf(release);
  const moving = PLAN_STEPS.filter((step) => {
    const record = open.get(step.key);
    return !record || (!record.removed && !record.done);
  }).length;
  const own = [...open.values()].filter((record) => record.step === OWN_STEP).length;
  if (shift === null) {
    if (dayNumber(before) !== null && dayNumber(after) === null) return "Without a release date its plan rests until it has one.";
    if (dayNumber(before) === null && dayNumber(after) !== null) return "Its release plan is on the Overview.";
    return "";
  }
  if (shift === 0) return "";
  let text = "Release date " + dayCount(Math.abs(shift)) + (shift > 0 ? " later" : " earlier");
  if (moving) text += ": " + moving + (moving === 1 ? " plan step moved" : " plan steps moved") + " with it";
  if (own) text += "; your own steps keep their days";
  return text + ".";
}

// Pitch's words from the plan, beside its other notices: a pitch after
// the curator window closed (while release day is still a week or more
// away; nearer, Pitch says so already), and an editorial pitch in the
// last week before release. Nothing for a step the artist removed, or
// an editorial pitch ticked done.
export function planPitchNotices(workspace, release, day) {
  const plan = release ? releasePlan(workspace, release, day) : null;
  if (!plan) return [];
  const left = daysBetween(day, release.releaseDate);
  const notices = [];
  const close = plan.steps.find((step) => step.key === "curatorClose");
  if (close && close.left < 0 && left >= EDITORIAL_LEAD_DAYS) {
    notices.push("The curator window of this release's plan closed on " + close.due + ": curators may have filled their lists for release day already.");
  }
  const editorial = plan.steps.find((step) => step.key === "editorial");
  if (editorial && !editorial.done && left >= 0 && left < EDITORIAL_LEAD_DAYS) {
    notices.push("Too late for an editorial pitch: the streaming service's editors need the song at least 7 days before release day, by " +
      addDays(release.releaseDate, -EDITORIAL_LEAD_DAYS) + ".");
  }
  return notices;
}
