// ---- The local API: the reads start-up asks for first, then every request ----

// Served by the desktop host (any port): save through the local API.
// Opened any other way, e.g. as a saved file: keep the data in the browser.
export const desktopLocal = location.protocol === "http:" &&
  (location.hostname === "127.0.0.1" || location.hostname === "localhost");

// Every request to the local API: never from a cache, with the session.
function hubFetch(path, options = {}) {
  return fetch(path, { cache: "no-store", credentials: "same-origin", ...options });
}

// The token and the stored workspace are asked for together, before the
// rest of the script sets itself up: the program reads and sends a
// workspace of tens of megabytes meanwhile. initHub takes the answers;
// what goes wrong is said there, not before.
export const hubFirstReads = desktopLocal ? { status: hubFetch("/api/status"), state: hubFetch("/api/state") } : null;
if (hubFirstReads) {
  hubFirstReads.status.catch(() => {});
  hubFirstReads.state.catch(() => {});
}

// What the pages that need the local server (live search, updates) ask.
export const hubSupported = desktopLocal;

// What a failed fetch means here; the browser's own words ("Failed to
// fetch") tell the artist nothing.
const UNREACHABLE_TEXT = "The Trackwell program is not running or not responding";
// The program lets in only the windows it opened itself, during this run:
// anything else, or a window of an earlier run, is refused with this.
export const NOT_LET_IN = 401;

// The token of the last status call, which every POST carries.
let hubToken = "";

export function hubUseToken(token) {
  hubToken = token;
}

// The workspace stored on the PC has been read: until then the page
// shows the starter, which says nothing about what the artist has.
let hubStoredRead = false;

export function hubMarkStoredRead() {
  hubStoredRead = true;
}

// Whether the workspace on screen is the artist's (in browser mode at
// once; in desktop mode once the PC's has been read).
export function hubWorkspaceKnown() {
  return !desktopLocal || hubStoredRead;
}

async function hubSend(path, body, headers = {}) {
  const options = {};
  if (body !== undefined) {
    options.method = "POST";
    options.headers = { ...headers, "Content-Type": "application/json", "X-Trackwell-CSRF": hubToken };
    // A save hands over its body ready-made: it was measured, and a
    // second serialization would double the pause.
    options.body = body instanceof Blob ? body : JSON.stringify(body);
  }
  return hubAnswer(hubFetch(path, options));
}

// The response of a request on its way, with its body read as JSON (by
// `read`, the browser's own reading unless told otherwise).
export async function hubAnswer(fetching, read = (response) => response.json()) {
  let response;
  try {
    response = await fetching;
  } catch {
    throw new Error(UNREACHABLE_TEXT);
  }
  return { response, reply: await read(response) };
}

// A failing reply becomes an error with the server's text and status.
export function hubChecked({ response, reply }) {
  if (!response.ok) {
    const message = reply && typeof reply.error === "string" && reply.error ? reply.error : "";
    const error = new Error(message || "Request failed (" + response.status + ")");
    error.status = response.status;
    throw error;
  }
  return reply;
}

// The one door to the local API. A POST carries the token of the last
// status call.
export async function hubReq(path, body, headers) {
  let answer = await hubSend(path, body, headers);
  if (answer.response.status === 403 && body !== undefined) {
    // A restarted program has a new token: fetch it and try once more
    // at once, rather than failing until the next poll.
    const status = await hubSend("/api/status");
    if (status.response.ok && status.reply && typeof status.reply.csrf === "string") {
      hubToken = status.reply.csrf;
      answer = await hubSend(path, body, headers);
    }
  }
  return hubChecked(answer);
}
