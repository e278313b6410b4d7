// A faithful fake of the online service for tests: accounts issued for
// invitation codes, a relay inbox per account, acknowledgement that really
// drops events, account deletion, the playlist search and detail, and the
// release manifest. It speaks HTTPS with a throwaway CA on 127.0.0.1 and is
// reached the way the product reaches the real one: by its host name through
// a CONNECT proxy (HTTPS_PROXY), trusted through SSL_CERT_FILE. Any path can
// be made to misbehave on demand.
//
//   node fake-service.mjs [--host NAME] [--mail-domain DOMAIN] [--ignore-stdin]
//
// --host         the service's host name (default inbox.trackwell-test.workers.dev);
//                the product connects to https://NAME, port 443, and the proxy
//                sends every tunnel to this service whatever host and port it names.
// --mail-domain  the relay addresses' domain (default relay.trackwell.test).
// --ignore-stdin keep running when standard input ends (else its end stops it).
//
// Once everything listens, one JSON line goes to standard output:
//   {"httpsPort":N,"proxyPort":N,"controlPort":N,"caFile":"...","untrustedCaFile":"...",
//    "host":"...","serviceUrl":"https://...","mailDomain":"..."}
//
// The contract it serves (bodies JSON; "bearer" = Authorization: Bearer <token>):
//   POST /v1/register        {"invite_code"} -> {"token":"tw_"+64 hex,"email":"t-"+24 hex+"@"+domain};
//                            each code works once; unknown code 403
//   GET  /v1/events          bearer -> {"events":[{id,sender,subject,snippet,category}]}
//   POST /v1/ack             bearer, {"ids":[...]|null} -> {"ok":true}; drops those events
//   POST /v1/delete-account  bearer, {} -> {"ok":true}; the account and its mail are gone
//   GET  /v1/scout?q=&offset= bearer -> {"playlists":[...10 rows],"has_more":bool}; a
//                            non-numeric offset is 400
//   GET  /v1/scout/playlist?id= bearer -> {"playlist":{id,followers,tracks}}
//   GET  /v1/update          -> the release manifest set over the control port, else 404
//   GET  any path given a file over the control port -> that file's bytes (a release download)
// A missing or unknown token is 401; a known path with another method is 405.
//
// Control port (HTTP/1.1 on 127.0.0.1, JSON bodies):
//   POST /invites        {"codes":[...]}            codes that register once each
//   POST /mail           {"email":relay,"mails":[{id?,sender,subject,snippet,category}]}
//                        -> {"ids":[...]}; mails are kept exactly as given (an id is made
//                        only when absent)
//   GET  /accounts       {"accounts":[{"token","email","events"}]}
//   POST /fault          {"path":"/v1/events","answer":{...},"times":N?} the next N
//                        requests to that path (all, without times) get this answer:
//                          status, headers {name: value}, body (text), json (a value,
//                          sent as JSON), bodyBytes (N bytes of "x"), jsonBytes (a
//                          JSON object of exactly N bytes, "jsonBase" merged into it),
//                          endless (the body never ends), silent (no answer at all),
//                          delayMs (wait first), unsized (no Content-Length: the body
//                          is sent in chunks and ends when the connection says so)
//   POST /clear-faults
//   POST /release        {"manifest":{...}}         what /v1/update answers
//   POST /file           {"path":"/releases/x.exe","file":"/abs/path"} GET path answers
//                        200 with the file's bytes as read now (application/octet-stream)
//   GET  /requests       {"requests":[{"method","path","headers":[[n,v]],"body"}]}
//                        (path with its query)
//   GET  /proxy-requests {"requests":[{"method","target","host","port","headers"}]}
//   POST /forget-requests  empties both request logs
//   POST /reset          forgets accounts, codes, faults, the release and the logs
//   POST /quit

import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

import { startConnectProxy } from './connect-proxy.mjs';
import { makeTestCa } from './test-ca.mjs';

const CONTROL_BODY_LIMIT_BYTES = 64 << 20;
const SERVICE_BODY_LIMIT_BYTES = 8 << 20;
const SEARCH_PAGE_ROWS = 10;
const SEARCH_RESULTS = 35;
const ENDLESS_CHUNK = 'x'.repeat(64);
const ENDLESS_INTERVAL_MS = 50;
const BASE62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

function parseArguments(argv) {
  const options = { host: 'inbox.trackwell-test.workers.dev', mailDomain: 'relay.trackwell.test', watchStdin: true };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--host' && i + 1 < argv.length) options.host = argv[++i];
    else if (arg === '--mail-domain' && i + 1 < argv.length) options.mailDomain = argv[++i];
    else if (arg === '--ignore-stdin') options.watchStdin = false;
    else throw new Error(`unknown argument ${arg}`);
  }
  return options;
}

