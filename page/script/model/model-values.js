// ---- Values: how every page reads and converts what it is given ----

const STATUSES = ["saved", "submitted", "accepted", "declined", "followup"];

// Reply and import wording that names a status; anything else names none.
const STATUS_WORDS = new Map([
  ["accepted", "accepted"], ["added", "accepted"], ["placed", "accepted"], ["approved", "accepted"],
  ["declined", "declined"], ["rejected", "declined"],
  ["submitted", "submitted"], ["pending", "submitted"],
  ["followup", "followup"], ["follow up", "followup"], ["no response", "followup"],
]);

export function textOf(value) {
  if (typeof value === "string") return value;
  return value === null || value === undefined ? "" : String(value);
}

export function n(value) {
  // Stored numbers are the common case when a large document loads.
  if (typeof value === "number") return Number.isFinite(value) ? value : null;
  if (value === null || value === undefined) return null;
  if (String(value).trim() === "") return null;
  const number = Number(value);
  return Number.isFinite(number) ? number : null;
}

export function limited(value, max = 300) {
  const text = textOf(value);
  return text.length > max ? text.slice(0, max) : text;
}

export function finite(value, min = 0, max = 1000000000) {
  const number = n(value);
  return number === null ? null : Math.min(max, Math.max(min, number));
}

// An https address already in the form the URL parser writes, with
// nothing the parser would change: lower-case host names only (no
// punycode, no number that could be an IPv4 address), no port, no
// percent sign, no dot segment, no fragment, and only characters that
// stay as they are in path and query.
const SERIALISED_HTTPS = /^https:\/\/((?:[a-z0-9][a-z0-9-]*\.)*[a-z][a-z0-9-]*)(?=\/)(?!.*\/\.)\/[A-Za-z0-9\-._~!$&()*+,;=:@\/]*(?:\?[A-Za-z0-9\-._~!$&()*+,;=:@\/?]*)?$/;

export function isSerialisedHttps(text) {
  const match = SERIALISED_HTTPS.exec(text);
  if (!match) return false;
  const host = match[1];
  return !host.includes("-.") && !host.endsWith("-") && !host.startsWith("xn--") && !host.includes(".xn--");
}

export function safeUrl(value) {
  const text = textOf(value);
  // Most stored links are empty or already serialised; the parser is
  // slow when a large document loads, and slower still when it throws.
  if (text === "") return "";
  if (isSerialisedHttps(text)) return text;
  let address;
  try {
    address = new URL(text).href;
  } catch {
    return "";
  }
  // Read from the serialised form, one call into the parser instead of
  // five: the scheme, and any user name or password, which always ends
  // in a literal "@" before the first "/" after the host. An https
  // address without a host does not parse.
  if (!address.startsWith("https://")) return "";
  if (address.slice(8, address.indexOf("/", 8)).includes("@")) return "";
  return address;
}

// The response feed is fetched on the artist's behalf, so it must be a
// public address: nothing on this machine or the local network, and no
// query or fragment that could smuggle parameters along.
export function feedUrl(value) {
  const address = safeUrl(value);
  // Once serialised, "?" and "#" can only start a query or a fragment,
  // also an empty one.
  if (!address || /[?#]/.test(address)) return "";
  // "localhost." and "printer.local." name the same hosts as without the dot.
  const host = new URL(address).hostname.toLowerCase().replace(/\.$/, "");
  if (host === "localhost" || host.endsWith(".local") || host.endsWith(".internal")) return "";
  if (/^\d+\.\d+\.\d+\.\d+$/.test(host) || host.includes(":")) return "";
  return address;
}

export function onlyStatus(value) {
  const status = textOf(value);
  return STATUSES.includes(status) ? status : "saved";
}

export function normalizedStatus(value) {
  return STATUS_WORDS.get(textOf(value).slice(0, 60).trim().toLowerCase()) || "";
}

export function mkid() {
  return Date.now().toString(36) + Math.random().toString(36).slice(2, 8);
}

export function today() {
  const now = new Date();
  const two = (number) => String(number).padStart(2, "0");
  return String(now.getFullYear()).padStart(4, "0") + "-" + two(now.getMonth() + 1) + "-" + two(now.getDate());
}

export function slug(value) {
  return textOf(value).trim().toLowerCase().replace(/[^a-z0-9]/g, "");
}

export const SENT_DATE = /^\d{4}-\d{2}-\d{2}$/;

// An e-mail address as a mail program takes it: one "@", a dotted domain,
// no blanks, brackets or quotes; the trimmed text, or empty for none.
const EMAIL_ADDRESS = /^[^\s@<>"'(),;:\\]+@[^\s@<>"'(),;:\\]+\.[^\s@<>"'(),;:\\.]+$/u;
export const EMAIL_MAX = 254;

export function emailAddress(value) {
  const text = textOf(value).trim().replace(/^mailto:/i, "");
  return text.length <= EMAIL_MAX && EMAIL_ADDRESS.test(text) ? text : "";
}

export function isRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}
