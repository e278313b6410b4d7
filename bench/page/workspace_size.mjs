// Benchmark, not a test: the page at the largest ordinary workspace, in
// headless Chromium against the real executable (its own sandbox, port
// 18765). Aims: start-up under 1 s; a save's pause of the main thread under
// 50 ms at 4 MiB.
//
//   node bench/page/workspace_size.mjs [path to trackwell] [rounds]
//
// The workspace is tests/browser/support/large_workspace.mjs: the largest
// (500 releases, 7,000 playlists, 15,000 submissions, a pitch of about
// 1,000 characters on each, follower history at the page's cap of 15,000
// figures), and one of the same make at 4 MiB. The program's limit is read
// from its status; a figure the running program cannot hold is skipped
// with a line that says so.
//   start-up    from the start of the page's navigation to the first frame
//               that shows the stored workspace (read, sanitized, the
//               Overview's first screen drawn; its lists below that screen
//               follow a frame later), for a workspace stored on the PC,
//               as a watcher in the page notes it
//   save pause  the longest the main thread stays busy between an edit's
//               redraw and its save leaving (the save's body written, a
//               slice at a time, and measured), seen by a probe that posts
//               itself a message after every task; and when the save left
//               (or was refused), counted from the edit
// Where the program cannot hold the largest workspace, the page's side of
// both is still measured with the stored document answered by this bench
// instead of the program (the page then refuses the save for its size,
// after building it, which is the pause measured).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { documentBytes, largeWorkspace, workspaceNear } from '../../tests/browser/support/large_workspace.mjs';
import { trackwellExe } from '../../tests/browser/support/paths.mjs';
import { APP_URL, apiFetch, startTrackwell } from '../../tests/browser/support/trackwell.mjs';
import { entryAddress, storeDocument } from '../../tests/browser/support/workspace.mjs';
import '../../tests/page-logic/support/page_logic.mjs';
import { state } from '../../page/script/model/store.js';
import { utf8Bytes } from '../../page/script/sections/size-logic.js';

const exe = path.resolve(process.argv[2] || trackwellExe);
const ROUNDS = Number(process.argv[3] || 5);
const MIB = 1048576;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;
const mb = (bytes) => `${(bytes / MIB).toFixed(1)} MB`;
const loadavg = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Opens the page on the stored workspace; resolves to the time from the
// start of navigation to the first frame showing its releases. A watcher in
// the page notes it: polling from outside on every frame would make the
// page draw and run the poll all through start-up, time it spends only
// when measured.
async function startUp(browser, songs, answerState) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  if (answerState) {
    await page.route('**/api/state', (route) => (route.request().method() === 'GET'
      ? route.fulfill({ contentType: 'application/json', body: answerState }) : route.continue()));
  }
  await page.addInitScript((count) => {
    window.benchShown = new Promise((resolve) => {
      const shown = () => document.getElementById('activeSong')?.options.length === count;
      const watcher = new MutationObserver(() => {
        if (!shown()) return;
        watcher.disconnect();
        requestAnimationFrame(() => resolve(performance.now()));
      });
      watcher.observe(document, { childList: true, subtree: true });
    });
  }, songs);
  await page.goto(await entryAddress(APP_URL));
  const shown = await page.evaluate(() => Promise.race([
    window.benchShown,
    new Promise((resolve, reject) => setTimeout(() => reject(new Error('the stored releases were not shown within 60 s')), 60_000)),
  ]));
  return { page, shown };
}

