// What the tests of Windows programs under Wine share: starting a program
// with its output collected and a time limit, the local API of a running
// Trackwell.exe, and how a second start gets a window of it (the launch
// secret's handshake). scripts/test-windows sets the environment.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

export const wine = process.env.WINE ?? '/usr/lib/wine/wine64';
export const HOST = '127.0.0.1:18765';
export const APP_URL = `http://${HOST}/`;
// Wine starts slowly on a busy machine; the program itself answers in
// milliseconds once it runs.
export const START_LIMIT_MS = 60_000;
export const END_LIMIT_MS = 30_000;

// The Windows path of a file of this machine, as Wine's drive Z: shows it.
export const windowsPath = (unixPath) => `Z:${unixPath.replaceAll('/', '\\')}`;

// The Windows path of a file inside a prefix's drive C:.
export function driveCPath(prefix, unixPath) {
  const driveC = path.join(prefix, 'drive_c');
  assert.ok(unixPath.startsWith(driveC + path.sep), `${unixPath} is not on drive C: of ${prefix}`);
  return `C:${unixPath.slice(driveC.length).replaceAll('/', '\\')}`;
}

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function within(ms, promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: not within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// Polls until `check` returns a true value, and returns it; the polling
// stops at the limit, so a failed wait leaves nothing running.
export async function until(ms, what, check, every = 100) {
  const deadline = performance.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (performance.now() >= deadline) throw new Error(`${what}: not within ${ms} ms`);
    await pause(every);
  }
}

// Windows programs under Wine, each with its standard streams collected;
// `endAll` kills every one still running, so nothing outlives a test.
export class Programs {
  constructor(environment = {}) {
    this.environment = { ...process.env, ...environment };
    this.started = [];
  }

  start(program, args = []) {
    const child = spawn(wine, [program, ...args], { stdio: ['ignore', 'pipe', 'pipe'], env: this.environment });
    this.started.push(child);
    const run = { child, stdout: '', stderr: '', startedAt: performance.now() };
    child.stdout.on('data', (chunk) => (run.stdout += chunk));
    child.stderr.on('data', (chunk) => (run.stderr += chunk));
    run.exit = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
    return run;
  }

  endAll() {
    for (const child of this.started) {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      // A process the child left behind may still hold its pipes.
      child.stdout.destroy();
      child.stderr.destroy();
    }
  }
}

export function request(method, target, { body, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { host: '127.0.0.1', port: 18765, method, path: target, headers: { Host: HOST, ...headers } },
      (res) => {
        const chunks = [];
        res.on('data', (chunk) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      },
    );
    req.on('error', reject);
    req.setTimeout(10_000, () => req.destroy(new Error(`${method} ${target}: no answer in 10 s`)));
    if (body !== undefined) req.write(body);
    req.end();
  });
}

export const json = (reply) => JSON.parse(reply.body.toString('utf8'));

export const withSession = (session, method, target, { headers = {}, ...rest } = {}) =>
  request(method, target, { ...rest, headers: { Cookie: session, ...headers } });

// HMAC-SHA256 of the side's words and the challenge, keyed with the launch
// secret's text, as both sides of a second start's check compute it.
export const instanceProof = (secret, side, challenge) =>
  crypto.createHmac('sha256', secret).update(`trackwell ${side}\n${challenge}`).digest('hex');

// A session of the Trackwell serving now, had as a second start has a
// window: proves the launch secret, checks the answer's proof, redeems the
// launch code. Null while what answers is not the Trackwell that wrote the
// secret (or nothing answers).
export async function sessionOfRunning(secretFile) {
  let secret;
  try {
    secret = fs.readFileSync(secretFile, 'utf8');
  } catch {
    return null;
  }
  const challenge = crypto.randomBytes(32).toString('hex');
  let reply;
  try {
    reply = await request('POST', '/instance', {
      headers: { 'X-Trackwell-Challenge': challenge, 'X-Trackwell-Proof': instanceProof(secret, 'second start', challenge) },
    });
  } catch {
    return null;
  }
  if (reply.status !== 200) return null;
  const { code, proof } = json(reply);
  if (proof !== instanceProof(secret, 'running instance', challenge)) return null;
  let launch;
  try {
    launch = await request('GET', `/launch/${code}`);
  } catch {
    return null;
  }
  const [cookie] = launch.headers['set-cookie'] ?? [];
  const [, pair] = (cookie ?? '').match(/^(trackwell_session=[0-9a-f]{64});/) ?? [];
  return pair ?? null;
}

export async function apiStatus(session) {
  const status = await withSession(session, 'GET', '/api/status');
  assert.equal(status.status, 200, status.body.toString());
  return json(status);
}

// Quits the program serving this session through the API and, unless
// another program is to take the port next, waits until the port is free.
export async function quitRunning(session, { portFreed = true } = {}) {
  const { csrf } = await apiStatus(session);
  const reply = await withSession(session, 'POST', '/api/quit', {
    headers: { 'X-Trackwell-CSRF': csrf, 'Content-Type': 'application/json' },
    body: '',
  });
  assert.equal(reply.status, 200, reply.body.toString());
  if (portFreed) await until(END_LIMIT_MS, 'the port is free after quit', async () => !(await portTaken()), 100);
}

// Whether anything accepts connections on the port now.
export function portTaken() {
  return new Promise((resolve) => {
    const socket = new net.Socket();
    socket.setTimeout(2_000);
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
    socket.once('timeout', () => {
      socket.destroy();
      resolve(false);
    });
    socket.connect(18765, '127.0.0.1');
  });
}

// The user's local application-data folder inside a prefix: Wine sets
// LOCALAPPDATA from the prefix's own profile.
export function localAppData(prefix) {
  const users = path.join(prefix, 'drive_c', 'users');
  const names = fs.readdirSync(users).filter((name) => name !== 'Public');
  assert.equal(names.length, 1, `one user profile in ${users}: ${names}`);
  return path.join(users, names[0], 'AppData', 'Local');
}

// A stand-in for Microsoft Edge under the per-user root (the argument echo,
// logging to `log`), so that no real browser is ever opened.
export function installEdgeStandIn(prefix, log) {
  const edge = path.join(localAppData(prefix), 'Microsoft', 'Edge', 'Application', 'msedge.exe');
  fs.mkdirSync(path.dirname(edge), { recursive: true });
  fs.copyFileSync(process.env.TRACKWELL_ARGUMENT_ECHO, edge);
  return { TRACKWELL_ECHO_LOG: windowsPath(log) };
}

export const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
