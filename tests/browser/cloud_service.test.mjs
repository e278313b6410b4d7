// The real program and Chromium against the online service of cloud/ run in
// workerd: the program reaches it as a .workers.dev host through the CONNECT
// proxy and the test CA the suites use, exactly as it reaches the deployed
// one. The operator's commands make the invitation and publish the release;
// a mail delivered to the relay address is classified, shown in the review
// queue, approved, saved, acknowledged and gone from the service; the live
// search lists the fake Spotify's playlists; the update check reads the
// published manifest.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash, createPrivateKey, sign } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { promisify } from 'node:util';

import { RELAY_DOMAIN, SERVICE_HOST, SERVICE_ORIGIN, rawMail, startWorker, wrangler, wranglerEnvironment } from '../support/cloud-worker.mjs';
import { startConnectProxy } from '../support/connect-proxy.mjs';
import { CLIENT_ID, CLIENT_SECRET, catalogItem, fakeSpotify } from '../support/fake-spotify.mjs';
import { makeTestCa } from '../support/test-ca.mjs';
import { launchBrowser } from './support/browser.mjs';
import { buildDir, repoRoot, requireBuilt } from './support/paths.mjs';
import { entryOf } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, starterDocument, storeDocument } from './support/workspace.mjs';

const run = promisify(execFile);

// The test build trusts the key pair the build made for the tests.
const testBuild = path.join(buildDir, 'tests', 'update', 'trackwell_test_key');
const privateKeyFile = path.join(buildDir, 'tests', 'update', 'keys', 'test-release.key');
const publicKeyFile = path.join(buildDir, 'tests', 'update', 'keys', 'test-release.pub');

const RUN = 'Run It Up: Motivation Trap';
const CODE = '482913576';
const CONFIRMATION_LINK = 'https://mail-settings.google.com/mail/vf-%5BANGjdJ8abcdefghijklmnop%5D-QrStUvWxYz0123456789';
const text = (page, selector) => page.locator(selector).textContent();

const base64url = (buffer) => buffer.toString('base64').replaceAll('+', '-').replaceAll('/', '_').replace(/=+$/, '');

function signedManifest(version) {
  const seed = Buffer.from(fs.readFileSync(privateKeyFile, 'utf8').trim(), 'base64');
  const publicKey = Buffer.from(fs.readFileSync(publicKeyFile, 'utf8').trim(), 'base64');
  const key = createPrivateKey({ key: { kty: 'OKP', crv: 'Ed25519', d: base64url(seed), x: base64url(publicKey) }, format: 'jwk' });
  const url = `https://downloads.trackwell-test.example/trackwell-${version}.exe`;
  const sha256 = createHash('sha256').update('the release').digest('hex');
  const signature = sign(null, Buffer.from(`${version}\n${url}\n${sha256}`), key).toString('base64');
  return { manifest: { version, url, sha256, signature, notes: 'Faster sync.' }, publicKey: publicKey.toString('base64') };
}

function installedCopy(dir) {
  const exe = path.join(dir, 'app', 'trackwell');
  fs.mkdirSync(path.dirname(exe));
  fs.copyFileSync(testBuild, exe);
  fs.chmodSync(exe, 0o700);
  return exe;
}

async function npmRun(name, args, env) {
  return (await run('npm', ['--prefix', 'cloud', 'run', name, '--', ...args], { cwd: repoRoot, env })).stdout;
}

