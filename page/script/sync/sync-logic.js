// ---- Sync: reading what the program answers ----

// A body of JSON, such as the stored workspace of tens of megabytes, read
// straight into one buffer of the length the program announced and
// decoded once: each copy of that size costs the page tens of
// milliseconds, and the browser's own reading makes several. Where the
// length is not announced, or the browser cannot lend the page's buffer
// to the body, it is decoded a piece at a time as it arrives. Not JSON
// fails as the browser's reading would, with the parse error.
export async function readJsonBody(response) {
  if (!response.body) return JSON.parse("");
  const announced = Number(response.headers.get("content-length"));
  const bytes = Number.isSafeInteger(announced) && announced > 0
    ? await readBodyIntoOneBuffer(response.body, announced) : null;
  if (bytes) return JSON.parse(new TextDecoder().decode(bytes));
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const parts = [];
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(decoder.decode(value, { stream: true }));
  }
  parts.push(decoder.decode());
  return JSON.parse(parts.join(""));
}

// A body's bytes, read into one buffer sized for the announced length
// (one byte more, to hear the end) and grown should more arrive; null
// where the browser does not read bodies into the page's own buffers.
export async function readBodyIntoOneBuffer(body, announced) {
  let reader;
  try {
    reader = body.getReader({ mode: "byob" });
  } catch {
    return null;
  }
  let buffer = new ArrayBuffer(announced + 1);
  let filled = 0;
  for (;;) {
    if (filled === buffer.byteLength) {
      const larger = new Uint8Array(buffer.byteLength * 2);
      larger.set(new Uint8Array(buffer));
      buffer = larger.buffer;
    }
    // The buffer lent is handed back, moved, with the bytes in it.
    const { done, value } = await reader.read(new Uint8Array(buffer, filled));
    if (value) buffer = value.buffer;
    if (done) break;
    filled += value.byteLength;
  }
  return new Uint8Array(buffer, 0, filled);
}

// ---- Sync: a save's identity ----

// Every save carries an identity of its own, 128 random bits in hex,
// and only its retry carries it again: the program answers a save it
// applied already with the revision it made then.
export const SAVE_ID_HEADER = "X-Trackwell-Save";

export function hubNewSaveId(random = crypto) {
  const bytes = random.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// Whether a failed save goes again exactly as it was, identity and all.
// With no answer (the connection failed, or its answer was cut off) it
// may stand on the PC; turned away at the door (no session yet, a stale
// token), an earlier try of it may. Any other answer comes from the save
// itself, which looks at its identity first: it was not applied.
const SAVE_TURNED_AWAY = [401, 403];

export function hubSendAgainAsItWas(error) {
  return !error || !Number.isInteger(error.status) || SAVE_TURNED_AWAY.includes(error.status);
}