// An edit in Setup & Data, then the longest task until its save has left
// (or the page has said it cannot save it).
async function savePause(page) {
  await page.click('[data-page="settings"]');
  const days = await page.inputValue('#followUpDays');
  await page.fill('#followUpDays', days === '9' ? '10' : '9');
  await page.press('#followUpDays', 'Tab');
  const edited = Date.now();
  // Past the edit's own redraw, within the save's 500 ms.
  await page.waitForTimeout(300);
  await page.evaluate(() => {
    const probe = (window.benchProbe = { last: performance.now(), longest: 0, on: true });
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      probe.longest = Math.max(probe.longest, now - probe.last);
      probe.last = now;
      if (probe.on) channel.port2.postMessage(null);
    };
    channel.port2.postMessage(null);
  });
  const sent = page.waitForRequest((request) => request.method() === 'POST' && request.url().endsWith('/api/state'), { timeout: 60_000 })
    .then(() => ({ outcome: 'sent', after: Date.now() - edited }));
  const refused = page.locator('#saveAlert').waitFor({ state: 'visible', timeout: 60_000 }).then(() => ({ outcome: 'refused', after: Date.now() - edited }));
  const { outcome, after } = await Promise.race([sent, refused]);
  await page.waitForTimeout(100);
  const longest = await page.evaluate(() => {
    window.benchProbe.on = false;
    return window.benchProbe.longest;
  });
  return { outcome, longest, after };
}

const loadBefore = loadavg();
// Made before the program starts: on a busy machine making it takes longer
// than the program keeps an idle connection open.
const largest = largeWorkspace();
workspaceNear(4 * MIB);
const trackwell = await startTrackwell({ exe });
const browser = await launchBrowser();
const summary = [];
try {
  const { max_state_bytes: max } = await (await apiFetch(new URL('api/status', APP_URL))).json();
  const sizes = [
    ['4 MiB', workspaceNear(Math.min(4 * MIB, max) - 64 - 1024)],
    ['largest', largest],
  ];
  console.log(`the program saves at most ${mb(max)} (${max.toLocaleString('en-US')} bytes); ${ROUNDS} rounds each`);
  for (const [name, workspace] of sizes) {
    const bytes = documentBytes(workspace);
    const counts = `${workspace.songs.length} releases, ${workspace.playlists.length.toLocaleString('en-US')} playlists, ` +
      `${workspace.entries.length.toLocaleString('en-US')} submissions, ${mb(bytes)}`;
    const held = bytes + 64 <= max;
    let answerState = null;
    if (held) {
      await storeDocument(APP_URL, workspace);
    } else {
      const skip = `${name} (${counts}): skipped against the program, which saves at most ${mb(max)}; page side only, the stored document answered by the bench`;
      console.log(skip);
      answerState = JSON.stringify({ rev: 1, state: workspace });
    }
    const starts = [];
    const pauses = [];
    const leaving = [];
    let outcome = '';
    for (let round = 0; round < ROUNDS; round += 1) {
      const { page, shown } = await startUp(browser, workspace.songs.length, answerState);
      starts.push(shown);
      const pause = await savePause(page);
      pauses.push(pause.longest);
      leaving.push(pause.after);
      outcome = pause.outcome;
      await page.close();
    }
    const how = held ? 'stored on the PC' : 'page side';
    const line = `${name} (${counts}), ${how}: start-up ${ms(median(starts))} (aim 1 s), save pause ${ms(median(pauses))} ` +
      `(aim 50 ms at 4 MiB; save ${outcome} ${ms(median(leaving))} after the edit, 500 ms of it the wait for more changes)`;
    console.log(line);
    summary.push(`${name} ${how}: start-up ${ms(median(starts))}, save pause ${ms(median(pauses))}, save ${outcome} ${ms(median(leaving))} after the edit`);
  }

  // Where the pause at the largest size goes: the page's own serialization
  // and byte count, in node on the page's pure modules.
  const text = JSON.stringify(largest);
  const timed = (work) => {
    const runs = [];
    for (let i = 0; i < 5; i += 1) {
      const start = performance.now();
      work();
      runs.push(performance.now() - start);
    }
    return median(runs);
  };
  const stringify = timed(() => JSON.stringify(largest));
  const count = timed(() => utf8Bytes(text));
  const split = `largest, in node: JSON.stringify ${ms(stringify)}, UTF-8 byte count ${ms(count)}`;
  console.log(split);
  summary.push(split);
  console.log(`summary: ${summary.join('; ')}; load average before ${loadBefore}, after ${loadavg()}; ${os.cpus().length} cores`);
} finally {
  await browser.close();
  await trackwell.stop();
}