function pairs(rawHeaders) {
  const result = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) result.push([rawHeaders[i], rawHeaders[i + 1]]);
  return result;
}

function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) reject(new Error('request body too large'));
      else chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function parseJson(buffer) {
  const text = buffer.toString('utf8');
  if (text.trim() === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A playlist id of the catalog's form (22 letters and digits), fixed for a seed.
function playlistId(seed) {
  const digest = createHash('sha256').update(seed).digest();
  let id = '';
  for (let i = 0; i < 22; i++) id += BASE62[digest[i] % 62];
  return id;
}

function searchRow(query, index) {
  const id = playlistId(`${query}#${index}`);
  return {
    id,
    name: `${query} finds ${index + 1}`,
    curator: `Curator ${index % 7}`,
    description: `Playlist ${index + 1} for ${query}`,
    url: `https://open.spotify.com/playlist/${id}`,
    followers: index % 5 === 0 ? null : 1000 * (index + 1),
    tracks: index % 9 === 0 ? null : 20 + index,
  };
}

// A JSON object of exactly `bytes` bytes: base's members plus a padding text.
function jsonOfBytes(bytes, base = {}) {
  const empty = JSON.stringify({ ...base, pad: '' });
  if (bytes < empty.length) throw new Error(`jsonBytes must be at least ${empty.length}`);
  return Buffer.from(JSON.stringify({ ...base, pad: 'x'.repeat(bytes - empty.length) }));
}

function checkFaultAnswer(answer) {
  if (!isObject(answer)) throw new Error('an answer is an object');
  const known = new Set(['status', 'headers', 'body', 'json', 'bodyBytes', 'jsonBytes', 'jsonBase', 'endless', 'silent', 'delayMs', 'unsized']);
  for (const key of Object.keys(answer)) {
    if (!known.has(key)) throw new Error(`unknown answer field "${key}"`);
  }
  const bodies = ['body', 'json', 'bodyBytes', 'jsonBytes'].filter((key) => key in answer);
  if (bodies.length > 1) throw new Error('give one of body, json, bodyBytes, jsonBytes');
  if ('jsonBytes' in answer) jsonOfBytes(answer.jsonBytes, answer.jsonBase);
  return answer;
}

function createService({ mailDomain }) {
  const state = {
    invites: new Set(),
    accounts: new Map(), // token -> {token, email, events}
    release: null,
    files: new Map(), // path -> bytes of a published download
    faults: new Map(), // path -> {answer, times}
    requests: [],
  };
  const timers = new Set();

  function later(ms, fn) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
  }

  function sendJson(res, status, value) {
    const body = Buffer.from(JSON.stringify(value));
    res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': body.length });
    res.end(body);
  }

  function sendFault(res, answer) {
    if (answer.silent) return;
    const headers = { ...(answer.headers ?? {}) };
    const status = answer.status ?? 200;
    if (answer.endless) {
      res.writeHead(status, headers);
      res.flushHeaders();
      const timer = setInterval(() => res.write(ENDLESS_CHUNK), ENDLESS_INTERVAL_MS);
      timers.add(timer);
      res.on('close', () => {
        clearInterval(timer);
        timers.delete(timer);
      });
      return;
    }
    let body = Buffer.alloc(0);
    if ('body' in answer) body = Buffer.from(answer.body);
    else if ('json' in answer) body = Buffer.from(JSON.stringify(answer.json));
    else if ('bodyBytes' in answer) body = Buffer.alloc(answer.bodyBytes, 'x');
    else if ('jsonBytes' in answer) body = jsonOfBytes(answer.jsonBytes, answer.jsonBase);
    if (('json' in answer || 'jsonBytes' in answer) && !Object.keys(headers).some((h) => /^content-type$/i.test(h))) {
      headers['Content-Type'] = 'application/json';
    }
    if (status !== 204 && status !== 304 && status >= 200 && !answer.unsized) headers['Content-Length'] = String(body.length);
    res.writeHead(status, headers);
    res.end(status === 204 || status === 304 ? undefined : body);
  }

  function takeFault(pathname) {
    const fault = state.faults.get(pathname);
    if (!fault) return null;
    if (fault.times !== null) {
      fault.times -= 1;
      if (fault.times <= 0) state.faults.delete(pathname);
    }
    return fault.answer;
  }

  function accountOf(req) {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    return match ? state.accounts.get(match[1]) ?? null : null;
  }

  const routes = {
    '/v1/register': {
      POST(req, res, { json }) {
        if (!isObject(json) || typeof json.invite_code !== 'string') return sendJson(res, 400, { error: 'invite_code required' });
        if (!state.invites.has(json.invite_code)) return sendJson(res, 403, { error: 'invalid invitation code' });
        state.invites.delete(json.invite_code);
        const token = `tw_${randomBytes(32).toString('hex')}`;
        const email = `t-${randomBytes(12).toString('hex')}@${mailDomain}`;
        state.accounts.set(token, { token, email, events: [] });
        return sendJson(res, 200, { token, email });
      },
    },
    '/v1/events': {
      auth: true,
      GET(req, res, { account }) {
        return sendJson(res, 200, { events: account.events });
      },
    },
    '/v1/ack': {
      auth: true,
      POST(req, res, { account, json }) {
        if (!isObject(json) || !(json.ids === null || Array.isArray(json.ids))) return sendJson(res, 400, { error: 'ids required' });
        const dropped = new Set(json.ids ?? []);
        account.events = account.events.filter((event) => !dropped.has(event.id));
        return sendJson(res, 200, { ok: true });
      },
    },
    '/v1/delete-account': {
      auth: true,
      POST(req, res, { account }) {
        state.accounts.delete(account.token);
        return sendJson(res, 200, { ok: true });
      },
    },
    '/v1/scout': {
      auth: true,
      GET(req, res, { url }) {
        const query = url.searchParams.get('q') ?? '';
        const offsetText = url.searchParams.get('offset') ?? '0';
        if (query.trim() === '') return sendJson(res, 400, { error: 'q required' });
        if (!/^\d+$/.test(offsetText)) return sendJson(res, 400, { error: 'invalid offset' });
        const offset = Number(offsetText);
        const rows = [];
        for (let i = offset; i < Math.min(offset + SEARCH_PAGE_ROWS, SEARCH_RESULTS); i++) rows.push(searchRow(query, i));
        return sendJson(res, 200, { playlists: rows, has_more: offset + SEARCH_PAGE_ROWS < SEARCH_RESULTS });
      },
    },
    '/v1/scout/playlist': {
      auth: true,
      GET(req, res, { url }) {
        const id = url.searchParams.get('id') ?? '';
        if (!/^[A-Za-z0-9]{22}$/.test(id)) return sendJson(res, 400, { error: 'invalid id' });
        const digest = createHash('sha256').update(id).digest();
        return sendJson(res, 200, { playlist: { id, followers: digest.readUInt32BE(0) % 100000, tracks: 1 + (digest[4] % 200) } });
      },
    },
    '/v1/update': {
      GET(req, res) {
        if (state.release === null) return sendJson(res, 404, { error: 'no release' });
        return sendJson(res, 200, state.release);
      },
    },
  };

  async function handle(req, res) {
    res.on('error', () => {});
    let body;
    try {
      body = await readBody(req, SERVICE_BODY_LIMIT_BYTES);
    } catch {
      return sendJson(res, 413, { error: 'too large' });
    }
    state.requests.push({ method: req.method, path: req.url, headers: pairs(req.rawHeaders), body: body.toString('utf8') });
    const url = new URL(req.url, 'https://service.invalid');
    const fault = takeFault(url.pathname);
    if (fault) {
      if (fault.delayMs) later(fault.delayMs, () => sendFault(res, fault));
      else sendFault(res, fault);
      return;
    }
    const file = state.files.get(url.pathname);
    if (file && req.method === 'GET') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': file.length });
      return res.end(file);
    }
    const route = routes[url.pathname];
    if (!route) return sendJson(res, 404, { error: 'not found' });
    const handler = route[req.method];
    if (!handler) return sendJson(res, 405, { error: 'method not allowed' });
    const account = accountOf(req);
    if (route.auth && !account) return sendJson(res, 401, { error: 'unauthorized' });
    return handler(req, res, { account, json: parseJson(body), url });
  }

  return {
    state,
    handle,
    stopTimers() {
      for (const timer of timers) {
        clearTimeout(timer);
        clearInterval(timer);
      }
      timers.clear();
    },
    reset() {
      state.invites.clear();
      state.accounts.clear();
      state.release = null;
      state.files.clear();
      state.faults.clear();
      state.requests.length = 0;
    },
  };
}

