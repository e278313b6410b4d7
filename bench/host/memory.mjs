// Resident memory of the real executable: once idle after the first page
// load, then after 1,000 and after 2,000 saves of a realistic workspace;
// then after 100 and after 200 saves of the largest workspace of ordinary
// use (written by the workspace_document program beside the executable,
// the same bytes state_save_bench saves), once the program has had its
// quiet moment to hand freed memory back. Equal figures after both batches
// mean nothing piles up per save.
//
//   node bench/host/memory.mjs [path to trackwell]   (default: build-bench/trackwell)
//
// Settings (environment): SAVES=1000 (per batch), STATE_KIB=200,
// LARGE_SAVES=100 (per batch of the largest workspace),
// PORT_WAIT=180 (seconds to wait for port 18765 to be free).
// The lines that start with "summary:" are for bench/run.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { sessionCookieFor } from '../../tests/browser/support/trackwell.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const exe = process.argv[2] ?? path.join(repo, 'build-bench', 'trackwell');
const savesPerBatch = Number(process.env.SAVES ?? 1000);
const stateBytes = Number(process.env.STATE_KIB ?? 200) * 1024;
const largeSavesPerBatch = Number(process.env.LARGE_SAVES ?? 100);
const documentProgram = path.join(path.dirname(exe), 'bench', 'host', 'workspace_document');
// The program hands freed memory back after a second without large
// requests; the figures after a batch are read once that has passed.
const quietMs = 1500;
// The largest workspace's aim: resident memory above idle within twice its
// size, and no more growth over the second hundred than a few pages.
const largeFactor = 2;
const portWaitSeconds = Number(process.env.PORT_WAIT ?? 180);
const base = 'http://127.0.0.1:18765';
const limitMiB = 20;
// Allocator noise: a batch may move the figure by a few pages either way.
const growthToleranceKiB = 512;
const runLimitMs = 10 * 60 * 1000;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-memory-'));
let child = null;
// The session of the window the program let in, sent with every API call.
let cookie = '';

function cleanUp() {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  fs.rmSync(work, { recursive: true, force: true });
}
process.on('exit', cleanUp);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => process.exit(130));
setTimeout(() => {
  console.error('memory: gave up after the time limit');
  process.exit(1);
}, runLimitMs).unref();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function answers() {
  try {
    await fetch(`${base}/`, { signal: AbortSignal.timeout(1000) });
    return true;
  } catch {
    return false;
  }
}

// A private home and stand-ins for the browsers, so nothing opens and no
// user's data or keyring is touched.
function startTrackwell() {
  const folder = (name) => {
    const dir = path.join(work, name);
    fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    return dir;
  };
  const bin = folder('bin');
  for (const program of ['chromium', 'google-chrome', 'microsoft-edge', 'xdg-open', 'zenity']) {
    fs.writeFileSync(path.join(bin, program), '#!/bin/sh\nexit 0\n', { mode: 0o700 });
  }
  const env = {
    HOME: folder('home'),
    LOCALAPPDATA: folder('localappdata'),
    XDG_CONFIG_HOME: folder('config'),
    XDG_DATA_HOME: folder('data'),
    XDG_CACHE_HOME: folder('cache'),
    PATH: `${bin}:/usr/bin:/bin`,
  };
  child = spawn(exe, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (errors += chunk));
  // The banner comes only once the port is bound, so the figures are this
  // process's and not those of an instance that holds the port.
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no banner within 10 s: ${errors}`)), 10_000);
    child.on('exit', (code) => reject(new Error(`trackwell ended (${code}): ${errors}`)));
    child.stdout.on('data', () => {
      if (output.includes('is running at')) {
        clearTimeout(timer);
        resolve();
      }
    });
  });
}

function residentKiB() {
  const status = fs.readFileSync(`/proc/${child.pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)[1]);
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

// A workspace shaped like the page's own, about `bytes` long.
function workspace(bytes) {
  let seed = 20240501;
  const next = () => (seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) >>> 8;
  const words = ['curator', 'replied', '"loved the hook"', 'café', 'follow-up', 'indie', 'dream pop',
    'placement', 'Zürich', 'night\tdrive', '音楽', '—', 'streams', 'a\\b', 'line\nbreak', 'pitch'];
  const prose = (length) => {
    let text = '';
    while (text.length < length) text += (text ? ' ' : '') + words[next() % words.length];
    return text;
  };
  const state = {
    schema: 2, artist: 'Vero Lanz', songs: [], activeSong: 'song_0', playlists: [], entries: [],
    payout: 0.003, selection: 'pl_0', autoQueue: [], processedEvents: [], autoEndpoint: '',
  };
  for (let i = 0; i < 6; i++) {
    state.songs.push({ id: `song_${i}`, title: `Midnight Avenue ${i}`, url: '', genre: 'Melodic rap',
      mood: prose(40), about: prose(600) });
  }
  for (let i = 0; JSON.stringify(state).length < bytes; i++) {
    const id = `pl_${i}`;
    state.playlists.push({ id, name: `Late Night Drive vol. ${i}`, curator: `Curator ${next() % 100000}`,
      platform: 'Groover', followers: next() % 250000, reachLabel: 'Reported audience',
      rate: (next() % 10000) / 100, rateType: 'approval', cost: next() % 40, genres: ['indie', 'lo-fi'],
      focus: prose(90), url: `https://submit.example.org/${id}`, spotify: '', country: 'DE',
      note: prose(160), featured: false, researchConfidence: next() % 101, scenarioStreams: null,
      redFlag: false, source: 'manual' });
    for (let k = 0; k < 2; k++) {
      state.entries.push({ id: `e_${state.entries.length}`, songId: `song_${next() % 6}`, playlistId: id,
        status: 'submitted', sent: '2024-05-01', spent: next() % 50, streams: next() % 100000,
        listeners: next() % 20000, note: prose(30) });
    }
  }
  return state;
}

