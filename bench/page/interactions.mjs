// Benchmark, not a test: every interaction of the page at the largest
// ordinary workspace (500 releases, 7,000 playlists, 14,999 submissions,
// 250 replies waiting in the review queue), in headless Chromium against
// the real executable (its own sandbox, port 18765), from the input event
// to the painted frame that shows its outcome. Aim: each under 50 ms at the
// median and under 100 ms at the 95th percentile.
//
//   node bench/page/interactions.mjs [path to trackwell] [rounds]
//
// Every interaction is real input: a click, a key or a new window size,
// never a call into the page. A listener the bench puts in the page, on
// window in the capture phase, takes the time of the input event (its time stamp,
// the moment the browser received it; for a new window size, a mark the
// bench sets in the page just before it asks for it) and, at the event
// whose handlers do the work (the click, the input or change after a key,
// the resize), waits for the next animation frame and the first task after
// it: the frame showing the outcome has been painted. The page does the
// work of each of these interactions synchronously, so that is the time
// from input to paint; the one exception, an import's column mapping step,
// shown once the chosen file has been read, is timed to the dialog opened.
//
// Between rounds the page is put back where it was (a dialog closed, a
// character taken back, a playlist taken off the shortlist again) without
// timing that, and an interaction that changes the workspace waits until
// the page says its save is done: building a save's body takes the main
// thread for a while, and a round measured during it would time the save.
import os from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { documentBytes, largeWorkspace } from '../../tests/browser/support/large_workspace.mjs';
import { trackwellExe } from '../../tests/browser/support/paths.mjs';
import { APP_URL, startTrackwell } from '../../tests/browser/support/trackwell.mjs';
import { entryAddress, storeDocument } from '../../tests/browser/support/workspace.mjs';
import { loadavg, median, ms, percentile } from './support/in_page.mjs';

const exe = path.resolve(process.argv[2] || trackwellExe);
const ROUNDS = Number(process.argv[3] || 15);
// Interactions that change the workspace wait for a save of the whole
// document after each round, so they take fewer.
const CHANGING_ROUNDS = Math.max(3, Math.ceil(ROUNDS * 0.6));
const AIM_MEDIAN_MS = 50;
const AIM_P95_MS = 100;
const WIDE = { width: 1400, height: 900 };
const NARROW = { width: 420, height: 900 };
const QUEUED_REPLIES = 250;
// Generous: a loaded machine is slow, not broken.
const PAINT_TIMEOUT_MS = 60_000;
const SAVE_TIMEOUT_MS = 180_000;
const FIND_TIMEOUT_MS = 15_000;

// The largest workspace with replies waiting for approval, each matched
// to a submission still waiting for its answer, of releases other than the
// active one.
function workspaceWithReplies() {
  const workspace = largeWorkspace();
  // One submission fewer than the 15,000 a workspace may hold, so that
  // shortlisting has room to make one.
  const spare = workspace.entries.findLastIndex((own) => own.songId !== workspace.activeSong && own.status !== 'submitted');
  workspace.entries.splice(spare, 1);
  const waiting = workspace.entries.filter((own) => own.status === 'submitted' && own.songId !== workspace.activeSong);
  workspace.autoQueue = waiting.slice(0, QUEUED_REPLIES).map((own, i) => ({
    key: `reply_${i}`, fingerprint: `fingerprint_${i}`, eventId: `event_${i}`, entryId: own.id, issue: '', status: 'accepted',
    source: 'Groover', message: `We added your song to our playlist! Reply ${i}, thanks for the submission.`, playlistUrl: '',
    timestamp: '2026-09-01T10:00:00Z', label: `Reply ${i}`,
  }));
  return workspace;
}

