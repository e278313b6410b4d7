import { titleOfRelease } from "../model/model-campaign.js";
import { song } from "../model/model-lookups.js";
import { today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $, download, showMarkup, toast } from "../display/display-view.js";
import { html } from "../display/display.js";
import { change } from "../shell/door.js";
import { chooseRelease, nav } from "../shell/shell.js";
import { CALENDAR_FILE, CALENDAR_TYPE, calendarText } from "./calendar-logic.js";
import { WEEK_DAYS, addOwnStep, moveStep, releasePlan, removeStep, restoreSteps, stepDueText, tickStep, undatedReleases, weekSteps } from "./plan-logic.js";

// ---- The release plan and this week's steps, on the Overview ----

// The rows the week list shows; the rest are in each release's plan.
const WEEK_ROWS_SHOWN = 12;
// The releases without a date offered a date by name.
const UNDATED_SHOWN = 3;

function weekRowHTML({ release, step }) {
  const title = titleOfRelease(release);
  const link = step.address ? html`<a class="btn sm link" href="${step.address}">${step.link} →</a>` : "";
  return html`<div class="minirow weekrow" data-weekrow="${release.id}/${step.key}">
  <div class="minimain"><strong class="wholename" dir="auto">${step.title}</strong><small><bdi>${title}</bdi> · <span class="${step.state === "overdue" ? "late" : ""}">${stepDueText(step)}</span> · ${step.due}</small></div>
  <div class="followactions">${link}<button type="button" class="btn sm" data-weekdone="${step.key}" data-weeksong="${release.id}" aria-label="Mark done: ${step.title}, ${title}">Done</button></div>
</div>`;
}

function undatedHTML(releases) {
  if (!releases.length) return "";
  const named = releases.slice(0, UNDATED_SHOWN).map((release) => html`<li><bdi>${titleOfRelease(release)}</bdi> <button type="button" class="btn sm link" data-plandate="${release.id}" aria-label="Set a release date for ${titleOfRelease(release)}">Set a release date</button></li>`);
  const more = releases.length > UNDATED_SHOWN ? html`<li class="muted">and ${releases.length - UNDATED_SHOWN} more</li>` : "";
  return html`<div class="undated"><p class="small muted">${releases.length === 1 ? "A release has" : releases.length + " releases have"} no date yet, so no plan:</p><ul>${named}${more}</ul></div>`;
}

export function renderWeek() {
  const rows = weekSteps(state, today());
  $("weekCount").textContent = rows.length + (rows.length === 1 ? " step" : " steps");
  const shown = rows.slice(0, WEEK_ROWS_SHOWN);
  const more = rows.length > shown.length
    ? html`<p class="small muted">The ${shown.length} most pressing are shown; every step is in its release's plan.</p>` : "";
  const intro = rows.length
    ? html`<p class="muted small">The plans' steps due in the next ${WEEK_DAYS} days, overdue first.</p>`
    : html`<p class="muted followempty">No plan step is due in the next ${WEEK_DAYS} days.</p>`;
  showMarkup($("weekList"), html`${intro}${shown.map(weekRowHTML)}${more}${undatedHTML(undatedReleases(state))}`);
}

function planRowHTML(step, index) {
  const tick = "plantick" + index;
  const link = step.address ? html` <a href="${step.address}">${step.link} →</a>` : "";
  const todo = step.todo || step.address ? html`<p class="small muted">${step.todo}${link}</p>` : "";
  const moved = step.moved ? " · moved" : "";
  return html`<li class="planrow ${step.state}" data-planrow="${step.key}">
  <input type="checkbox" id="${tick}" data-plantick="${step.key}"${step.done ? html` checked` : ""}>
  <div class="planmain">
    <label for="${tick}" class="plantitle" dir="auto">${step.title}</label>
    <small class="plandue">${stepDueText(step)}${step.state === "done" || step.state === "passed" ? "" : " · " + step.due}${moved}</small>
    ${todo}
  </div>
  <div class="planactions">
    <input type="date" data-planmove="${step.key}" value="${step.due}" aria-label="Due day of ${step.title}">
    <button type="button" class="btn sm link" data-planremove="${step.key}" aria-label="Remove step: ${step.title}">Remove</button>
  </div>
</li>`;
}

export function renderPlan() {
  const release = song();
  const plan = releasePlan(state, release, today());
  $("planFor").textContent = titleOfRelease(release) + (plan ? " · release day " + release.releaseDate : "");
  $("planAdd").hidden = !plan;
  if (!plan) {
    showMarkup($("planList"), html`<p class="muted">A plan is made from the release date: the editorial pitch, the curator window, follow-ups, release day and results.</p><button type="button" class="btn sm" data-plandate="${release.id}">Set a release date</button>`);
    return;
  }
  const restore = plan.removed
    ? html`<button type="button" class="btn sm link" data-planrestore="${release.id}">Put back ${plan.removed === 1 ? "the removed step" : "the " + plan.removed + " removed steps"}</button>` : "";
  showMarkup($("planList"), html`<ol class="planlist">${plan.steps.map(planRowHTML)}</ol>${restore}`);
}