function sendControl(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const dir = mkdtempSync(path.join(os.tmpdir(), 'trackwell-fake-service-'));
  const certificates = makeTestCa(dir, { hosts: [options.host], ipAddresses: ['127.0.0.1'] });
  const service = createService(options);

  const sockets = new Set();
  const server = https.createServer(
    { key: readFileSync(certificates.keyFile), cert: readFileSync(certificates.certFile) },
    (req, res) => {
      service.handle(req, res).catch((error) => {
        process.stderr.write(`fake-service: ${error.stack ?? error.message}\n`);
        if (!res.headersSent) sendControl(res, 500, { error: 'fake service failed' });
      });
    },
  );
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('tlsClientError', () => {});
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const httpsPort = server.address().port;
  const proxy = await startConnectProxy({ upstreamPort: httpsPort });

  let stopping = false;
  let control = null;
  async function stop() {
    if (stopping) return;
    stopping = true;
    service.stopTimers();
    for (const socket of sockets) socket.destroy();
    await Promise.allSettled([new Promise((resolve) => server.close(resolve)), proxy.close()]);
    if (control) {
      control.closeAllConnections();
      await new Promise((resolve) => control.close(resolve));
    }
    rmSync(dir, { recursive: true, force: true });
    process.exit(0);
  }

  const { state } = service;
  control = http.createServer(async (req, res) => {
    const route = `${req.method} ${req.url.split('?')[0]}`;
    try {
      const json = parseJson(await readBody(req, CONTROL_BODY_LIMIT_BYTES)) ?? {};
      switch (route) {
        case 'POST /invites':
          if (!Array.isArray(json.codes) || !json.codes.every((c) => typeof c === 'string')) throw new Error('codes must be texts');
          for (const code of json.codes) state.invites.add(code);
          return sendControl(res, 200, { ok: true });
        case 'POST /mail': {
          const account = [...state.accounts.values()].find((a) => a.email === json.email);
          if (!account) throw new Error(`no account with the relay address ${json.email}`);
          if (!Array.isArray(json.mails) || !json.mails.every(isObject)) throw new Error('mails must be objects');
          const ids = [];
          for (const mail of json.mails) {
            const kept = 'id' in mail ? { ...mail } : { id: `m-${randomBytes(8).toString('hex')}`, ...mail };
            account.events.push(kept);
            ids.push(kept.id);
          }
          return sendControl(res, 200, { ids });
        }
        case 'GET /accounts':
          return sendControl(res, 200, { accounts: [...state.accounts.values()] });
        case 'POST /fault': {
          if (typeof json.path !== 'string' || !json.path.startsWith('/')) throw new Error('path must begin with "/"');
          const times = json.times ?? null;
          if (times !== null && !(Number.isSafeInteger(times) && times > 0)) throw new Error('times must be a positive count');
          state.faults.set(json.path, { answer: checkFaultAnswer(json.answer), times });
          return sendControl(res, 200, { ok: true });
        }
        case 'POST /clear-faults':
          state.faults.clear();
          return sendControl(res, 200, { ok: true });
        case 'POST /release':
          state.release = json.manifest ?? null;
          return sendControl(res, 200, { ok: true });
        case 'POST /file':
          if (typeof json.path !== 'string' || !json.path.startsWith('/')) throw new Error('path must begin with "/"');
          if (typeof json.file !== 'string') throw new Error('file must be a path');
          state.files.set(json.path, readFileSync(json.file));
          return sendControl(res, 200, { ok: true });
        case 'GET /requests':
          return sendControl(res, 200, { requests: state.requests });
        case 'GET /proxy-requests':
          return sendControl(res, 200, { requests: proxy.requests });
        case 'POST /forget-requests':
          state.requests.length = 0;
          proxy.reset();
          return sendControl(res, 200, { ok: true });
        case 'POST /reset':
          service.reset();
          proxy.reset();
          return sendControl(res, 200, { ok: true });
        case 'POST /quit':
          res.on('finish', stop);
          return sendControl(res, 200, { ok: true });
        default:
          return sendControl(res, 404, { error: `no control route ${route}` });
      }
    } catch (error) {
      return sendControl(res, 400, { error: error.message });
    }
  });
  await new Promise((resolve, reject) => {
    control.once('error', reject);
    control.listen(0, '127.0.0.1', resolve);
  });

  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (options.watchStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
  }

  process.stdout.write(JSON.stringify({
    httpsPort,
    proxyPort: proxy.port,
    controlPort: control.address().port,
    caFile: certificates.caFile,
    untrustedCaFile: certificates.untrustedCaFile,
    host: options.host,
    serviceUrl: `https://${options.host}`,
    mailDomain: options.mailDomain,
  }) + '\n');
}

main().catch((error) => {
  process.stderr.write(`fake-service: ${error.stack ?? error.message}\n`);
  process.exit(1);
});
