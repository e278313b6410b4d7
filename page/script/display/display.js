import { currencyOf, moneyText } from "../model/model-money.js";
import { n, textOf } from "../model/model-values.js";
import { state } from "../model/store.js";

// ---- Display helpers shared by every page ----
// Markup is built with html`…`, which puts every value in through esc
// unless it is markup html made itself.

// The browser's formatters are made on first use: the first one a page
// makes loads the language data, some 10 ms, which start-up need not wait
// for when nothing on the first screen is beyond a whole number.
let wholeNumberFormat = null;

export const STATUS_PILLS = {
  saved: ["blue", "Saved"],
  submitted: ["gold", "Submitted"],
  accepted: ["green", "Accepted"],
  declined: ["red", "Declined"],
  followup: ["purple", "Follow up"],
};

// Names sort as the artist's language does, in the Tracker's columns and
// the Results' platforms alike: accents beside their letters, "Mix 9"
// before "Mix 10".
let trackerCollator = null;
export const trackerSortCollator = {
  compare(a, b) {
    trackerCollator ||= new Intl.Collator(undefined, { numeric: true });
    return trackerCollator.compare(a, b);
  },
};

export function esc(value) {
  return textOf(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

// What html builds, or trustedHTML vouches for: inserted as it is.
export class SafeHTML {
  constructor(text) {
    this.text = text;
  }

  // So that it can be given to innerHTML as it is.
  toString() {
    return this.text;
  }
}

function markupOf(value) {
  if (value instanceof SafeHTML) return value.text;
  if (Array.isArray(value)) return value.map(markupOf).join("");
  return esc(value);
}

// A tagged template: html`<td>${value}</td>`. Nested html results, and
// arrays of them, go in as markup; every other value is escaped.
export function html(strings, ...values) {
  let text = strings[0];
  for (let i = 0; i < values.length; i += 1) text += markupOf(values[i]) + strings[i + 1];
  return new SafeHTML(text);
}

// The one way to insert markup html did not build: only for markup the
// page's own code holds, never for stored or received text.
export function trustedHTML(text) {
  return new SafeHTML(textOf(text));
}

export function fmt(value) {
  const number = n(value);
  if (number === null) return "—";
  // Half away from zero, and never a "-0".
  const rounded = Math.sign(number) * Math.round(Math.abs(number));
  if (rounded === 0) return "0";
  if (Number.isSafeInteger(rounded)) return groupedDigits(rounded);
  wholeNumberFormat ||= new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });
  return wholeNumberFormat.format(rounded);
}

// A whole number as US English writes it, a comma between each three
// digits, as the browser's formatter does.
function groupedDigits(whole) {
  const digits = String(Math.abs(whole));
  let text = digits.slice(0, digits.length % 3 || 3);
  for (let at = text.length; at < digits.length; at += 3) text += "," + digits.slice(at, at + 3);
  return whole < 0 ? "-" + text : text;
}

// An amount in the workspace's currency, with two decimals.
export function cash(value) {
  return moneyText(n(value), currencyOf(state));
}

// A playlist's fee in the currency it was given in: the workspace's
// unless an import said otherwise.
export function feeText(record) {
  return moneyText(n(record.cost), record.feeCurrency || currencyOf(state));
}

// The first letter that has a direction decides it, as dir="auto" would:
// Hebrew, Arabic, Syriac, Thaana, N'Ko and their presentation forms read
// right to left. Digits, marks and punctuation have none.
const RTL_LETTER = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefe\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
const LTR_LETTER = /[A-Za-z\u00c0-\u02b8\u0370-\u058f\u0900-\u1fff\u2c00-\ud7ff\uf900-\ufb1c\uff21-\uff3a\uff41-\uff5a\u{10000}-\u{107ff}\u{11000}-\u{1e7ff}\u{20000}-\u{3ffff}]/u;

export function textDirection(value) {
  for (const character of textOf(value)) {
    if (RTL_LETTER.test(character)) return "rtl";
    if (LTR_LETTER.test(character)) return "ltr";
  }
  return "ltr";
}

// What kind of published rate a playlist's figure is; a figure whose kind
// is not known is shown as a plain rate, never as one kind or the other.
export function rateKind(record) {
  if (record.rateType === "share") return "share";
  if (record.rateType === "approval") return "approval";
  return "rate";
}

export function pill(colour, text) {
  return html`<span class="pill ${colour}">${text}</span>`;
}

export function tag(record) {
  if (record.featured) return pill("green", "★ High-acceptance focus");
  return pill(record.rateType === "share" ? "purple" : "blue", record.platform);
}

export function statusTag(status) {
  const [colour, text] = Object.hasOwn(STATUS_PILLS, status) ? STATUS_PILLS[status] : STATUS_PILLS.saved;
  return pill(colour, text);
}

// One figure: a label, a value, a help line. A figure that counts a list
// may carry the list's address, and the whole card is then its link.
export function statCardHTML(classes, [label, value, help, address]) {
  const parts = html`<small>${label}</small><strong>${value}</strong><span>${help}</span>`;
  return address ? html`<a class="${classes}" href="${address}">${parts}</a>` : html`<div class="${classes}">${parts}</div>`;
}

export function statHTML(cards) {
  return html`${cards.map((card) => statCardHTML("card stat", card))}`;
}
