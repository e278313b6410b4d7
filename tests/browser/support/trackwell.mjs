// Starts the real Trackwell executable in a sandbox: its own home and data
// folders, no session bus, no display, and a PATH on which "chromium" and
// "xdg-open" only write down how they were called, so no real browser opens.
//
// The program lets in only windows it opened. Tests get in as the artist's
// own second start does: the launch secret from the sandbox's data folder
// proves who asks, and the program hands out a one-time launch address.
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { trackwellExe } from './paths.mjs';

export const PORT = 18765;
export const APP_URL = `http://127.0.0.1:${PORT}/`;

const FAKE_PROGRAMS = ['chromium', 'xdg-open'];
const SESSION_COOKIE = 'trackwell_session';
const SECRET_WAIT_MS = 5_000;

// The program serving on the fixed port now: { env, pid }. One at a time.
let current = null;
// "trackwell_session=…" for the current process, once had.
let session = null;

function instanceProof(secret, side, challenge) {
  return crypto.createHmac('sha256', secret).update(`trackwell ${side}\n${challenge}`).digest('hex');
}

/**
 * A one-time launch address of the program serving on the fixed port with
 * its data under `localAppData`, had as a second start has one: the launch
 * secret proves who asks, and the program's answer must prove it knows the
 * same secret.
 */
export async function launchAddressFor(localAppData) {
  const file = path.join(localAppData, 'Trackwell', 'launch-secret');
  const until = Date.now() + SECRET_WAIT_MS;
  for (;;) {
    let secret = '';
    try {
      secret = fs.readFileSync(file, 'utf8');
    } catch {}
    const challenge = crypto.randomBytes(32).toString('hex');
    const response = secret === '' ? null : await fetch(`${APP_URL}instance`, {
      method: 'POST',
      headers: { 'X-Trackwell-Challenge': challenge, 'X-Trackwell-Proof': instanceProof(secret, 'second start', challenge) },
    });
    if (response && response.ok) {
      const { code, proof } = await response.json();
      if (proof !== instanceProof(secret, 'running instance', challenge)) throw new Error('the program on the port did not prove it is Trackwell');
      return `${APP_URL}launch/${code}`;
    }
    // A program that has just started may not have written its secret yet.
    if (Date.now() > until) throw new Error(`no launch address: ${response ? `status ${response.status}` : `no secret at ${file}`}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** "trackwell_session=…" from a launch address of the program with its data under `localAppData`. */
export async function sessionCookieFor(localAppData) {
  const response = await fetch(await launchAddressFor(localAppData), { redirect: 'manual' });
  const cookie = response.headers.getSetCookie().map((line) => line.split(';')[0]).find((pair) => pair.startsWith(`${SESSION_COOKIE}=`));
  if (!cookie) throw new Error(`the launch address set no session (status ${response.status})`);
  return cookie;
}

/** A one-time launch address of the program started last. */
export async function launchAddress() {
  if (!current) throw new Error('no Trackwell program was started');
  return launchAddressFor(current.env.LOCALAPPDATA);
}

/** "trackwell_session=…" for requests of the tests' own, had once per process. */
export async function sessionCookie() {
  if (!current) throw new Error('no Trackwell program was started');
  if (session?.pid !== current.pid) session = { pid: current.pid, cookie: await sessionCookieFor(current.env.LOCALAPPDATA) };
  return session.cookie;
}

/** fetch() that sends the session with every request to the program. */
export async function apiFetch(url, init = {}) {
  const address = new URL(url);
  if (address.origin !== new URL(APP_URL).origin) return fetch(url, init);
  const headers = new Headers(init.headers);
  headers.set('Cookie', await sessionCookie());
  return fetch(url, { ...init, headers });
}
const START_TIMEOUT_MS = 15_000;
const STOP_TIMEOUT_MS = 5_000;

function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// "pid N: command" of the process listening on the port, or '' when this
// user cannot see it: the kernel's socket tables give the socket's inode,
// and /proc/<pid>/fd the process that holds it.
function portHolder(port) {
  const suffix = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let lines = [];
    try {
      lines = fs.readFileSync(table, 'utf8').split('\n').slice(1);
    } catch {
      continue;
    }
    for (const line of lines) {
      const fields = line.trim().split(/\s+/);
      if (fields[3] === '0A' && fields[1]?.endsWith(suffix)) inodes.add(`socket:[${fields[9]}]`);
    }
  }
  let pids = [];
  try {
    pids = fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name));
  } catch {
    return '';
  }
  for (const pid of pids) {
    let fds = [];
    try {
      fds = fs.readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      let target = '';
      try {
        target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        continue;
      }
      if (!inodes.has(target)) continue;
      let command = '';
      try {
        command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ').trim();
      } catch {}
      return `pid ${pid}: ${command}`;
    }
  }
  return '';
}

// Each call appends one line: the arguments, each followed by a tab. Only
// shell built-ins, so it runs with the bare PATH below.
function writeFakeProgram(dir, name, record) {
  const file = path.join(dir, name);
  const quotedRecord = `'${record.replaceAll("'", `'\\''`)}'`;
  fs.writeFileSync(
    file,
    `#!/bin/sh\nline=""\nfor arg in "$@"; do line="$line$arg\t"; done\nprintf '%s\\n' "$line" >> ${quotedRecord}\n`,
    { mode: 0o755 },
  );
}

function readCalls(callsDir) {
  const calls = [];
  for (const program of FAKE_PROGRAMS) {
    const record = path.join(callsDir, `${program}.log`);
    if (!fs.existsSync(record)) continue;
    for (const line of fs.readFileSync(record, 'utf8').split('\n')) {
      if (line === '') continue;
      calls.push({ program, args: line.split('\t').slice(0, -1) });
    }
  }
  return calls;
}

function sandboxEnvironment(root, fakeBin, toolDirs) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith('XDG_')) delete env[name];
  }
  for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'DISPLAY', 'WAYLAND_DISPLAY', 'ProgramFiles', 'ProgramFiles(x86)']) {
    delete env[name];
  }
  const folder = (name, mode = 0o755) => {
    const dir = path.join(root, name);
    fs.mkdirSync(dir, { recursive: true, mode });
    return dir;
  };
  return {
    ...env,
    HOME: folder('home'),
    LOCALAPPDATA: folder('localappdata'),
    XDG_CONFIG_HOME: folder('xdg/config'),
    XDG_DATA_HOME: folder('xdg/data'),
    XDG_CACHE_HOME: folder('xdg/cache'),
    XDG_STATE_HOME: folder('xdg/state'),
    XDG_RUNTIME_DIR: folder('xdg/runtime', 0o700),
    PATH: [fakeBin, ...toolDirs].join(path.delimiter),
  };
}