// In the page before its own script: the timing listener. arm() names the
// event that starts the clock and the one whose handlers do the work;
// `done` resolves to the time from the first to the frame after the second
// (painted), split where the frame's callbacks begin: before it the work
// and the wait for the display's beat (to frame), after it style, layout
// and paint (frame).
const TIMING = () => {
  const bench = (window.benchTiming = { armed: null, start: 0, mark: 0, done: null });
  const paintedAfter = (start, resolve) => requestAnimationFrame(() => {
    const frame = performance.now();
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const end = performance.now();
      resolve({ painted: end - start, toFrame: frame - start, frame: end - frame });
    };
    channel.port2.postMessage(null);
  });
  bench.arm = (from, to) => {
    bench.armed = { from, to, started: false };
    bench.done = new Promise((resolve) => (bench.resolve = resolve));
  };
  const seen = (event) => {
    const armed = bench.armed;
    if (!armed) return;
    if (!armed.started && event.type === armed.from) {
      armed.started = true;
      bench.start = event.type === 'resize' ? bench.mark : event.timeStamp;
    }
    if (armed.started && event.type === armed.to) {
      bench.armed = null;
      paintedAfter(bench.start, bench.resolve);
    }
  };
  for (const type of ['click', 'keydown', 'input', 'change', 'resize']) window.addEventListener(type, seen, true);
  // A dialog shown after work that waits (a file read): "dialog" ends the
  // clock's input at the dialog opened.
  new MutationObserver((changes) => {
    if (changes.some((record) => record.target.localName === 'dialog' && record.target.open)) seen({ type: 'dialog' });
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['open'] });
};

class Missing extends Error {}

// The first element of `selector` that is visible, or the interaction's
// failure naming what is missing.
async function find(page, selector, what = selector) {
  const element = page.locator(selector).first();
  try {
    await element.waitFor({ state: 'visible', timeout: FIND_TIMEOUT_MS });
  } catch {
    throw new Missing(`${what} is not on the page`);
  }
  return element;
}

// Until the frame after the last input has been painted and the page is
// idle for a moment.
async function quiet(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  await page.waitForTimeout(30);
}

// Until the page says the workspace is saved: its badge, once no save is
// waiting or on its way. A save that fails and is not made good by the
// page's retry fails the run. (A playlist shortlisted and taken off again
// before the save starts never reaches the program; on a slow machine the
// save may start in between, with one submission more than the program
// takes, and the save after the second change then makes it good.)
const FAILED_FOR_MS = 6_000;

async function saved(page) {
  // The save waits 500 ms after the last change before it starts.
  await page.waitForTimeout(550);
  const until = Date.now() + SAVE_TIMEOUT_MS;
  let failedSince = null;
  for (;;) {
    const badge = await page.evaluate(() => {
      const element = document.getElementById('saveState');
      if (element.classList.contains('failed')) return 'failed: ' + document.getElementById('saveAlertText').textContent.trim();
      return element.classList.contains('saved') ? 'saved' : 'saving';
    });
    if (badge === 'saved') break;
    if (badge.startsWith('failed')) {
      failedSince ??= Date.now();
      if (Date.now() - failedSince > FAILED_FOR_MS) throw new Error(`the save ${badge}`);
    } else {
      failedSince = null;
    }
    if (Date.now() > until) throw new Error(`the save did not finish within ${SAVE_TIMEOUT_MS / 1000} s`);
    await page.waitForTimeout(100);
  }
  await quiet(page);
}

async function section(page, name) {
  const link = await find(page, `[data-page="${name}"]`, `the navigation link of ${name}`);
  if ((await link.getAttribute('aria-current')) !== 'page') {
    await link.click();
    await quiet(page);
  }
}

async function closeDialogs(page) {
  for (let i = 0; i < 3 && (await page.locator('dialog[open]').count()) > 0; i += 1) {
    await page.keyboard.press('Escape');
    await quiet(page);
  }
}

// One timed input: `from` starts the clock, `to` is the event whose
// handlers do the work; `input()` gives it. Resolves to the milliseconds
// to the painted frame, and before and in that frame.
async function timed(page, from, to, input) {
  await page.evaluate(([a, b]) => window.benchTiming.arm(a, b), [from, to]);
  await input();
  const result = await Promise.race([
    page.evaluate(() => window.benchTiming.done),
    new Promise((resolve) => setTimeout(resolve, PAINT_TIMEOUT_MS, null)),
  ]);
  if (result === null) throw new Error(`no ${to} event followed the ${from} within ${PAINT_TIMEOUT_MS / 1000} s`);
  return result;
}

