// Helpers for tests of the page's workspace against the real program: the
// stored document through the local API, the saves a page makes, and what
// the page shows.
import fs from 'node:fs';
import path from 'node:path';

import { watchPage } from './browser.mjs';
import { pageSources } from './paths.mjs';
import { APP_URL, apiFetch, launchAddress } from './trackwell.mjs';

export const seedPlaylists = () => JSON.parse(fs.readFileSync(path.join(pageSources, 'seed.json'), 'utf8'));

/** The document of a new workspace. */
export function starterDocument() {
  return {
    schema: 2,
    artist: 'Vero Lanz',
    songs: [{ id: 'song1', title: '', url: '', genre: 'Melodic rap', mood: 'dark, atmospheric', about: '' }],
    activeSong: 'song1',
    playlists: seedPlaylists(),
    entries: [],
    payout: 0.003,
    selection: 'heartbreak',
    autoQueue: [],
    processedEvents: [],
    autoEndpoint: '',
  };
}

/** The local calendar day `offset` days from today, as the page writes it. */
export function dayFromToday(offset = 0) {
  const day = new Date();
  day.setDate(day.getDate() + offset);
  const two = (number) => String(number).padStart(2, '0');
  return `${day.getFullYear()}-${two(day.getMonth() + 1)}-${two(day.getDate())}`;
}

/** GET /api/state: { rev, state }. */
export async function readStored(baseUrl) {
  const response = await apiFetch(new URL('api/state', baseUrl));
  if (!response.ok) throw new Error(`GET /api/state answered ${response.status}`);
  return response.json();
}

/** Stores a document as the page would, against the current revision. */
export async function storeDocument(baseUrl, document) {
  const { csrf } = await (await apiFetch(new URL('api/status', baseUrl))).json();
  const { rev } = await readStored(baseUrl);
  const response = await apiFetch(new URL('api/state', baseUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Trackwell-CSRF': csrf },
    body: JSON.stringify({ state: document, rev }),
  });
  if (!response.ok) throw new Error(`POST /api/state answered ${response.status}: ${await response.text()}`);
  return response.json();
}

/**
 * Records every POST the page sends to the local API, with the time it left
 * and its answer: [{ path, at, body, status, reply, answered }]. A body the
 * page sends as a Blob (a save's) is read out once it has left: it is in
 * the record by the time `answered` resolves.
 */
export async function recordPosts(page) {
  const posts = [];
  // The browser reads a Blob body out when asked, by the protocol's id of
  // the request; both see the POSTs in the order they leave.
  const protocol = await page.context().newCDPSession(page);
  const bodies = [];
  const waiting = [];
  protocol.on('Network.requestWillBeSent', ({ request, requestId }) => {
    if (request.method !== 'POST') return;
    // A body that is not JSON (a backup file's bytes) is recorded as null.
    const body = protocol.send('Network.getRequestPostData', { requestId }).then(({ postData }) => JSON.parse(postData)).catch(() => null);
    if (waiting.length) waiting.shift()(body);
    else bodies.push(body);
  });
  await protocol.send('Network.enable');
  const nextBody = () => (bodies.length ? bodies.shift() : new Promise((resolve) => waiting.push(resolve)).then((body) => body));
  page.on('request', (request) => {
    if (request.method() !== 'POST') return;
    const record = { path: new URL(request.url()).pathname, at: Date.now(), body: request.postDataJSON(), headers: request.headers() };
    posts.push(record);
    const read = nextBody().then((body) => {
      record.body ??= body;
    });
    // A page closed before the answer came leaves the request unanswered,
    // which is no failure of the test that closed it.
    record.answered = request.response().catch(() => null).then(async (response) => {
      const reply = response ? await response.json().catch(() => null) : null;
      await Promise.race([read, page.waitForEvent('close').catch(() => {})]);
      record.status = response ? response.status() : null;
      record.reply = reply;
      return record;
    });
  });
  return posts;
}

/** Polls until check() returns something truthy, and returns it. */
export async function eventually(check, { timeoutMs = 5_000, what = 'condition' } = {}) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// A page whose program is connected to an online service asks it for
// updates 3.5 s after it starts; a service under test without a release
// answers 503. The artist sees nothing of that quiet check; its own tests
// say what it shows.
export function isQuietUpdateCheckWithoutFeed(text) {
  return /^Failed to load resource: the server responded with a status of 503 .*\/api\/update-check\)$/.test(text);
}

/**
 * Where a tab goes to open the page at `url`: for the program under test, a
 * launch address of its own, which lets the window in and sends it on to the
 * page, as the window the program opens goes; any other server's page as it is.
 */
export async function entryAddress(url) {
  return url === APP_URL ? launchAddress() : url;
}

/**
 * Opens the page in a new tab of the browser, watching it for problems and
 * recording its POSTs, and waits until start-up has finished.
 */
export async function openWorkspace(t, browser, url, { startupTimeoutMs = 5_000 } = {}) {
  const page = await browser.context.newPage();
  t.after(() => page.close().catch(() => {}));
  const watched = await watchPage(page, { expected: isQuietUpdateCheckWithoutFeed });
  const posts = await recordPosts(page);
  await page.goto(await entryAddress(url));
  await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: startupTimeoutMs });
  // The program's page shows the start state until the stored workspace is
  // read; tests begin with the workspace on screen.
  await page.locator('#workspace[aria-busy="true"]').waitFor({ state: 'detached', timeout: startupTimeoutMs });
  return { page, posts, ...watched };
}

/** What the Overview and the header show, as plain values. */
export function readOverview(page) {
  return page.evaluate(() => ({
    stats: [...document.querySelectorAll('#homeStats .stat')].map((card) =>
      [...card.children].map((part) => part.textContent)),
    featured: [...document.querySelectorAll('#homeFeatured .minirow')].map((row) => ({
      avatar: row.querySelector('.avatar').textContent,
      name: row.querySelector('strong').textContent,
      line: row.querySelector('small').textContent,
      status: row.querySelector('.pill')?.textContent ?? null,
      pitch: row.querySelector('[data-pitch]').getAttribute('data-pitch'),
    })),
    releases: [...document.querySelectorAll('#activeSong option')].map((option) => [option.value, option.textContent, option.selected]),
  }));
}

/** The failed-response lines Chromium itself logs for an expected HTTP status. */
export function onlyExpectedStatusErrors(problems, status) {
  return problems.filter((problem) => !problem.startsWith(`console error: Failed to load resource: the server responded with a status of ${status} `));
}