// The folder of each named program on the caller's PATH, for programs the
// executable is expected to run besides the faked browser openers.
function toolDirectories(tools) {
  const dirs = [];
  for (const tool of tools) {
    const found = (process.env.PATH || '')
      .split(path.delimiter)
      .find((dir) => dir && fs.existsSync(path.join(dir, tool)));
    if (!found) throw new Error(`tool ${tool} is not on the PATH`);
    if (!dirs.includes(found)) dirs.push(found);
  }
  return dirs;
}

// Spawns the executable in the prepared sandbox and resolves once it
// listens. end() stops it and leaves the sandbox, so it can start again on
// the same data.
async function runExecutable(exe, env, root) {
  const child = spawn(exe, [], { env, cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  const spawnFailed = new Promise((resolve) => child.once('error', resolve));
  let finished = null;
  exited.then((result) => (finished = result));

  const output = () => `stdout:\n${stdout}\nstderr:\n${stderr}`;

  async function end() {
    if (finished === null) {
      child.kill('SIGTERM');
      const timer = new Promise((resolve) => setTimeout(resolve, STOP_TIMEOUT_MS, 'timeout'));
      if ((await Promise.race([exited, timer])) === 'timeout') {
        child.kill('SIGKILL');
        await exited;
      }
    }
  }

  const deadline = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    const failure = await Promise.race([spawnFailed, new Promise((resolve) => setTimeout(resolve, 50, null))]);
    if (failure) {
      await end();
      throw new Error(`cannot start ${exe}: ${failure.message}`);
    }
    if (finished !== null) {
      const { code, signal } = finished;
      throw new Error(`${exe} ended before it listened (code ${code}, signal ${signal})\n${output()}`);
    }
    if (await portAccepts(PORT)) break;
    if (Date.now() > deadline) {
      await end();
      throw new Error(`${exe} did not listen on port ${PORT} within ${START_TIMEOUT_MS} ms\n${output()}`);
    }
  }
  return { child, exited, output, end };
}

/**
 * Starts the executable and resolves once 127.0.0.1:18765 accepts.
 * Options: tools (names of programs whose folders join the PATH),
 * exe (path of the executable).
 * Returns { url, root, env, process, output(), exited(), calls(),
 * waitForCalls(), restart(), stop() }.
 */
export async function startTrackwell({ tools = [], exe = trackwellExe } = {}) {
  if (await portAccepts(PORT)) {
    const holder = portHolder(PORT) || 'its pid is not visible to this user';
    throw new Error(
      `port ${PORT} is held by another program (${holder}); stop it or run the tests in their own network namespace`,
    );
  }
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-test-'));
  const fakeBin = path.join(root, 'bin');
  const callsDir = path.join(root, 'calls');
  fs.mkdirSync(fakeBin);
  fs.mkdirSync(callsDir);
  for (const program of FAKE_PROGRAMS) writeFakeProgram(fakeBin, program, path.join(callsDir, `${program}.log`));
  const env = sandboxEnvironment(root, fakeBin, toolDirectories(tools));

  let running;
  try {
    running = await runExecutable(exe, env, root);
  } catch (error) {
    fs.rmSync(root, { recursive: true, force: true });
    throw error;
  }
  current = { env, pid: running.child.pid };

  return {
    url: APP_URL,
    root,
    env,
    // The current process; a restart replaces it.
    get process() {
      return running.child;
    },
    output: () => running.output(),
    // Resolves to { code, signal } when the current process ends.
    exited: () => running.exited,
    // Every call of the fake browser openers so far, in order per program.
    calls: () => readCalls(callsDir),
    // Waits (bounded) until at least `count` calls were recorded.
    async waitForCalls(count = 1, timeoutMs = 5_000) {
      const until = Date.now() + timeoutMs;
      while (readCalls(callsDir).length < count && Date.now() < until) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return readCalls(callsDir);
    },
    // Ends the process and starts the executable again on the same home and
    // data folders, as a user who closes and reopens the program.
    async restart() {
      await running.end();
      current = null;
      running = await runExecutable(exe, env, root);
      current = { env, pid: running.child.pid };
    },
    async stop() {
      await running.end();
      current = null;
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