test('the program and the page against the Worker', async (t) => {
  requireBuilt(testBuild, 'Trackwell test build (tests/update/trackwell_test_key)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-cloud-e2e-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));

  // The operator's side, on a local database: migrations, one invitation, a release.
  const persist = path.join(dir, 'state');
  const env = wranglerEnvironment(path.join(dir, 'wrangler'));
  await wrangler(['d1', 'migrations', 'apply', 'DB', '--local', '--persist-to', persist], { stateDir: path.join(dir, 'wrangler') });
  const [invite] = (await npmRun('invite', ['--persist-to', persist], env)).trim().split('\n');
  const release = signedManifest('0.3.0');
  fs.writeFileSync(path.join(dir, 'manifest.json'), JSON.stringify(release.manifest));
  await npmRun('publish-release', ['--persist-to', persist, '--public-key', release.publicKey, path.join(dir, 'manifest.json')], env);

  // The Worker over HTTPS as the .workers.dev host, reached only through the proxy.
  const certificates = makeTestCa(path.join(dir, 'ca'), { hosts: [SERVICE_HOST] });
  const spotify = fakeSpotify();
  const worker = await startWorker({
    persist,
    https: certificates,
    vars: { SPOTIFY_CLIENT_ID: CLIENT_ID, SPOTIFY_CLIENT_SECRET: CLIENT_SECRET },
    outbound: spotify.handle,
  });
  t.after(() => worker.dispose());
  const proxy = await startConnectProxy({ upstreamPort: Number(worker.url.port) });
  t.after(() => proxy.close());
  process.env.HTTPS_PROXY = `http://127.0.0.1:${proxy.port}`;
  process.env.SSL_CERT_FILE = certificates.caFile;

  const trackwell = await startTrackwell({ exe: installedCopy(dir) });
  t.after(() => trackwell.stop());
  await storeDocument(trackwell.url, {
    ...starterDocument(),
    songs: [{ id: 'night', title: 'Night Drive', url: '', genre: 'Melodic rap', mood: '', about: '' }],
    activeSong: 'night',
    entries: [entryOf('e-sub', 'night', 'run', 'submitted', { sent: '2026-01-05' })],
  });
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const { page, problems } = await openWorkspace(t, browser, trackwell.url);
  let relay = '';

  await t.test('Automation connects with the invitation code', async () => {
    await page.click('[data-page="automation"]');
    await page.fill('#inboxEndpoint', SERVICE_ORIGIN);
    await page.fill('#inboxInvite', invite);
    await page.click('#inboxConnect');
    await eventually(async () => (await text(page, '#toast')) === 'Secure inbox connected', { what: 'the connection', timeoutMs: 10_000 });
    relay = await text(page, '#inboxAddress');
    assert.match(relay, new RegExp(`^t-[0-9a-f]{24}@${RELAY_DOMAIN.replaceAll('.', '\\.')}$`));
    assert.ok(proxy.requests.some((request) => request.method === 'CONNECT' && request.target === `${SERVICE_HOST}:443`), 'through the proxy, by host name');
  });

  await t.test('a curator\'s reply and the forwarding confirmation reach the review queue; the approval is saved and acknowledged', async () => {
    const reply = rawMail({ From: 'Fog Line <curator@fogline.example>', To: relay, Subject: 'Re: Night Drive' },
      `Great news, we added your song Night Drive to ${RUN}!\n\nBest,\n-- \nFog Line Curation\n\nOn Mon, Jan 5, 2026 at 9:00 AM Vero <vero@gmail.com> wrote:\n> Here is my pitch for Night Drive`);
    const confirmation = rawMail({ From: 'Gmail Team <forwarding-noreply@google.com>', To: relay, Subject: `(#${CODE}) Gmail Forwarding Confirmation - Receive Mail from vero@gmail.com` },
      `vero@gmail.com has requested to automatically forward mail to your email address ${relay}.\nConfirmation code: ${CODE}\n\nTo allow vero@gmail.com to automatically forward mail to your address, please click the link below to confirm the request:\n\n${CONFIRMATION_LINK}\n`);
    assert.equal((await worker.mail('vero@gmail.com', relay, reply)).status, 200);
    assert.equal((await worker.mail('forwarding-noreply@google.com', relay, confirmation)).status, 200);

    await page.click('#inboxRefresh');
    await eventually(async () => (await page.locator('#autoQueue tbody tr').count()) === 2, { what: 'two replies in the queue', timeoutMs: 10_000 });
    const rows = await page.locator('#autoQueue tbody tr').evaluateAll((all) => all.map((row) => {
      const cells = row.querySelectorAll('td');
      return { match: cells[0].querySelector('small').textContent, decision: cells[1].textContent.trim(), preview: cells[2].querySelector('span').textContent };
    }));
    assert.deepEqual(rows[0], { match: `${RUN} · Night Drive`, decision: 'Accepted', preview: `Re: Night Drive — Great news, we added your song Night Drive to ${RUN}! Best,` });
    assert.ok(rows[1].preview.startsWith(`(#${CODE}) Gmail Forwarding Confirmation`), rows[1].preview);
    // The confirmation's code and link, ready to use; the curator's reply has none.
    const boxes = page.locator('#autoQueue tbody tr .confirmbox');
    assert.equal(await boxes.count(), 1);
    const box = page.locator('#autoQueue tbody tr').nth(1).locator('.confirmbox');
    assert.equal(await box.locator('code').textContent(), CODE);
    assert.equal(await box.locator('[data-autocopycode]').getAttribute('data-autocopycode'), CODE);
    assert.equal(await box.getByRole('link', { name: 'Confirm forwarding in Gmail ↗' }).getAttribute('href'), CONFIRMATION_LINK);
    await box.getByRole('button', { name: 'Copy code' }).click();
    await eventually(async () => (await text(page, '#toast')) === 'Copied to clipboard', { what: 'the code copied' });

    const autoQueue = await eventually(async () => {
      const queue = (await readStored(trackwell.url)).state.autoQueue;
      return queue.length === 2 && queue;
    }, { what: 'the queue saved' });
    // The confirmation's code and link reach the page whole, for the artist to finish the set-up.
    const kept = autoQueue.find((record) => record.message.startsWith(`(#${CODE})`)).message;
    assert.ok(kept.includes(`Confirmation code: ${CODE}`) && kept.includes(CONFIRMATION_LINK), kept);
    const replyKey = autoQueue.find((record) => record.status === 'accepted').key;
    await page.click(`[data-autoapprove="${replyKey}"]`);
    await eventually(async () => (await readStored(trackwell.url)).state.entries.find((entry) => entry.id === 'e-sub').status === 'accepted', { what: 'the approval saved' });
    // Both replies are handled or queued and saved, so both are acknowledged and the service keeps neither.
    await eventually(async () => (await worker.db.prepare('SELECT COUNT(*) AS n FROM messages').first()).n === 0, { what: 'the service emptied', timeoutMs: 10_000 });
  });

  await t.test('the live search panel lists the fake Spotify\'s playlists', async () => {
    await page.click('[data-page="scout"]');
    await page.fill('#liveScoutTerm', 'dark trap');
    await page.click('#liveScoutSearch');
    const found = '9 public playlists found in this page. Actual streams and approval rates are not available from Spotify.';
    await eventually(async () => (await text(page, '#liveScoutStatus')) === found, { what: 'the search answer', timeoutMs: 10_000 });
    const names = await page.locator('#liveScoutResults .plcard h3').allTextContents();
    assert.deepEqual(names, [0, 1, 3, 4, 5, 6, 7, 8, 9].map((i) => catalogItem('dark trap', i).name));
    assert.equal(await page.locator('#liveScoutNext').isVisible(), true);
    await page.locator('#liveScoutResults [data-live-stats]').first().click();
    await eventually(async () => (await text(page, '#liveScoutStatus')).startsWith('Refreshed public Spotify metadata'), { what: 'the public figures' });
  });

  await t.test('the update check reads the published manifest', async () => {
    await page.click('[data-page="automation"]');
    await page.click('#updateCheck');
    const available = 'Version 0.3.0 is available. Faster sync. Install only if you trust the published release.';
    await eventually(async () => (await text(page, '#updateStatus')) === available, { what: 'the update check', timeoutMs: 10_000 });
  });

  await t.test('the page saw no error', () => {
    assert.deepEqual(problems, []);
  });
});
