// The update panel against the real program (the test build, which trusts
// the key pair the build made for the tests) and the fake online service:
// its texts when not connected, up to date, when a signed newer release is
// published and when a check fails; and an install that saves first and
// refuses while the save keeps failing. The install's download and hand-off
// themselves are tested against the program in tests/update; here the
// program's answer to the install request is stood in for, so the program
// under test is not replaced mid-run.
import assert from 'node:assert/strict';
import { createPrivateKey, createHash, sign } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';

import { launchBrowser } from './support/browser.mjs';
import { startOnlineService } from './support/online_service.mjs';
import { buildDir, requireBuilt } from './support/paths.mjs';
import { apiFetch, startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored } from './support/workspace.mjs';

const testBuild = path.join(buildDir, 'tests', 'update', 'trackwell_test_key');
const privateKeyFile = path.join(buildDir, 'tests', 'update', 'keys', 'test-release.key');
const publicKeyFile = path.join(buildDir, 'tests', 'update', 'keys', 'test-release.pub');

const FIRST_TEXT = 'No update check yet. Connect the online service below to receive updates.';
const SERVICE_URL = 'https://inbox.trackwell-test.workers.dev';
const RELEASE_URL = `${SERVICE_URL}/releases/trackwell-0.3.0.exe`;
const NOTES = 'Faster sync.';

const base64url = (buffer) => buffer.toString('base64').replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');

// Signs version LF url LF sha256 with the test build's private key.
function signedManifest(version, notes = NOTES) {
  const seed = Buffer.from(fs.readFileSync(privateKeyFile, 'utf8').trim(), 'base64');
  const publicKey = Buffer.from(fs.readFileSync(publicKeyFile, 'utf8').trim(), 'base64');
  const key = createPrivateKey({ key: { kty: 'OKP', crv: 'Ed25519', d: base64url(seed), x: base64url(publicKey) }, format: 'jwk' });
  const sha256 = createHash('sha256').update('the release').digest('hex');
  const signature = sign(null, Buffer.from(`${version}\n${RELEASE_URL}\n${sha256}`), key).toString('base64');
  return { version, url: RELEASE_URL, sha256, signature, notes };
}

// The test build in a folder of its own, as an installed program.
function installedCopy(t) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-app-'));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  const exe = path.join(folder, 'trackwell');
  fs.copyFileSync(testBuild, exe);
  fs.chmodSync(exe, 0o700);
  return exe;
}

const statusText = (page) => page.locator('#updateStatus').textContent();

async function showAutomation(page) {
  await page.click('[data-page="automation"]');
  await page.locator('#updatePanel').waitFor({ state: 'visible' });
}

async function connect(url, control) {
  await control('POST', '/invites', { codes: ['invite-code-0001'] });
  const { csrf } = await (await apiFetch(new URL('api/status', url))).json();
  const response = await apiFetch(new URL('api/register', url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Trackwell-CSRF': csrf },
    body: JSON.stringify({ endpoint: SERVICE_URL, invite: 'invite-code-0001' }),
  });
  assert.equal(response.status, 200, await response.text());
}

