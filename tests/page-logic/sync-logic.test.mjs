// Reading the program's JSON answers: the stored workspace read into one
// buffer where the body can be lent one, piece by piece otherwise, and the
// same value or the same parse error either way; and what a save carries so
// that the program knows it again when it is sent again.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { state } from '../../page/script/model/store.js';
import { hubNewSaveId, hubSendAgainAsItWas, readBodyIntoOneBuffer, readJsonBody } from '../../page/script/sync/sync-logic.js';


// A body of `bytes` arriving in pieces cut at `cuts`, as a byte stream (which
// can fill a buffer the reader lends) or as a plain one.
function bodyOf(bytes, cuts, { byteStream }) {
  const pieces = [];
  let from = 0;
  for (const cut of [...cuts, bytes.length]) {
    const end = Math.min(cut, bytes.length);
    if (end > from) pieces.push(bytes.slice(from, end));
    from = Math.max(from, end);
  }
  if (!byteStream) {
    return new ReadableStream({
      pull(controller) {
        if (pieces.length) controller.enqueue(pieces.shift());
        else controller.close();
      },
    });
  }
  return new ReadableStream({
    type: 'bytes',
    pull(controller) {
      if (!pieces.length) {
        controller.close();
        controller.byobRequest?.respond(0);
        return;
      }
      const piece = pieces.shift();
      const request = controller.byobRequest;
      if (!request) return controller.enqueue(piece);
      // What does not fit the reader's buffer comes with the next read.
      const fits = Math.min(piece.length, request.view.byteLength);
      new Uint8Array(request.view.buffer, request.view.byteOffset, fits).set(piece.subarray(0, fits));
      if (fits < piece.length) pieces.unshift(piece.subarray(fits));
      request.respond(fits);
    },
  });
}

const answer = (body, length) => new Response(body, { headers: length === null ? {} : { 'content-length': String(length) } });

test('an answer reads to the same value however it arrives and whatever length it announces', async () => {
  const value = { rev: 7, state: { artist: 'Vero Lanz — café 音楽 🎧', songs: [{ id: 's1', title: 'x'.repeat(3000) }], note: 'a\\b\n"q"' } };
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  // Cuts inside the two-, three- and four-byte characters, so no piece
  // holds a whole character at its edges.
  const text = JSON.stringify(value);
  const inside = (character) => new TextEncoder().encode(text.slice(0, text.indexOf(character))).length + 1;
  const cutSets = [[], [1, 2, 3], [inside('é'), inside('音'), inside('🎧')], [100, 3000]];
  const lengths = [bytes.length, bytes.length - 1, 1, bytes.length + 1000, null, 0];
  for (const byteStream of [true, false]) {
    for (const cuts of cutSets) {
      for (const length of lengths) {
        const read = await readJsonBody(answer(bodyOf(bytes, cuts, { byteStream }), length));
        assert.deepEqual(read, value, `byte stream ${byteStream}, cuts ${cuts}, announced ${length}`);
      }
    }
  }
});

test('a body of the announced length fills the one buffer made for it, never a larger copy', async () => {
  const bytes = new TextEncoder().encode(JSON.stringify({ text: 'é'.repeat(5000) }));
  const read = await readBodyIntoOneBuffer(bodyOf(bytes, [7, 4000], { byteStream: true }), bytes.length);
  assert.deepEqual(read, bytes);
  // Room for the announced bytes and the read that hears the end.
  assert.equal(read.buffer.byteLength, bytes.length + 1);
  // A stream that cannot fill a lent buffer is left to the piece reading.
  assert.equal(await readBodyIntoOneBuffer(bodyOf(bytes, [], { byteStream: false }), bytes.length), null);
});

test('what is not JSON fails with the parse error the browser reading would give', async () => {
  for (const text of ['{"rev":1,"state":', 'not json', '']) {
    const bytes = new TextEncoder().encode(text);
    let expected;
    try {
      JSON.parse(text);
    } catch (error) {
      expected = error;
    }
    for (const byteStream of [true, false]) {
      for (const length of [bytes.length, null]) {
        await assert.rejects(readJsonBody(answer(bodyOf(bytes, [1], { byteStream }), length)),
          (error) => error instanceof SyntaxError && error.message === expected.message, `${text} ${byteStream} ${length}`);
      }
    }
  }
  // No body at all, as the browser gives for some answers.
  await assert.rejects(readJsonBody({ body: null, headers: new Headers() }), SyntaxError);
});

// A save's identity: 128 random bits, fresh each time, in a form the
// program takes (16 to 64 letters, digits, "-" or "_").
test('every save identity is new and in the form the program takes', () => {
  const ids = new Set();
  for (let n = 0; n < 1000; n += 1) {
    const id = hubNewSaveId();
    assert.match(id, /^[0-9a-f]{32}$/);
    ids.add(id);
  }
  assert.equal(ids.size, 1000);
  assert.equal(hubNewSaveId({ getRandomValues: (bytes) => bytes.fill(0xab) }), 'ab'.repeat(16));
});

// Only a save that may stand on the PC, or whose earlier try may, goes
// again as it was; one the save itself refused is written anew.
test('a failed save goes again as it was only when no answer of the save said it was not applied', () => {
  const withStatus = (status) => Object.assign(new Error('x'), { status });
  const cases = [
    ['no answer at all', new Error('The Trackwell program is not running or not responding'), true],
    ['answer cut off', new SyntaxError('Unexpected end of JSON input'), true],
    ['no session yet', withStatus(401), true],
    ['stale token', withStatus(403), true],
    ['refused as invalid', withStatus(400), false],
    ['too large', withStatus(413), false],
    ['disk failure', withStatus(500), false],
    ['nothing thrown', undefined, true],
  ];
  for (const [name, error, again] of cases) assert.equal(hubSendAgainAsItWas(error), again, name);
});