// After a redraw the focus goes back to the control of the same step,
// else to the card's heading.
function focusAgain(attribute, value, fallback) {
  const again = [...document.querySelectorAll("[" + attribute + "]")].find((element) => element.getAttribute(attribute) === value);
  (again || $(fallback)).focus();
}

function releaseOf(id) {
  return state.songs.find((record) => record.id === id);
}

function planChange(name, act, said, focus, options = {}) {
  const release = song();
  change(name, (workspace) => (act(workspace, release) ? said : false), { then: focus, alters: () => [release], ...options });
}

function onPlanChange(event) {
  const target = event.target;
  if (!(target instanceof HTMLInputElement)) return;
  const tick = target.getAttribute("data-plantick");
  if (tick) {
    const done = target.checked;
    planChange("plan step done", (workspace, release) => tickStep(release, tick, done, today()),
      done ? "Step done" : "Step open again", () => focusAgain("data-plantick", tick, "planTitle"));
    return;
  }
  const move = target.getAttribute("data-planmove");
  if (move && target.value) {
    const to = target.value;
    planChange("move plan step", (workspace, release) => moveStep(workspace, release, move, to),
      "Step moved to " + to, () => focusAgain("data-planmove", move, "planTitle"));
  }
}

function addStep(event) {
  event.preventDefault();
  const title = $("planAddTitle").value;
  const due = $("planAddDue").value;
  if (!title.trim() || !due) {
    toast("Give the step a name and a day");
    ($("planAddTitle").value.trim() ? $("planAddDue") : $("planAddTitle")).focus();
    return;
  }
  const added = change("add plan step", () => (addOwnStep(song(), title, due) ? "Step added" : false));
  if (!added) return;
  $("planAddTitle").value = "";
  $("planAddDue").value = "";
  $("planAddTitle").focus();
}

function saveCalendar() {
  const text = calendarText(state, today());
  const count = text.split("BEGIN:VEVENT").length - 1;
  if (!count) {
    toast("Nothing to add yet: give a release a date, or submit a pitch");
    return;
  }
  download(CALENDAR_FILE, text, CALENDAR_TYPE);
  toast("Calendar file saved with " + count + (count === 1 ? " date" : " dates") + ": open it with your calendar to add them");
}

// The Setup page's date field, for the release that has none.
function setReleaseDate(id) {
  if (!releaseOf(id)) return;
  chooseRelease(id);
  nav("settings");
  if ($("songRelease")) $("songRelease").focus();
}

function doneThisWeek(target) {
  const key = target.getAttribute("data-weekdone");
  const release = releaseOf(target.getAttribute("data-weeksong"));
  if (!release) return;
  const rows = [...$("weekList").querySelectorAll("[data-weekrow]")];
  const position = rows.findIndex((row) => row.contains(target));
  change("plan step done", () => (tickStep(release, key, true, today()) ? "Step done" : false), {
    undoable: true,
    alters: () => [release],
    then: () => {
      const left = $("weekList").querySelectorAll("[data-weekrow] [data-weekdone]");
      (left[Math.min(position, left.length - 1)] || $("weekTitle")).focus();
    },
  });
}

function onPlanClick(event) {
  const target = event.target instanceof Element
    ? event.target.closest("[data-weekdone],[data-plandate],[data-planremove],[data-planrestore]") : null;
  if (!target) return;
  if (target.hasAttribute("data-weekdone")) doneThisWeek(target);
  else if (target.hasAttribute("data-plandate")) setReleaseDate(target.getAttribute("data-plandate"));
  else if (target.hasAttribute("data-planremove")) {
    const key = target.getAttribute("data-planremove");
    const next = target.closest("li")?.nextElementSibling?.querySelector("[data-plantick]")?.getAttribute("data-plantick");
    planChange("remove plan step", (workspace, release) => removeStep(release, key), "Step removed",
      () => (next ? focusAgain("data-plantick", next, "planTitle") : $("planTitle").focus()), { undoable: true });
  } else {
    planChange("put back plan steps", (workspace, release) => restoreSteps(release), "Removed steps are back",
      () => $("planTitle").focus());
  }
}

export function bindPlan() {
  document.addEventListener("click", onPlanClick);
  $("planList").addEventListener("change", onPlanChange);
  $("planAdd").addEventListener("submit", addStep);
  $("planCalendar").addEventListener("click", saveCalendar);
}