test('the update panel', async (t) => {
  requireBuilt(testBuild, 'Trackwell test build (tests/update/trackwell_test_key)');
  // The program reaches the fake service the way it reaches the real one.
  const { control } = await startOnlineService(t);
  const trackwell = await startTrackwell({ exe: installedCopy(t) });
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('not connected: the quiet check is not sent and says nothing, the check on demand says why', async (t) => {
    const { page } = await openWorkspace(t, browser, trackwell.url);
    const checks = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname === '/api/update-check') checks.push(request.url());
    });
    await showAutomation(page);
    assert.equal(await page.locator('#updatePanel h2').textContent(), '⇪ App updates');
    assert.equal(await page.locator('#updateVersion').textContent(), 'Version 0.2.1');
    assert.equal(await page.locator('#updatePanel p.muted').first().textContent(),
      'Once the online service is connected, Trackwell checks for signed updates when it starts and every 6 hours while it is open. Only the owner’s release key can authorize a new app build. You approve installation; your encrypted tracker is preserved.');
    assert.equal(await page.locator('#updateStatus').getAttribute('aria-live'), 'polite');
    // Past the quiet check 3.5 s after start.
    await page.waitForTimeout(4_000);
    assert.equal(await statusText(page), FIRST_TEXT);
    assert.equal(await page.locator('#updateInstall').isVisible(), false);
    assert.deepEqual(checks, [], 'no quiet check without a connected service');

    await page.click('#updateCheck');
    await eventually(async () => (await statusText(page)) !== 'Checking signed release feed…', { what: 'the check' });
    assert.equal(await statusText(page),
      'Cannot check updates: Connect the Trackwell online service to check updates. You can continue using Trackwell.');
    assert.equal(await page.locator('#updateInstall').isVisible(), false);
  });

  await connect(trackwell.url, control);

  await t.test('the current version published: up to date', async (t) => {
    await control('POST', '/release', { manifest: { version: '0.2.1', url: RELEASE_URL, notes: 'Current.' } });
    const { page } = await openWorkspace(t, browser, trackwell.url);
    await showAutomation(page);
    await page.click('#updateCheck');
    await eventually(async () => (await statusText(page)) === 'App is up to date (version 0.2.1).', { what: 'the up-to-date text' });
    assert.equal(await page.locator('#updateInstall').isVisible(), false);
  });

  await t.test('a signed newer release: the quiet check at start offers it, and it stays offered after a failed check', async (t) => {
    await control('POST', '/release', { manifest: signedManifest('0.3.0') });
    const { page } = await openWorkspace(t, browser, trackwell.url);
    await showAutomation(page);
    const available = 'Version 0.3.0 is available. Faster sync. Install only if you trust the published release.';
    await eventually(async () => (await statusText(page)) === available, { timeoutMs: 8_000, what: 'the quiet check' });
    assert.equal(await page.locator('#updateInstall').isVisible(), true);
    assert.equal(await page.locator('#updateInstall').textContent(), 'Install verified update & restart');

    await control('POST', '/fault', { path: '/v1/update', answer: { status: 500, json: { error: 'down' } }, times: 1 });
    await page.click('#updateCheck');
    await eventually(async () => (await statusText(page)).startsWith('Cannot check'), { what: 'the failed check' });
    assert.equal(await statusText(page), 'Cannot check updates: service returned HTTP 500. You can continue using Trackwell.');
    assert.equal(await page.locator('#updateInstall').isVisible(), true);
  });

  await t.test('a release whose signature is not the owner\'s is not offered', async (t) => {
    const forged = { ...signedManifest('0.3.0'), notes: NOTES, url: `${SERVICE_URL}/releases/other.exe` };
    await control('POST', '/release', { manifest: forged });
    const { page } = await openWorkspace(t, browser, trackwell.url);
    await showAutomation(page);
    await page.click('#updateCheck');
    await eventually(async () => (await statusText(page)).startsWith('Cannot check'), { what: 'the refused check' });
    assert.equal(await statusText(page), 'Cannot check updates: Release signature was not valid. You can continue using Trackwell.');
    assert.equal(await page.locator('#updateInstall').isVisible(), false);
  });

  await t.test('the install saves the pending change first, then asks the program to install', async (t) => {
    await control('POST', '/release', { manifest: signedManifest('0.3.0') });
    const { page, posts } = await openWorkspace(t, browser, trackwell.url);
    const asked = [];
    page.on('dialog', (dialog) => {
      asked.push([dialog.type(), dialog.message()]);
      dialog.accept();
    });
    await page.route('**/api/update-install', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"restarting":true,"version":"0.3.0"}' }));
    await showAutomation(page);
    await page.click('#updateCheck');
    await page.locator('#updateInstall').waitFor({ state: 'visible' });

    const before = await readStored(trackwell.url);
    await page.click('#newSongTop');
    await showAutomation(page);
    await page.click('#updateInstall');
    await eventually(async () => (await statusText(page)) === 'Verified update downloaded. Trackwell is restarting…', { what: 'the install' });
    assert.deepEqual(asked, [['confirm', 'Install the signed update and restart Trackwell now? Save or export work first.']]);
    const order = posts.map((post) => post.path);
    assert.deepEqual(order, ['/api/state', '/api/update-install']);
    const [save] = posts;
    await save.answered;
    assert.equal(save.status, 200);
    assert.ok(posts[1].at >= save.at);
    // The new song is on the PC before the program is asked to end.
    assert.equal(save.body.state.songs.length, before.state.songs.length + 1);
    assert.deepEqual(await readStored(trackwell.url), { rev: before.rev + 1, state: save.body.state });
    assert.equal(await page.locator('#updateInstall').isDisabled(), true);
  });

  await t.test('a save already under way is waited for before the install is asked', async (t) => {
    const { page, posts } = await openWorkspace(t, browser, trackwell.url);
    page.on('dialog', (dialog) => dialog.accept());
    await page.route('**/api/update-install', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true,"restarting":true,"version":"0.3.0"}' }));
    let saveAnsweredAt = 0;
    await page.route('**/api/state', async (route) => {
      if (route.request().method() !== 'POST') return route.continue();
      await new Promise((resolve) => setTimeout(resolve, 1_500));
      await route.continue();
      saveAnsweredAt = Date.now();
    });
    await showAutomation(page);
    await page.click('#updateCheck');
    await page.locator('#updateInstall').waitFor({ state: 'visible' });
    await page.click('#newSongTop');
    // The debounced save starts and is held on its way.
    await eventually(() => posts.some((post) => post.path === '/api/state'), { what: 'the save' });
    await showAutomation(page);
    await page.click('#updateInstall');
    // The held save (1.5 s) comes first, so this waits longer than most.
    await eventually(async () => (await statusText(page)).startsWith('Verified update downloaded'), { what: 'the install', timeoutMs: 10_000 });
    const install = posts.find((post) => post.path === '/api/update-install');
    assert.ok(saveAnsweredAt > 0 && install.at >= saveAnsweredAt - 50, 'the install was asked after the save was answered');
    assert.deepEqual(posts.map((post) => post.path), ['/api/state', '/api/update-install']);
  });

  await t.test('a failed install says why and offers the button again; a cancelled confirm does nothing', async (t) => {
    const { page, posts } = await openWorkspace(t, browser, trackwell.url);
    let answer = 'dismiss';
    page.on('dialog', (dialog) => dialog[answer]());
    await page.route('**/api/update-install', (route) =>
      route.fulfill({ status: 502, contentType: 'application/json', body: '{"error":"Downloaded file does not match signed release"}' }));
    await showAutomation(page);
    await page.click('#updateCheck');
    await page.locator('#updateInstall').waitFor({ state: 'visible' });
    await page.click('#updateInstall');
    await page.waitForTimeout(300);
    assert.deepEqual(posts.filter((post) => post.path === '/api/update-install'), []);

    answer = 'accept';
    await page.click('#updateInstall');
    await eventually(async () => (await statusText(page)).startsWith('Update cancelled'), { what: 'the failed install' });
    assert.equal(await statusText(page), 'Update cancelled: Downloaded file does not match signed release');
    assert.equal(await page.locator('#updateInstall').isDisabled(), false);
  });

  await t.test('while a save keeps failing, the install is refused', async (t) => {
    const { page, posts } = await openWorkspace(t, browser, trackwell.url);
    const alerts = [];
    page.on('dialog', (dialog) => {
      if (dialog.type() === 'alert') alerts.push(dialog.message());
      dialog.accept();
    });
    await page.route('**/api/state', (route) => (route.request().method() === 'POST'
      ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Could not securely save state"}' })
      : route.continue()));
    await showAutomation(page);
    await page.click('#updateCheck');
    await page.locator('#updateInstall').waitFor({ state: 'visible' });
    await page.click('#newSongTop');
    await showAutomation(page);
    await page.click('#updateInstall');
    await eventually(() => alerts.length > 0, { what: 'the alert' });
    assert.deepEqual(alerts, ['Save is still in progress. Try again once it finishes.']);
    assert.deepEqual(posts.filter((post) => post.path === '/api/update-install'), []);
    assert.equal(await page.locator('#updateInstall').isDisabled(), false);
  });
  await t.test('the start after an update that could not finish says why, above every page, once', async (t) => {
    const reason = 'the new version did not answer within 10 seconds of its start, so the previous version was put back';
    // As the updater leaves it in the data folder for the next start.
    const failureFile = path.join(trackwell.env.LOCALAPPDATA, 'Trackwell', 'last-update-failure.txt');
    fs.writeFileSync(failureFile, reason);
    await trackwell.restart();
    const { page } = await openWorkspace(t, browser, trackwell.url);
    const notice = page.locator('#updateFailureNotice');
    await notice.waitFor({ state: 'visible', timeout: 5_000 });
    assert.equal(await notice.textContent(), `The last update could not finish: ${reason}`);
    assert.equal(fs.existsSync(failureFile), false, 'read once');
    await trackwell.restart();
    const { page: later } = await openWorkspace(t, browser, trackwell.url);
    // The page has read the program's status once it shows the inbox badge.
    await eventually(async () => (await later.locator('#liveBadge').textContent()) !== 'Checking connection…', { what: 'the first status' });
    assert.equal(await later.locator('#updateFailureNotice').isVisible(), false, 'the next start says nothing more');
  });
});
