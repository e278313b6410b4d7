// Page availability under attack: the real executable on 127.0.0.1:18765,
// page loads (a fresh connection, GET /, the whole body) with no attack,
// beside 1,000 idle connections, and beside 300 clients that send one byte
// a second. For each: the share of loads answered within one second and
// their median time. Aim: 100 % answered, median under 5 ms.
//
//   node bench/http/page_availability.mjs <path to trackwell>
//
// Settings (environment): LOADS=50 (page loads per case), SPACING=100 (ms
// between loads), PORT_WAIT=180 (seconds to wait for the port to be free).
// Attack traffic goes to 127.0.0.1 only and stops with each case. The last
// line starts with "summary:" for bench/run.

import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, writeFileSync, chmodSync, rmSync, readFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const exe = process.argv[2];
if (!exe) {
  console.error("usage: node bench/http/page_availability.mjs <path to trackwell>");
  process.exit(2);
}
const port = 18765;
const host = "127.0.0.1";
const loads = Number(process.env.LOADS ?? 50);
const spacingMs = Number(process.env.SPACING ?? 100);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One page load on a fresh connection: milliseconds to the last body byte,
// or null when not answered in full within one second.
function loadPage() {
  return new Promise((resolve) => {
    const start = process.hrtime.bigint();
    const socket = net.connect(port, host);
    let received = Buffer.alloc(0);
    let expected = -1;
    const finish = (ok) => {
      clearTimeout(timer);
      socket.destroy();
      resolve(ok ? Number(process.hrtime.bigint() - start) / 1e6 : null);
    };
    const timer = setTimeout(() => finish(false), 1000);
    socket.on("connect", () => socket.write(`GET / HTTP/1.1\r\nHost: ${host}:${port}\r\n\r\n`));
    socket.on("data", (chunk) => {
      received = Buffer.concat([received, chunk]);
      if (expected < 0) {
        const end = received.indexOf("\r\n\r\n");
        if (end < 0) return;
        const head = received.subarray(0, end).toString("latin1");
        if (!head.startsWith("HTTP/1.1 200")) return finish(false);
        const length = /\r\ncontent-length: *(\d+)/i.exec(head);
        expected = end + 4 + (length ? Number(length[1]) : 0);
      }
      if (received.length >= expected) finish(true);
    });
    socket.on("error", () => finish(false));
    socket.on("close", () => finish(received.length >= expected && expected > 0));
  });
}

async function measureLoads() {
  const times = [];
  for (let i = 0; i < loads; i++) {
    times.push(await loadPage());
    await sleep(spacingMs);
  }
  const answered = times.filter((t) => t !== null).sort((a, b) => a - b);
  const median = answered.length ? answered[Math.floor(answered.length / 2)] : NaN;
  return { share: (100 * answered.length) / loads, median };
}

// Opens `count` attacking connections and, with `reopen`, opens a new one
// whenever one is closed, until stopped. `onOpen` is called with each new
// socket.
function holdConnections(count, onOpen, reopen = false) {
  const sockets = new Set();
  let stopped = false;
  const open = () => {
    if (stopped) return;
    const socket = net.connect(port, host);
    sockets.add(socket);
    socket.on("connect", () => onOpen(socket));
    socket.on("error", () => {});
    socket.on("close", () => {
      sockets.delete(socket);
      clearInterval(socket.dribble);
      // A short pause so a refused flood cannot spin.
      if (!stopped && reopen) setTimeout(open, 10);
    });
  };
  for (let i = 0; i < count; i++) open();
  return () => {
    stopped = true;
    for (const socket of sockets) {
      clearInterval(socket.dribble);
      socket.destroy();
    }
  };
}

const request = `GET / HTTP/1.1\r\nHost: ${host}:${port}\r\nX-Slow: `;
const cases = [
  { name: "no attack", attack: () => () => {} },
  { name: "1,000 idle connections", attack: () => holdConnections(1000, () => {}) },
  {
    name: "300 clients at one byte a second",
    attack: () =>
      holdConnections(300, (socket) => {
        let at = 0;
        socket.dribble = setInterval(() => {
          // A header block that never ends.
          socket.write(at < request.length ? request[at++] : "a");
        }, 1000);
      }, true),
  },
  // Harder than the aim asks: every connection the server closes comes
  // straight back, so the accept queue stays full in front of each load.
  {
    name: "1,000 idle connections reopened when closed",
    attack: () => holdConnections(1000, () => {}, true),
  },
];

// A private home and stand-ins for the browsers, so nothing opens and no
// user's data or keyring is touched.
const work = mkdtempSync(path.join(os.tmpdir(), "trackwell-availability-"));
for (const dir of ["home", "localappdata", "config", "data", "cache", "bin"]) {
  mkdirSync(path.join(work, dir), { recursive: true });
}
for (const program of ["chromium", "google-chrome", "microsoft-edge", "xdg-open", "zenity"]) {
  const file = path.join(work, "bin", program);
  writeFileSync(file, "#!/bin/sh\nexit 0\n");
  chmodSync(file, 0o700);
}

async function portAnswers() {
  return (await loadPage()) !== null;
}

let child = null;
try {
  for (let i = 0; i < Number(process.env.PORT_WAIT ?? 180) && (await portAnswers()); i++) {
    await sleep(1000);
  }
  if (await portAnswers()) throw new Error(`port ${port} is busy (a test or another instance runs)`);
  child = spawn(exe, [], {
    env: {
      HOME: path.join(work, "home"),
      LOCALAPPDATA: path.join(work, "localappdata"),
      XDG_CONFIG_HOME: path.join(work, "config"),
      XDG_DATA_HOME: path.join(work, "data"),
      XDG_CACHE_HOME: path.join(work, "cache"),
      PATH: `${path.join(work, "bin")}:/usr/bin:/bin`,
    },
    stdio: "ignore",
  });
  let ready = false;
  for (let i = 0; i < 100 && !ready; i++) {
    await sleep(100);
    ready = await portAnswers();
  }
  if (!ready) throw new Error("trackwell did not start");

  console.log(`load average before: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  const results = [];
  for (const c of cases) {
    const stop = c.attack();
    // Let the attack reach its full size before measuring.
    await sleep(c.name === "no attack" ? 0 : 2000);
    const result = await measureLoads();
    stop();
    await sleep(500);
    if (child.exitCode !== null) throw new Error(`trackwell ended during "${c.name}"`);
    results.push({ name: c.name, ...result });
    console.log(`${c.name}: ${result.share.toFixed(0)} % of ${loads} loads answered within 1 s, median ${result.median.toFixed(2)} ms`);
  }
  console.log(`load average after: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  console.log(
    "summary: " +
      results.map((r) => `${r.name} ${r.share.toFixed(0)} % median ${r.median.toFixed(2)} ms`).join("; ") +
      " (aim: 100 %, median under 5 ms)",
  );
} catch (error) {
  console.error(`page_availability: ${error.message}`);
  process.exitCode = 1;
} finally {
  if (child && child.exitCode === null) child.kill("SIGTERM");
  rmSync(work, { recursive: true, force: true });
}
