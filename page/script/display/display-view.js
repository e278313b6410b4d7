import { currencyOf, currencySymbol } from "../model/model-money.js";
import { textOf } from "../model/model-values.js";
import { state } from "../model/store.js";
import { html } from "./display.js";

// ---- Display helpers that reach the document: lookup, toast, clipboard ----

let toastTimer = null;

const TOAST_MS = 3000;

export function $(id) {
  return document.getElementById(id);
}

// Whether the toast on screen says something was saved.
let toastSaysSaved = false;

// The currency sign in the labels of money fields.
export function showCurrencySigns() {
  const sign = currencySymbol(currencyOf(state));
  for (const element of document.querySelectorAll("[data-currency]")) {
    if (element.textContent !== sign) element.textContent = sign;
  }
}

export function toast(text, saysSaved = false) {
  const box = $("toast");
  box.textContent = text;
  box.classList.add("show");
  toastSaysSaved = saysSaved;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => box.classList.remove("show"), TOAST_MS);
}

// A newer change's offer of Undo takes the place of a toast about what came
// before it ("Reply matched…" says nothing true once the reply is approved).
export function hideToast() {
  toastSaysSaved = false;
  clearTimeout(toastTimer);
  $("toast").classList.remove("show");
}

// A save that fails takes back what a toast said about it.
export function withdrawSavedToast() {
  if (!toastSaysSaved) return;
  toastSaysSaved = false;
  clearTimeout(toastTimer);
  $("toast").classList.remove("show");
}

// The song link is the thing most often copied; a placeholder in square
// brackets means the artist has not filled it in yet.
export async function clip(value) {
  const text = textOf(value);
  if (!text || text.startsWith("[")) {
    toast("Add your Spotify song link in Setup first.");
    return;
  }
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      toast("Copied to clipboard");
      return;
    } catch {
      // Refused (no permission, page not focused): the older way may still work.
    }
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.left = "-10000px";
  area.style.top = "0";
  document.body.appendChild(area);
  let copied = false;
  try {
    area.select();
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  }
  area.remove();
  toast(copied ? "Copied to clipboard" : "Select and copy the text manually");
}

// The markup each element was last given: an element whose markup is
// the same again is left as it is, so the browser lays out only what
// changed, and the focus inside it stays where it was.
const shownMarkup = new WeakMap();

export function showMarkup(element, markup) {
  const text = String(markup);
  if (shownMarkup.get(element) === text) return;
  element.innerHTML = text;
  shownMarkup.set(element, text);
}

// A list of elements (the rows of a table body) shown from one markup
// each, in order. An element whose markup is the same again is kept
// where it is, with an opened part and the focus inside it; new or
// changed ones are made in their places, each run of them at once.
export function showEach(list, markups) {
  const texts = markups.map(String);
  // Equal markup twice keeps two elements.
  const shown = new Map();
  for (const element of list.children) {
    const text = shownMarkup.get(element);
    if (shown.has(text)) shown.get(text).push(element);
    else shown.set(text, [element]);
  }
  const order = texts.map((text) => (shown.has(text) && shown.get(text).shift()) || null);
  const kept = new Set(order);
  for (const element of [...list.children]) if (!kept.has(element)) element.remove();
  // Kept elements are moved only when their order changed.
  const keptInOrder = order.filter(Boolean);
  if (keptInOrder.some((element, index) => list.children[index] !== element)) list.append(...keptInOrder);
  let at = 0;
  while (at < order.length) {
    if (order[at]) {
      at += 1;
      continue;
    }
    let end = at;
    while (end < order.length && !order[end]) end += 1;
    const before = order[end] || null;
    const run = html`${markups.slice(at, end)}`;
    if (before) before.insertAdjacentHTML("beforebegin", run);
    else list.insertAdjacentHTML("beforeend", run);
    let made = before ? before.previousElementSibling : list.lastElementChild;
    for (let back = end - 1; back >= at; back -= 1) {
      order[back] = made;
      made = made.previousElementSibling;
    }
    at = end;
  }
  order.forEach((element, index) => shownMarkup.set(element, texts[index]));
}

const DOWNLOAD_RELEASE_MS = 1800;

// Saves a text as a file in the browser's downloads, stored as UTF-8.
export function download(name, content, type) {
  const address = URL.createObjectURL(new Blob([content], { type }));
  const link = document.createElement("a");
  link.href = address;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The browser may still be reading the file right after the click.
  setTimeout(() => URL.revokeObjectURL(address), DOWNLOAD_RELEASE_MS);
}

export function focusMark() {
  const focused = document.activeElement;
  if (!focused || !focused.getAttribute) return null;
  for (const attribute of FOCUS_MARKS) {
    const value = focused.getAttribute(attribute);
    if (value) return { attribute, value, element: focused };
  }
  return null;
}

export function restoreFocus(mark, scope) {
  if (!mark || (mark.element.isConnected && mark.element === document.activeElement)) return;
  const again = [...scope.querySelectorAll("[" + mark.attribute + "]")]
    .find((element) => element.getAttribute(mark.attribute) === mark.value);
  if (again) again.focus();
}

// Buttons that a rendering replaces; the focus follows to the new one.
const FOCUS_MARKS = ["data-save", "data-pitch", "data-details", "data-editplaylist"];
