import { titleOfRelease } from "../model/model-campaign.js";
import { releaseText } from "../model/model-dates.js";
import { DEFAULT_GENRE } from "../model/model-state.js";
import { mkid, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $, showCurrencySigns } from "../display/display-view.js";
import { html, textDirection } from "../display/display.js";
import { change } from "./door.js";

// ---- Shell: pages, navigation, the header and the one click listener ----

export let activePage = "home";

// Sidebar order; each section's id is "page-" and the name. What draws
// each is the section's own, connected at start-up (shellConnect).
export const PAGES = [
  { name: "home", crumb: "Overview" },
  { name: "scout", crumb: "Scout" },
  { name: "pitch", crumb: "Pitch" },
  { name: "tracker", crumb: "Tracker" },
  { name: "automation", crumb: "Automation" },
  { name: "reports", crumb: "Results" },
  { name: "settings", crumb: "Setup & Data" },
].map((page) => ({ ...page, render: (options) => shellSections.renders[page.name](options) }));

// What the shell calls into the sections for: each page's drawing, the
// actions of the buttons the click listener serves, and what follows a
// change of page (the address).
const shellSections = { renders: {}, clickActions: [], navigated: () => {} };

export function shellConnect(sections) {
  Object.assign(shellSections, sections);
  clickTargets = shellSections.clickActions.map(([attribute]) => "[" + attribute + "]").join(",");
}

export function pageNamed(name) {
  return PAGES.find((page) => page.name === name);
}

export function nav(name) {
  if (!pageNamed(name)) return;
  activePage = name;
  for (const section of document.querySelectorAll("#workspace > .page")) {
    section.classList.toggle("active", section.id === "page-" + name);
  }
  for (const button of document.querySelectorAll("[data-page]")) {
    const current = button.getAttribute("data-page") === name;
    button.classList.toggle("active", current);
    button.setAttribute("aria-current", current ? "page" : "false");
  }
  // The button that asked may now be hidden with its section; the focus
  // would fall to the page body and the change go unannounced. Told by
  // where it is rather than by measuring it, which would lay out the
  // whole new section once more before it is drawn.
  const focused = document.activeElement;
  const section = focused && focused.closest ? focused.closest("#workspace > .page") : null;
  const focusLost = !focused || focused === document.body || (section !== null && section.id !== "page-" + name);
  render();
  shellSections.navigated();
  window.scrollTo({ top: 0, left: 0, behavior: "instant" });
  if (focusLost) focusPageHeading(name);
}

// The heading names the section to a screen reader as the focus lands.
export function focusPageHeading(name) {
  const section = $("page-" + name);
  const heading = section && $(section.getAttribute("aria-labelledby"));
  if (!heading) return;
  heading.setAttribute("tabindex", "-1");
  heading.focus({ preventScroll: true });
}

// Gives what the page's drawing gives: the Overview, asked to draw what
// lies below the first screen later, a promise of that.
export function render(options) {
  renderHeader();
  showCurrencySigns();
  return pageNamed(activePage).render(options);
}

// What the release picker was last filled with: hundreds of releases
// are not rebuilt at every render when none of them changed.
let pickerShown = "";

function renderHeader() {
  $("crumbPage").textContent = pageNamed(activePage).crumb;
  const picker = $("activeSong");
  const day = today();
  const options = state.songs.map((record) => [record.id, pickerText(record, day)]);
  const shown = JSON.stringify(options);
  if (shown !== pickerShown) {
    picker.innerHTML = html`${options.map(([id, text]) =>
          html`<option value="${id}" dir="auto"${id === state.activeSong ? html` selected` : ""}>${text}</option>`)}`;
    pickerShown = shown;
  }
  picker.value = state.activeSong;
  showPickedRelease();
}

// A release in the picker: its title, and where it stands when it has a date.
function pickerText(record, day) {
  const when = releaseText(record.releaseDate, day);
  return titleOfRelease(record) + (when ? " · " + when : "");
}

// A long title is cut to the picker's width: at the end a right-to-left
// title reads last, and the whole title is the picker's tooltip.
function showPickedRelease() {
  const picker = $("activeSong");
  const chosen = picker.selectedOptions[0];
  const title = chosen ? chosen.textContent : "";
  picker.dir = textDirection(title);
  picker.title = title;
}

export function createSong() {
  const id = "song_" + mkid();
  change("new release", (workspace) => {
    workspace.songs.push({ id, title: "", url: "", genre: DEFAULT_GENRE, mood: "", about: "" });
    workspace.activeSong = id;
  }, { redraw: false });
  nav("settings");
  // The song form's title field when the Setup page has one, else the
  // page's heading.
  if ($("songTitle")) $("songTitle").focus();
  else focusPageHeading("settings");
}

// Arrow keys on a closed picker change its value at every press; the
// release switches (and saves, and says so) once the choice is made:
// with Enter, or when the focus leaves. A pointer choice switches at once.
let releaseKeyed = false;

function switchRelease() {
  releaseKeyed = false;
  chooseRelease($("activeSong").value);
}

// Makes a stored release the active one; nothing when it already is.
export function chooseRelease(id) {
  if (id === state.activeSong || !state.songs.some((record) => record.id === id)) return;
  change("switch release", (workspace) => {
    workspace.activeSong = id;
    return "Switched release";
  });
}

function onReleaseChange() {
  showPickedRelease();
  if (!releaseKeyed) switchRelease();
}

// Keys that step through a closed picker; Space and Alt open its list,
// where a choice is made on purpose.
const STEPPING_KEY = /^(Arrow(Up|Down|Left|Right)|Page(Up|Down)|Home|End)$/;

function onReleaseKey(event) {
  if (event.key === "Enter") switchRelease();
  else if (event.key === " " || event.altKey) releaseKeyed = false;
  else if (STEPPING_KEY.test(event.key) || event.key.length === 1) releaseKeyed = true;
}

// Buttons anywhere in the pages say what they do through one of the
// attributes of shellSections.clickActions; the first that is set on the
// nearest such element wins.
let clickTargets = "";

function delegateClick(event) {
  const target = clickTargets && event.target instanceof Element ? event.target.closest(clickTargets) : null;
  if (!target) return;
  for (const [attribute, action] of shellSections.clickActions) {
    const value = target.getAttribute(attribute);
    if (value) {
      action(value);
      return;
    }
  }
}

// Each dialog's "×" and "Cancel" close it without saving; Escape is the
// browser's own.
const DIALOG_CLOSERS = ["closeEdit", "cancelEdit", "closePlaylist", "cancelPlaylist", "autoMatchCancelTop", "autoMatchCancel"];

export function bindShell() {
  document.addEventListener("click", delegateClick);
  const picker = $("activeSong");
  picker.addEventListener("change", onReleaseChange);
  picker.addEventListener("keydown", onReleaseKey);
  picker.addEventListener("pointerdown", () => (releaseKeyed = false));
  picker.addEventListener("blur", switchRelease);
  $("newSongTop").addEventListener("click", createSong);
  for (const id of DIALOG_CLOSERS) {
    const button = $(id);
    button.addEventListener("click", () => button.closest("dialog").close());
  }
}