const click = (page, selector, what) => async () => (await find(page, selector, what)).click();
const key = (page, selector, text, what) => async () => {
  const field = await find(page, selector, what);
  await field.focus();
  await page.keyboard.press(text);
};

// A character typed into a field and taken back: the key is timed, the
// Backspace after it too (both are keystrokes the artist makes).
function typing(name, where, selector, character, setup = null) {
  return {
    name, rounds: ROUNDS, parts: [name, `${name}, Backspace`],
    async before(page) {
      await closeDialogs(page);
      await section(page, where);
      if (setup) await setup(page);
    },
    async run(page) {
      const typed = await timed(page, 'keydown', 'input', key(page, selector, character, `${name}: the field ${selector}`));
      await quiet(page);
      const back = await timed(page, 'keydown', 'input', key(page, selector, 'Backspace', `${name}: the field ${selector}`));
      return [typed, back];
    },
  };
}

// The interactions, in the order they run. Each has before(page) (not
// timed, once before its rounds), run(page, round) giving the round's
// time(s), and changes: the workspace is saved after each round.
function interactions() {
  const list = [];
  const others = { home: 'scout', scout: 'home', pitch: 'home', tracker: 'home', automation: 'home', reports: 'home', settings: 'home' };
  const names = { home: 'Overview', scout: 'Scout', pitch: 'Pitch', tracker: 'Tracker', automation: 'Automation', reports: 'Results', settings: 'Setup & Data' };
  for (const [page, from] of Object.entries(others)) {
    list.push({
      name: `open ${names[page]}`, rounds: ROUNDS,
      async before(p) {
        await closeDialogs(p);
      },
      async run(p) {
        await section(p, from);
        return timed(p, 'click', 'click', click(p, `[data-page="${page}"]`, `the navigation link of ${names[page]}`));
      },
    });
  }

  // Pitch on a playlist the active release already has a submission for,
  // reached from its Tracker row: typing there changes that submission
  // rather than adding one, which the largest workspace has no room for.
  const pitchOfSubmission = async (p) => {
    await closeDialogs(p);
    await section(p, 'tracker');
    await (await find(p, '#trackerTable [data-pitch]', 'a Tracker row\'s "Pitch"')).click();
    await saved(p);
    await section(p, 'pitch');
  };
  const dialog = (name, where, selector, what) => ({
    name, rounds: ROUNDS,
    async before(p) {
      await closeDialogs(p);
      await section(p, where);
    },
    async run(p) {
      const time = await timed(p, 'click', 'click', click(p, selector, `${name}: ${what}`));
      if ((await p.locator('dialog[open]').count()) === 0) throw new Missing(`${name}: no dialog opened`);
      await closeDialogs(p);
      return time;
    },
  });
  list.push(dialog('dialog: new playlist (Scout)', 'scout', '#addPlaylist', '"+ Add playlist"'));
  list.push({
    ...dialog('dialog: a playlist\'s research (Pitch)', 'pitch', '#pitchInfo [data-editplaylist]', '"Edit research"'),
    before: pitchOfSubmission,
  });
  list.push(dialog('dialog: Tracker update', 'tracker', '#trackerTable [data-editentry]', 'a row\'s "Update"'));
  list.push(dialog('dialog: curator', 'tracker', '#trackerTable [data-curator]', 'a row\'s "Curator"'));
  list.push(dialog('dialog: search box', 'home', '#finderOpen', 'the header\'s "Search"'));
  // The search box folds the workspace into its index again once it has
  // changed: a character typed into the pitch and taken back, saved, then
  // the box opened.
  list.push({
    name: 'dialog: search box, after a change', rounds: CHANGING_ROUNDS,
    before: pitchOfSubmission,
    async run(p) {
      await closeDialogs(p);
      await section(p, 'pitch');
      await key(p, '#pitchBody', 'm', 'the pitch\'s text')();
      await key(p, '#pitchBody', 'Backspace', 'the pitch\'s text')();
      await saved(p);
      const time = await timed(p, 'click', 'click', click(p, '#finderOpen', 'the header\'s "Search"'));
      if ((await p.locator('#finderDialog[open]').count()) === 0) throw new Missing('the search box did not open');
      await closeDialogs(p);
      return time;
    },
  });
  list.push(dialog('dialog: reply\'s submission (review queue)', 'automation', '#autoQueue [data-automatch]', 'a reply\'s "Choose submission"'));

  // Setup & Data's import with a file of columns the page does not know:
  // from the file chosen (the input's change) to the painted mapping step,
  // the file's reading included. Cancelled, not imported.
  const directory = [['Playlist Name', 'Curator Name', 'Genres', 'Followers', 'Submission URL', 'Fee', 'Notes'],
    ...Array.from({ length: 100 }, (_, i) => [`Directory list ${i}`, `Kurator ${i}`, 'trap, melodic rap', `${1000 + i}`,
      `https://directory.example/p/${i}`, `${i % 9},50`, 'Antwortet meist innerhalb einer Woche'])];
  const directoryFile = { name: 'curators.csv', mimeType: 'text/csv',
    buffer: Buffer.from('\uFEFF' + directory.map((row) => row.join(';')).join('\r\n'), 'utf8') };
  list.push({
    name: 'dialog: column mapping (100-row file)', rounds: ROUNDS,
    async before(p) {
      await closeDialogs(p);
      await section(p, 'settings');
    },
    async run(p) {
      const button = await find(p, '#loadBackup', 'the import\'s "Import backup / Scout CSV"');
      const [chooser] = await Promise.all([p.waitForEvent('filechooser', { timeout: FIND_TIMEOUT_MS }), button.click()]);
      const time = await timed(p, 'change', 'dialog', () => chooser.setFiles(directoryFile));
      if ((await p.locator('#mappingDialog[open]').count()) === 0) throw new Missing('the column mapping step did not open');
      await (await find(p, '#mappingCancel', 'the mapping step\'s "Cancel"')).click();
      await quiet(p);
      return time;
    },
  });

  const openAdvanced = async (p) => {
    const details = await find(p, '#scoutFilters details.advanced > summary', 'Scout\'s advanced filters');
    if (!(await p.locator('#scoutFilters details.advanced').evaluate((element) => element.open))) {
      await details.click();
      await quiet(p);
    }
  };
  list.push(typing('key: Scout search', 'scout', '#q', 'm'));
  list.push(typing('key: Scout min rate', 'scout', '#minRate', '5'));
  list.push(typing('key: Scout max fee', 'scout', '#maxCost', '9'));
  list.push(typing('key: Scout min followers', 'scout', '#minFollowers', '5', openAdvanced));
  list.push(typing('key: Scout min streams', 'scout', '#minStreams', '5', openAdvanced));
  list.push(typing('key: Scout min ROI', 'scout', '#minROI', '1', openAdvanced));
  list.push(typing('key: Scout min confidence', 'scout', '#minTrust', '5', openAdvanced));
  list.push(typing('key: Scout audience location', 'scout', '#countryFilter', 'u', openAdvanced));
  list.push(typing('key: Scout live Spotify search', 'scout', '#liveScoutTerm', 'm'));
  list.push({ ...typing('key: Pitch text', 'pitch', '#pitchBody', 'm'), rounds: CHANGING_ROUNDS, changes: true, before: pitchOfSubmission });
  list.push({
    ...typing('key: search box', 'home', '#finderInput', 'n', async (p) => {
      await (await find(p, '#finderOpen', 'the header\'s "Search"')).click();
      await quiet(p);
    }),
    async after(p) {
      await closeDialogs(p);
    },
  });

  // A select moved by the keyboard: down, then up again; both timed.
  const choice = (name, where, selector, changes = false) => ({
    name, rounds: changes ? CHANGING_ROUNDS : ROUNDS, parts: [`${name}, down`, `${name}, up`], changes,
    async before(p) {
      await closeDialogs(p);
      await section(p, where);
    },
    async run(p) {
      const down = await timed(p, 'keydown', 'change', key(p, selector, 'ArrowDown', `${name}: ${selector}`));
      await quiet(p);
      const up = await timed(p, 'keydown', 'change', key(p, selector, 'ArrowUp', `${name}: ${selector}`));
      return [down, up];
    },
  });
  list.push(choice('key: Tracker status filter', 'tracker', '#trackFilter'));
  list.push(choice('key: Pitch playlist chooser', 'pitch', '#choosePitch', true));
  list.push(choice('sort: Scout', 'scout', '#sortScout'));
  list.push({
    name: 'sort: Tracker column', rounds: ROUNDS,
    async before(p) {
      await closeDialogs(p);
      await section(p, 'tracker');
    },
    // Each press turns the order: ascending, descending, none.
    run: (p) => timed(p, 'click', 'click', click(p, '#trackerTable [data-trackersort="waiting"]', 'sort: Tracker column: "Days waiting"')),
  });

  // A card of Scout not yet on the shortlist: added (timed), then taken
  // off again.
  list.push({
    name: 'shortlist a playlist (Scout)', rounds: CHANGING_ROUNDS, changes: true,
    async before(p) {
      await closeDialogs(p);
      await section(p, 'scout');
    },
    async run(p) {
      const card = '#scoutCards [data-save][aria-pressed="false"]';
      const id = await (await find(p, card, 'shortlist a playlist: a card not on the shortlist')).getAttribute('data-save');
      const button = `#scoutCards [data-save="${id}"]`;
      const time = await timed(p, 'click', 'click', click(p, button, 'shortlist a playlist: the card\'s button'));
      await quiet(p);
      if ((await p.locator(button).getAttribute('aria-pressed')) !== 'true') throw new Error('shortlist a playlist: the card was not shortlisted');
      await (await find(p, button, 'shortlist a playlist: the card\'s button')).click();
      await quiet(p);
      return time;
    },
  });

  // The Tracker dialog of a submission still waiting: its status moved
  // between "Submitted" and "Follow up", then its note, each saved.
  let trackerRow = null;
  const trackerDialog = async (p) => {
    await closeDialogs(p);
    await section(p, 'tracker');
    if (!trackerRow) {
      trackerRow = await p.locator('#trackerTable tr[data-entryid]').evaluateAll((rows) => {
        const row = rows.find((element) => element.querySelector('td[data-label="Status"]').textContent.trim() === 'Submitted');
        return row ? row.querySelector('[data-editentry]').getAttribute('data-editentry') : null;
      });
      if (!trackerRow) throw new Missing('Tracker dialog: no row of a submission waiting for its reply');
    }
    await (await find(p, `#trackerTable [data-editentry="${trackerRow}"]`, 'Tracker dialog: the row\'s "Update"')).click();
    await find(p, '#editDialog[open]', 'the Tracker update dialog');
  };
  const saveResults = async (p, name) => {
    const time = await timed(p, 'click', 'click', click(p, '#editForm button[type="submit"]', `${name}: "Save results"`));
    if ((await p.locator('#editDialog[open]').count()) > 0) throw new Error(`${name}: the dialog stayed open, nothing was saved`);
    return time;
  };
  // The number at the start of an element's text.
  const count = async (p, selector) => Number.parseInt(await p.locator(selector).textContent(), 10);
  list.push({
    name: 'Tracker dialog: status saved', rounds: CHANGING_ROUNDS, changes: true,
    async run(p, round) {
      await trackerDialog(p);
      await p.selectOption('#editForm select[name="status"]', round % 2 ? 'submitted' : 'followup');
      return saveResults(p, this.name);
    },
  });
  list.push({
    name: 'Tracker dialog: note saved', rounds: CHANGING_ROUNDS, changes: true,
    async run(p, round) {
      await trackerDialog(p);
      await p.fill('#editForm textarea[name="notes"]', `Bench note, round ${round}.`);
      return saveResults(p, this.name);
    },
  });
  list.push({
    name: 'Tracker dialog: entry deleted, then Undo', rounds: CHANGING_ROUNDS, changes: true,
    parts: ['Tracker dialog: entry deleted (undoable)', 'Undo of that deletion (toast\'s button)'],
    async run(p) {
      await trackerDialog(p);
      const rows = await p.locator('#trackerTable tr[data-entryid]').count();
      const gone = await timed(p, 'click', 'click', click(p, '#deleteEntry', 'Tracker dialog: "Delete entry"'));
      await quiet(p);
      if ((await p.locator('#trackerTable tr[data-entryid]').count()) !== rows - 1) throw new Error('Tracker dialog: the entry was not deleted');
      const back = await timed(p, 'click', 'click', click(p, '#undoButton', 'Undo: the toast\'s "Undo"'));
      await quiet(p);
      if ((await p.locator('#trackerTable tr[data-entryid]').count()) !== rows) throw new Error('Undo: the entry did not come back');
      return [gone, back];
    },
  });

  // A click that takes one row out of a counted list: a follow-up marked,
  // a reply approved.
  const takesOneOut = (name, where, counter, button, what) => ({
    name, rounds: CHANGING_ROUNDS, changes: true,
    async before(p) {
      await closeDialogs(p);
      await section(p, where);
    },
    async run(p) {
      const shown = await count(p, counter);
      const time = await timed(p, 'click', 'click', click(p, button, what));
      if ((await count(p, counter)) !== shown - 1) throw new Error(`${name}: the list did not lose the row`);
      return time;
    },
  });
  list.push(takesOneOut('follow-up marked (Overview)', 'home', '#followCount', '#followList [data-followdone]',
    'follow-up marked: a row\'s "Mark followed up"'));
  list.push(takesOneOut('reply approved (review queue)', 'automation', '#autoQueueCount', '#autoQueue [data-autoapprove]:not([disabled])',
    'reply approved: a reply\'s "Approve"'));

  for (const where of ['home', 'scout', 'tracker']) {
    list.push({
      name: `page width (${names[where]})`, rounds: ROUNDS,
      parts: [`page width 1400 → 420 px (${names[where]})`, `page width 420 → 1400 px (${names[where]})`],
      async before(p) {
        await closeDialogs(p);
        await section(p, where);
      },
      async run(p) {
        const resize = (size) => async () => {
          await p.evaluate(() => (window.benchTiming.mark = performance.now()));
          await p.setViewportSize(size);
        };
        const narrow = await timed(p, 'resize', 'resize', resize(NARROW));
        await quiet(p);
        const wide = await timed(p, 'resize', 'resize', resize(WIDE));
        return [narrow, wide];
      },
    });
  }
  return list;
}

