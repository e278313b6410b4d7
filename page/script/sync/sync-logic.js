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
