import { textOf } from "./model-values.js";

// ---- The artist's money and typed numbers ----
// One currency for the whole workspace: every amount the page shows,
// exports and puts in a pitch is in it. Amounts are stored as plain
// numbers; the currency only says what they count.

// Each currency's symbol and whether it stands before the amount
// ("€12.50") or after it ("12.50 kr"), as English text writes them.
export const CURRENCIES = {
  USD: { symbol: "$", before: true, name: "US dollar" },
  EUR: { symbol: "€", before: true, name: "Euro" },
  GBP: { symbol: "£", before: true, name: "Pound sterling" },
  CAD: { symbol: "CA$", before: true, name: "Canadian dollar" },
  AUD: { symbol: "A$", before: true, name: "Australian dollar" },
  SEK: { symbol: "kr", before: false, name: "Swedish krona" },
  NOK: { symbol: "kr", before: false, name: "Norwegian krone" },
  DKK: { symbol: "kr", before: false, name: "Danish krone" },
  CHF: { symbol: "CHF", before: true, name: "Swiss franc" },
};

// A workspace that names none counts in US dollars, as it always did.
export const DEFAULT_CURRENCY = "USD";

export function knownCurrency(value) {
  return Object.hasOwn(CURRENCIES, value) ? value : "";
}

export function currencyOf(workspace) {
  return knownCurrency(workspace && workspace.currency) || DEFAULT_CURRENCY;
}

export function currencySymbol(code) {
  return CURRENCIES[knownCurrency(code) || DEFAULT_CURRENCY].symbol;
}

// An amount in a currency with a fixed number of decimals; "—" for none.
export function moneyText(number, code, decimals = 2) {
  if (typeof number !== "number" || !Number.isFinite(number)) return "—";
  const { symbol, before } = CURRENCIES[knownCurrency(code) || DEFAULT_CURRENCY];
  const digits = Math.abs(number).toFixed(decimals);
  const sign = number < 0 && Number(digits) !== 0 ? "-" : "";
  if (!before) return sign + digits + " " + symbol;
  return sign + symbol + (symbol.length > 1 && /[A-Z]$/.test(symbol) ? " " : "") + digits;
}

// The currency a fee's text or its column's name gives ("€5", "5 EUR",
// "Fee (£)"), or empty when it names none. "$" and "kr" are the
// workspace's own when it counts in a currency written so.
const CURRENCY_MARKS = [
  [/CA\$|C\$|\bCAD\b/iu, "CAD"], [/AU\$|A\$|\bAUD\b/iu, "AUD"], [/€|\bEUR\b|\beuros?\b/iu, "EUR"],
  [/£|\bGBP\b/iu, "GBP"], [/\bSEK\b/iu, "SEK"], [/\bNOK\b/iu, "NOK"], [/\bDKK\b/iu, "DKK"], [/\bCHF\b/iu, "CHF"],
  [/US\$|\bUSD\b/iu, "USD"], [/\$/u, "$"], [/\bkr\b/iu, "kr"],
];

export function currencyNamed(value, workspaceCode = DEFAULT_CURRENCY) {
  const text = textOf(value);
  for (const [pattern, code] of CURRENCY_MARKS) {
    if (!pattern.test(text)) continue;
    if (code === "$") return CURRENCIES[workspaceCode] && CURRENCIES[workspaceCode].symbol.endsWith("$") ? workspaceCode : "USD";
    if (code === "kr") return CURRENCIES[workspaceCode] && CURRENCIES[workspaceCode].symbol === "kr" ? workspaceCode : "SEK";
    return code;
  }
  return "";
}

// Currency signs and codes a typed or imported amount may carry.
const MONEY_MARKS = /(US\$|CA\$|C\$|AU\$|A\$|[$€£¥]|\b(?:USD|EUR|GBP|CAD|AUD|SEK|NOK|DKK|CHF|kr|sek|eur|usd|gbp)\b)/giu;

// A number as an artist types it, in the way they write numbers: "4.50"
// and "4,50" are both four and a half; "1,234.50", "1.234,50",
// "1 234,50" and "1'234.50" are the same amount. One comma or one dot
// followed by exactly three digits groups thousands ("1,234" is 1234)
// unless the number begins with 0 ("0,125"). Returns null for an empty
// text and NaN for one that is no number, so nothing unreadable becomes
// a number by accident.
export function typedNumber(value) {
  if (typeof value === "number") return Number.isFinite(value) ? value : NaN;
  let text = textOf(value).replace(MONEY_MARKS, "").replace(/[\s\u00a0\u202f']/gu, "");
  if (text === "") return null;
  let sign = 1;
  if (/^[-−]/u.test(text)) {
    sign = -1;
    text = text.slice(1);
  }
  if (!/^[0-9.,]+$/.test(text) || !/[0-9]/.test(text)) return NaN;
  const commas = (text.match(/,/g) || []).length;
  const dots = (text.match(/\./g) || []).length;
  let plain;
  if (commas && dots) {
    // The separator that comes last is the decimal one.
    const decimal = text.lastIndexOf(",") > text.lastIndexOf(".") ? "," : ".";
    const group = decimal === "," ? "." : ",";
    const [whole, fraction, ...rest] = text.split(decimal);
    if (rest.length || fraction.includes(group) || !groupedWell(whole, group)) return NaN;
    plain = whole.split(group).join("") + "." + fraction;
  } else if (commas + dots === 0) {
    plain = text;
  } else {
    const mark = commas ? "," : ".";
    const parts = text.split(mark);
    if (parts.length > 2) {
      if (!groupedWell(text, mark)) return NaN;
      plain = parts.join("");
    } else if (parts[1].length === 3 && /^[1-9][0-9]{0,2}$/.test(parts[0])) {
      plain = parts.join("");
    } else {
      plain = parts[0] + "." + parts[1];
    }
  }
  if (plain.startsWith(".")) plain = "0" + plain;
  if (plain.endsWith(".")) plain = plain.slice(0, -1);
  const number = Number(plain);
  return Number.isFinite(number) && plain !== "" ? sign * number : NaN;
}

function groupedWell(whole, mark) {
  return new RegExp("^[0-9]{1,3}(\\" + mark + "[0-9]{3})*$").test(whole);
}