// The same timing on a page with almost nothing to do: what input and
// the next frame cost by themselves (a resize also waits for the bench's
// request to reach the browser).
async function floor(browser) {
  const page = await browser.context.newPage();
  await page.setViewportSize(WIDE);
  await page.setContent('<button id="b" type="button">Button</button> <input id="t" type="text">');
  await page.evaluate(TIMING);
  const figures = { click: [], key: [], resize: [] };
  for (let round = 0; round <= ROUNDS; round += 1) {
    const got = {
      click: await timed(page, 'click', 'click', click(page, '#b')),
      key: await timed(page, 'keydown', 'input', key(page, '#t', 'm')),
      resize: await timed(page, 'resize', 'resize', async () => {
        await page.evaluate(() => (window.benchTiming.mark = performance.now()));
        await page.setViewportSize(round % 2 ? WIDE : NARROW);
      }),
    };
    if (round > 0) for (const name of Object.keys(figures)) figures[name].push(got[name]);
    await quiet(page);
  }
  await page.close();
  return Object.entries(figures).map(([name, values]) => `${name} ${ms(median(values.map((value) => value.painted)))}`).join(', ');
}

const started = Date.now();
const loadBefore = loadavg();
// Made before the program starts: on a busy machine making it takes longer
// than the program keeps an idle connection open.
const workspace = workspaceWithReplies();
const trackwell = await startTrackwell({ exe });
const browser = await launchBrowser();
const rows = [];
const failures = [];
try {
  const base = await floor(browser);
  await storeDocument(APP_URL, workspace);
  const page = await browser.context.newPage();
  await page.setViewportSize(WIDE);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  await page.addInitScript(TIMING);
  await page.goto(await entryAddress(APP_URL));
  await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 120_000 });
  await page.waitForFunction((count) => document.getElementById('activeSong').options.length === count,
    workspace.songs.length, { polling: 100, timeout: 120_000 });
  await quiet(page);
  console.log(`${workspace.songs.length} releases, ${workspace.playlists.length.toLocaleString('en-US')} playlists, ` +
    `${workspace.entries.length.toLocaleString('en-US')} submissions, ${workspace.autoQueue.length} replies in review ` +
    `(${(documentBytes(workspace) / 1048576).toFixed(1)} MB), stored on the PC; ${ROUNDS} rounds (${CHANGING_ROUNDS} of those that change ` +
    `the workspace, each saved before the next); headless Chromium at ${WIDE.width} × ${WIDE.height}`);
  console.log(`floor, the same timing on an empty page (median): ${base}`);
  for (const interaction of interactions()) {
    const parts = interaction.parts || [interaction.name];
    const times = parts.map(() => []);
    try {
      if (interaction.before) await interaction.before(page);
      for (let round = 0; round <= interaction.rounds; round += 1) {
        const got = await interaction.run(page, round);
        // The first round warms up and is not counted.
        if (round > 0) [].concat(got).forEach((value, i) => times[i].push(value));
        if (interaction.changes) await saved(page);
        else await quiet(page);
      }
      if (interaction.after) await interaction.after(page);
      times.forEach((values, i) => {
        const painted = values.map((value) => value.painted);
        rows.push({
          name: parts[i], median: median(painted), p95: percentile(painted, 0.95),
          toFrame: median(values.map((value) => value.toFrame)), frame: median(values.map((value) => value.frame)),
        });
      });
    } catch (error) {
      const said = error.message.startsWith(interaction.name) ? error.message : `${interaction.name}: ${error.message}`;
      failures.push(said);
      console.log(`FAILED ${said}`);
      await closeDialogs(page).catch(() => {});
      await page.setViewportSize(WIDE).catch(() => {});
    }
  }
  if (errors.length) failures.push(`the page reported errors: ${errors.join('; ')}`);
  await page.close();
} finally {
  await browser.close();
  await trackwell.stop();
}

