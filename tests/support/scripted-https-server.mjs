// An HTTPS server on loopback whose answers a test scripts per path, and which
// records every request it is sent (method, target, headers, body).
//
// An answer is a plain object; every field is optional:
//   status     HTTP status, default 200 (any code: a redirect is just a status and a Location)
//   headers    {name: value or [values]} or [[name, value], ...]
//   body       text of the body, default empty
//   bodyBytes  a body of exactly this many "x" bytes instead of body
//   endless    true: status and headers go out, then the body never ends
//   silent     true: the request is read and never answered
//   delayMs    wait this long before answering
//   earlyHints {name: value}: a 103 Early Hints with these headers goes first (needs a Link)
// Paths are matched without their query; "*" answers any path without an
// answer of its own; anything else gets 404 "no answer scripted".

import https from 'node:https';

const ENDLESS_CHUNK = 'x'.repeat(64);
const ENDLESS_INTERVAL_MS = 50;
const UNSCRIPTED = Object.freeze({ status: 404, body: 'no answer scripted\n' });

function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isCount(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

// Throws on anything a test could not have meant, so mistakes surface at scripting time.
export function checkAnswer(answer) {
  if (!isObject(answer)) throw new Error('an answer is an object');
  const known = new Set(['status', 'headers', 'body', 'bodyBytes', 'endless', 'silent', 'delayMs', 'earlyHints']);
  for (const key of Object.keys(answer)) {
    if (!known.has(key)) throw new Error(`unknown answer field "${key}"`);
  }
  if ('status' in answer && !(Number.isInteger(answer.status) && answer.status >= 100 && answer.status <= 999)) {
    throw new Error('status must be an integer from 100 to 999');
  }
  if ('headers' in answer) {
    const h = answer.headers;
    const ok = Array.isArray(h)
      ? h.every((p) => Array.isArray(p) && p.length === 2 && p.every((s) => typeof s === 'string'))
      : isObject(h) && Object.values(h).every((v) => typeof v === 'string' || (Array.isArray(v) && v.every((s) => typeof s === 'string')));
    if (!ok) throw new Error('headers must be {name: value} or [[name, value], ...] of strings');
  }
  if ('body' in answer && typeof answer.body !== 'string') throw new Error('body must be a string');
  if ('bodyBytes' in answer && !isCount(answer.bodyBytes)) throw new Error('bodyBytes must be a count');
  if ('body' in answer && 'bodyBytes' in answer) throw new Error('give body or bodyBytes, not both');
  for (const flag of ['endless', 'silent']) {
    if (flag in answer && typeof answer[flag] !== 'boolean') throw new Error(`${flag} must be true or false`);
  }
  if ('delayMs' in answer && !isCount(answer.delayMs)) throw new Error('delayMs must be a count');
  if ('earlyHints' in answer && !(isObject(answer.earlyHints) && Object.values(answer.earlyHints).every((v) => typeof v === 'string'))) {
    throw new Error('earlyHints must be {name: value} of strings');
  }
  return answer;
}

// Node wants a flat [name, value, name, value, ...] list to keep repeated names.
function flatHeaders(headers) {
  if (!headers) return [];
  const list = Array.isArray(headers)
    ? headers
    : Object.entries(headers).flatMap(([name, v]) => (Array.isArray(v) ? v.map((x) => [name, x]) : [[name, v]]));
  return list.flat();
}

function pairs(rawHeaders) {
  const result = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) result.push([rawHeaders[i], rawHeaders[i + 1]]);
  return result;
}

export async function startScriptedHttpsServer({ key, cert, listenHost = '127.0.0.1' }) {
  const answers = new Map();
  const requests = [];
  const sockets = new Set();
  const timers = new Set();

  function later(ms, fn) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
  }

  function sendEndless(res, answer) {
    res.writeHead(answer.status ?? 200, flatHeaders(answer.headers));
    res.flushHeaders();
    const timer = setInterval(() => res.write(ENDLESS_CHUNK), ENDLESS_INTERVAL_MS);
    timers.add(timer);
    res.on('close', () => {
      clearInterval(timer);
      timers.delete(timer);
    });
  }

  function respond(res, answer) {
    if (answer.silent) return;
    // Node sends the 103 only when it finds a lower-case "link".
    if (answer.earlyHints) {
      res.writeEarlyHints(Object.fromEntries(Object.entries(answer.earlyHints).map(([k, v]) => [k.toLowerCase(), v])));
    }
    if (answer.endless) return sendEndless(res, answer);
    const status = answer.status ?? 200;
    const body = 'bodyBytes' in answer ? Buffer.alloc(answer.bodyBytes, 'x') : Buffer.from(answer.body ?? '');
    const headers = flatHeaders(answer.headers);
    // A sized body unless the script framed it itself, as most servers do.
    const framed = headers.some((h, i) => i % 2 === 0 && /^(content-length|transfer-encoding)$/i.test(h));
    if (!framed && status !== 204 && status !== 304 && status >= 200) headers.push('Content-Length', String(body.length));
    res.writeHead(status, headers);
    res.end(body);
  }

  const server = https.createServer({ key, cert }, (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      requests.push({
        method: req.method,
        path: req.url,
        headers: pairs(req.rawHeaders),
        body: body.toString('utf8'),
        bodyBase64: body.toString('base64'),
      });
      const pathname = req.url.split('?')[0];
      const answer = answers.get(pathname) ?? answers.get('*') ?? UNSCRIPTED;
      if (answer.delayMs) later(answer.delayMs, () => respond(res, answer));
      else respond(res, answer);
    });
    // A client that gives up mid-answer is part of what tests do.
    res.on('error', () => {});
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, listenHost, resolve);
  });

  return {
    port: server.address().port,
    requests,
    setAnswer(path, answer) {
      if (typeof path !== 'string' || !(path === '*' || path.startsWith('/'))) {
        throw new Error('path must begin with "/" or be "*"');
      }
      answers.set(path, checkAnswer(answer));
    },
    reset() {
      answers.clear();
      requests.length = 0;
    },
    async close() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