async function saveBatch(state, csrf, rev, saves = savesPerBatch) {
  for (let i = 0; i < saves; i++) {
    // Every save changes something, as an edit in the page would.
    state.entries[i % state.entries.length].note = `edited at save ${rev}`;
    const response = await fetch(`${base}/api/state`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Trackwell-CSRF': csrf, Cookie: cookie },
      body: JSON.stringify({ state, rev }),
    });
    const answer = await response.json();
    if (response.status !== 200 || answer.rev !== rev + 1) {
      throw new Error(`save ${rev} answered ${response.status} ${JSON.stringify(answer)}`);
    }
    rev = answer.rev;
  }
  return rev;
}

const mib = (kib) => (kib / 1024).toFixed(1);

async function main() {
  // The product's port is shared with the tests that start the real
  // executable; wait for one to finish rather than fail at once.
  for (let i = 0; i < portWaitSeconds && (await answers()); i++) await sleep(1000);
  if (await answers()) throw new Error('port 18765 is busy (a test or another instance runs)');

  // Made and parsed before the program starts: under load this takes longer
  // than the program keeps an idle connection open (30 s), and the loop
  // blocked meanwhile would send the first large save down a connection the
  // program has already closed, which fails with "write EPIPE".
  const large = JSON.parse(execFileSync(documentProgram, { maxBuffer: 256 * 1024 * 1024 }).toString('utf8'));
  const largeKiB = Buffer.byteLength(JSON.stringify(large)) / 1024;

  await startTrackwell();
  const page = await fetch(`${base}/`);
  if (page.status !== 200) throw new Error(`GET / answered ${page.status}`);
  await page.text();
  await sleep(500);
  const idle = residentKiB();

  cookie = await sessionCookieFor(path.join(work, 'localappdata'));
  const status = await (await fetch(`${base}/api/status`, { headers: { Cookie: cookie } })).json();
  let { rev } = await (await fetch(`${base}/api/state`, { headers: { Cookie: cookie } })).json();
  const state = workspace(stateBytes);
  console.log(`workspace: ${JSON.stringify(state).length} bytes, ${state.playlists.length} playlists, ` +
    `${state.entries.length} entries; ${savesPerBatch} saves per batch; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);

  const started = Date.now();
  rev = await saveBatch(state, status.csrf, rev);
  const first = residentKiB();
  rev = await saveBatch(state, status.csrf, rev);
  const second = residentKiB();
  const seconds = (Date.now() - started) / 1000;

  console.log(`VmRSS idle after GET /:   ${idle.rss} kB`);
  console.log(`VmRSS after ${savesPerBatch} saves:     ${first.rss} kB`);
  console.log(`VmRSS after ${2 * savesPerBatch} saves:     ${second.rss} kB   (peak VmHWM ${second.peak} kB)`);
  console.log(`${2 * savesPerBatch} saves in ${seconds.toFixed(1)} s; load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const growth = second.rss - first.rss;
  const highest = Math.max(idle.rss, first.rss, second.rss);
  console.log(`summary: VmRSS idle ${mib(idle.rss)} MiB, after ${savesPerBatch} saves ${mib(first.rss)} MiB, ` +
    `after ${2 * savesPerBatch} ${mib(second.rss)} MiB; growth over the second batch ${growth} kB ` +
    `(aim: under ${limitMiB} MiB: ${highest < limitMiB * 1024 ? 'met' : 'missed'}; ` +
    `no growth: ${growth <= growthToleranceKiB ? 'met' : 'missed'})`);

  const largeStarted = Date.now();
  rev = await saveBatch(large, status.csrf, rev, largeSavesPerBatch);
  await sleep(quietMs);
  const hundred = residentKiB();
  rev = await saveBatch(large, status.csrf, rev, largeSavesPerBatch);
  await sleep(quietMs);
  const twoHundred = residentKiB();
  const largeSeconds = (Date.now() - largeStarted) / 1000;
  const above = Math.max(hundred.rss, twoHundred.rss) - idle.rss;
  const largeGrowth = twoHundred.rss - hundred.rss;
  console.log(`largest workspace: ${mib(largeKiB)} MiB; VmRSS after ${largeSavesPerBatch} saves ${hundred.rss} kB, ` +
    `after ${2 * largeSavesPerBatch} ${twoHundred.rss} kB (peak VmHWM ${twoHundred.peak} kB); ` +
    `${2 * largeSavesPerBatch} saves in ${largeSeconds.toFixed(1)} s; load average ${loadAverage()}`);
  console.log(`summary: largest workspace ${mib(largeKiB)} MiB: VmRSS above idle ${mib(above)} MiB after ` +
    `${largeSavesPerBatch} and ${2 * largeSavesPerBatch} saves, growth over the second hundred ${largeGrowth} kB ` +
    `(aim: within ${largeFactor} x the workspace, ${mib(largeFactor * largeKiB)} MiB: ` +
    `${above <= largeFactor * largeKiB ? 'met' : 'missed'}; no growth: ${largeGrowth <= growthToleranceKiB ? 'met' : 'missed'}); ` +
    `load average ${loadAverage()}`);
}

function loadAverage() {
  return os.loadavg().map((l) => l.toFixed(2)).join(' ');
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(`memory: ${error.message}${error.cause ? `: ${error.cause.message ?? error.cause}` : ''}`);
    process.exit(1);
  },
);