const width = Math.max(...rows.map((row) => row.name.length), 20);
const line = (row) => `  ${row.name.padEnd(width)} ${ms(row.median).padStart(10)} ${ms(row.p95).padStart(10)} ` +
  `${ms(row.toFrame).padStart(10)} ${ms(row.frame).padStart(9)}${row.median > AIM_MEDIAN_MS || row.p95 > AIM_P95_MS ? '  over' : ''}`;
console.log(`  ${'interaction, input to painted frame'.padEnd(width)} ${'median'.padStart(10)} ${'p95'.padStart(10)} ` +
  `${'to frame'.padStart(10)} ${'frame'.padStart(9)}`);
for (const row of rows) console.log(line(row));
const worst = [...rows].sort((a, b) => b.median - a.median).slice(0, 5);
console.log('worst five by median:');
for (const row of worst) console.log(line(row));
const loadAfter = loadavg();
console.log(`load average before ${loadBefore}, after ${loadAfter}; ${os.cpus().length} cores; run time ${((Date.now() - started) / 1000).toFixed(0)} s`);
if (failures.length) {
  console.log(`failed: ${failures.join('; ')}`);
}
const overMedian = rows.filter((row) => row.median > AIM_MEDIAN_MS).length;
const overP95 = rows.filter((row) => row.p95 > AIM_P95_MS).length;
if (rows.length) {
  const worstMedian = worst[0];
  const worstP95 = [...rows].sort((a, b) => b.p95 - a.p95)[0];
  console.log(`summary: ${rows.length} interactions; worst median ${ms(worstMedian.median)} (${worstMedian.name}), worst p95 ${ms(worstP95.p95)} (${worstP95.name}); ` +
    `${overMedian} over ${AIM_MEDIAN_MS} ms at the median, ${overP95} over ${AIM_P95_MS} ms at the 95th percentile (aim: none); ` +
    `load average before ${loadBefore}, after ${loadAfter}${failures.length ? `; ${failures.length} failed` : ''}`);
}
if (failures.length) process.exitCode = 1;
