// The built page in a real browser, opened from a file as a user may open a
// saved copy: what the user sees before, after and instead of a normal
// start-up.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { pathToFileURL } from 'node:url';

import { launchBrowser, watchPage } from './support/browser.mjs';
import { builtPage, pageBuilder, pageSources, requireBuilt } from './support/paths.mjs';
import { builderArguments, bundlePage } from '../page-logic/support/page_pieces.mjs';

const STARTING_TEXT =
  'Trackwell is starting. If this message stays on screen, the file viewer may be blocking the app. ' +
  'Extract the ZIP and open Trackwell.exe on Windows. ' +
  "Do not run it in ChatGPT's preview. You can still download your original app backup if the old version works.";

const STORAGE_TEXT =
  'Saving is unavailable in this browser window. Your changes may disappear when you close the page. ' +
  'Open the app in Chrome or Edge and use Setup & Data → Backup everything to keep a copy.';

async function openPage(t, browser, html) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-page-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'app.html');
  fs.writeFileSync(file, html);
  const page = await browser.context.newPage();
  t.after(() => page.close());
  const watched = await watchPage(page);
  await page.goto(pathToFileURL(file).href);
  return { page, ...watched };
}

test('the built page', async (t) => {
  requireBuilt(builtPage, 'Built page');
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const html = fs.readFileSync(builtPage, 'utf8');

  await t.test('finishes start-up under its own policy with the head and notices in place', async (t) => {
    const { page, problems } = await openPage(t, browser, html);
    await page.locator('#startupStatus').waitFor({ state: 'hidden', timeout: 5_000 });
    assert.deepEqual(problems, []);

    const shape = await page.evaluate(() => ({
      head: [...document.head.children].map((e) =>
        [e.tagName, ...e.getAttributeNames().map((name) => `${name}=${name === 'content' && e.httpEquiv ? '…' : e.getAttribute(name)}`)].join(' '),
      ),
      title: document.title,
      banner: ['id', 'class', 'role'].map((name) => document.body.firstElementChild.getAttribute(name)),
      bannerText: document.getElementById('startupStatus').textContent.replace(/\s+/g, ' '),
      bannerBold: document.querySelector('#startupStatus strong').textContent,
      bannerCode: document.querySelector('#startupStatus strong code').textContent,
      warning: ['class', 'role', 'hidden'].map((name) => document.getElementById('storageWarning').getAttribute(name)),
      warningShown: document.getElementById('storageWarning').getClientRects().length > 0,
      warningText: document.getElementById('storageWarning').textContent.replace(/\s+/g, ' '),
      warningBold: document.querySelector('#storageWarning strong').textContent,
      workspace: document.getElementById('workspace').tagName,
      scripts: [...document.scripts].map((s) => `${s.id}|${s.type}`),
      seed: document.getElementById('seed-data').textContent,
      mainScriptIsLast: document.body.lastElementChild === document.scripts[document.scripts.length - 1],
    }));
    assert.deepEqual(shape, {
      head: [
        'META http-equiv=Content-Security-Policy content=…',
        'META charset=UTF-8',
        'META name=viewport content=width=device-width,initial-scale=1,viewport-fit=cover',
        'META name=theme-color content=#265fba',
        'TITLE',
        'STYLE',
      ],
      title: 'Trackwell • Live Scout + Secure Updates v0.2.1',
      banner: ['startupStatus', 'start-alert', 'alert'],
      bannerText: STARTING_TEXT,
      bannerBold: 'Extract the ZIP and open Trackwell.exe on Windows.',
      bannerCode: 'Trackwell.exe',
      warning: ['storage-alert', 'alert', ''],
      warningShown: false,
      warningText: STORAGE_TEXT,
      warningBold: 'Saving is unavailable in this browser window.',
      workspace: 'MAIN',
      scripts: ['seed-data|application/json', '|'],
      seed: fs.readFileSync(path.join(pageSources, 'seed.json'), 'utf8').trim(),
      mainScriptIsLast: true,
    });
  });

  await t.test('keeps the starting notice when the browser refuses a script the policy does not pin', async (t) => {
    // One more character in the script changes its hash, so the policy of
    // the built page must now refuse to run it.
    const tampered = html.replace('<script>', '<script> ');
    assert.notEqual(tampered, html);
    const { page, problems } = await openPage(t, browser, tampered);
    assert.equal(await page.locator('#startupStatus').isVisible(), true);
    assert.equal((await page.locator('#startupStatus').textContent()).replace(/\s+/g, ' '), STARTING_TEXT);
    assert.ok(problems.some((p) => p.startsWith('policy violation: script-src')), problems.join('\n'));
  });
});

// Builds the real page with start-up throwing where it reads the seed block
// (a module run before the page's own makes that read fail), so the error
// screen is tested as the builder assembles it.
function buildFailingPage(t, failingScript) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-page-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dir, 'failing.js'), `const lookUp = document.getElementById.bind(document);
document.getElementById = (id) => {
  if (id === "seed-data") ${failingScript}
  return lookUp(id);
};
`);
  const entry = path.join(dir, 'entry.js');
  fs.writeFileSync(entry, `import "./failing.js";\nimport ${JSON.stringify(path.join(pageSources, 'script', 'main.js'))};\n`);
  const script = bundlePage(entry, path.join(dir, 'app.js'));
  const html = path.join(dir, 'app.html');
  execFileSync(pageBuilder, builderArguments({ script, html, source: path.join(dir, 'embedded.cc') }));
  return fs.readFileSync(html, 'utf8');
}

test('a failing start-up', async (t) => {
  requireBuilt(pageBuilder, 'Page builder');
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const cases = [
    { failure: 'throw new TypeError("seed block unreadable");', shown: 'TypeError' },
    { failure: 'throw Object.create(null);', shown: 'startup error' },
  ];
  for (const { failure, shown } of cases) {
    await t.test(`${failure} shows the error screen naming ${shown}`, async (t) => {
      const { page, problems } = await openPage(t, browser, buildFailingPage(t, failure));
      assert.equal(await page.locator('#startupStatus').isVisible(), true);
      assert.equal(
        await page.locator('#startupStatus').textContent(),
        `Trackwell could not finish starting (${shown}). Open Trackwell.exe from the extracted folder. ` +
          'If the problem continues, report what the launcher shows. ' +
          'If the problem continues, report which browser you use and what you clicked.',
      );
      assert.equal(problems.length, 1, problems.join('\n'));
      assert.match(problems[0], /^console error: Trackwell startup error:/);
    });
  }
});
