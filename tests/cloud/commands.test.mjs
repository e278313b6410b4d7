// The operator's commands as documented, run from the repository root on a
// local database: `dev` serving HTTPS with mail delivered to wrangler's
// local mail endpoint, `invite` printing only its codes, `publish-release`
// refusing what the program would refuse.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createHash, generateKeyPairSync, sign } from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import test from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { RELAY_DOMAIN, SERVICE_HOST, rawMail, wranglerEnvironment } from '../support/cloud-worker.mjs';
import { makeTestCa } from '../support/test-ca.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const DEV_PORT = 8799;
const START_TIMEOUT_MS = 60_000;

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-cloud-commands-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// `npm --prefix cloud run NAME -- ARGS`: { code, stdout, stderr }.
function npmRun(name, args, env) {
  return new Promise((resolve) => {
    execFile('npm', ['--prefix', 'cloud', 'run', name, '--', ...args], { cwd: repoRoot, env, timeout: START_TIMEOUT_MS }, (error, stdout, stderr) => {
      resolve({ code: error ? error.code ?? 1 : 0, stdout, stderr });
    });
  });
}

// A request over HTTPS as to the service's host; wrangler's own local
// endpoints (/cdn-cgi/) answer only requests for the loopback address.
function request(ca, method, target, body, headers = {}) {
  const host = target.startsWith('/cdn-cgi/') ? `127.0.0.1:${DEV_PORT}` : SERVICE_HOST;
  return new Promise((resolve, reject) => {
    const req = https.request({ host: '127.0.0.1', port: DEV_PORT, servername: SERVICE_HOST, ca, method, path: target, headers: { Host: host, ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8').on('data', (chunk) => (text += chunk)).on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

function releaseKeys() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  return { privateKey, publicBase64: publicKey.export({ format: 'der', type: 'spki' }).subarray(-32).toString('base64') };
}

function manifest(privateKey, overrides = {}) {
  const value = { version: '0.3.0', url: 'https://downloads.example.com/trackwell-0.3.0.exe', sha256: createHash('sha256').update('the release').digest('hex'), notes: 'Faster sync.', ...overrides };
  value.signature = sign(null, Buffer.from(`${value.version}\n${value.url}\n${value.sha256}`), privateKey).toString('base64');
  return value;
}

test('operator commands on a local database', async (t) => {
  const dir = tempDir(t);
  const persist = path.join(dir, 'state');
  const env = wranglerEnvironment(path.join(dir, 'wrangler'));
  const certificates = makeTestCa(path.join(dir, 'ca'), { hosts: [SERVICE_HOST] });
  const ca = fs.readFileSync(certificates.caFile);

  const dev = spawn('npm', ['--prefix', 'cloud', 'run', 'dev', '--', '--port', String(DEV_PORT), '--ip', '127.0.0.1', '--local-protocol', 'https',
    '--https-key-path', certificates.keyFile, '--https-cert-path', certificates.certFile, '--persist-to', persist, '--var', `RELAY_DOMAIN:${RELAY_DOMAIN}`],
  { cwd: repoRoot, env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let devOutput = '';
  dev.stdout.on('data', (chunk) => (devOutput += chunk));
  dev.stderr.on('data', (chunk) => (devOutput += chunk));
  t.after(() => {
    try {
      process.kill(-dev.pid, 'SIGTERM');
    } catch {}
  });
  const until = Date.now() + START_TIMEOUT_MS;
  for (;;) {
    const answer = await request(ca, 'GET', '/v1/update').catch(() => null);
    if (answer?.status === 200) break;
    if (Date.now() > until || dev.exitCode !== null) throw new Error(`wrangler dev did not answer over HTTPS:\n${devOutput}`);
    await sleep(200);
  }

  await t.test('dev serves the empty release feed over HTTPS', async () => {
    const { status, text } = await request(ca, 'GET', '/v1/update');
    assert.equal(status, 200);
    assert.deepEqual(JSON.parse(text), { version: '', url: '', sha256: '', signature: '', notes: '' });
  });

  let account;
  await t.test('invite prints each code on a line of its own and nothing else; each registers once', async () => {
    const { code, stdout } = await npmRun('invite', ['--persist-to', persist, '--count', '2', '--uses', '1', '--days', '3'], env);
    assert.equal(code, 0);
    const codes = stdout.split('\n');
    assert.equal(codes.pop(), '');
    assert.equal(codes.length, 2);
    for (const invite of codes) {
      assert.match(invite, /^[\x21-\x7e]{8,256}$/, 'a code the program accepts');
      const first = await request(ca, 'POST', '/v1/register', JSON.stringify({ invite_code: invite }));
      assert.equal(first.status, 200, first.text);
      account = JSON.parse(first.text);
      assert.equal((await request(ca, 'POST', '/v1/register', JSON.stringify({ invite_code: invite }))).status, 403);
    }
  });

  await t.test('invite refuses bad counts and prints no code', async () => {
    for (const args of [['--count', '0'], ['--uses', 'many'], ['--days', '366'], ['--color', 'red']]) {
      const { code, stdout } = await npmRun('invite', ['--persist-to', persist, ...args], env);
      assert.notEqual(code, 0, args.join(' '));
      assert.equal(stdout, '', args.join(' '));
    }
  });

  await t.test('mail delivered to the local mail endpoint reaches the inbox', async () => {
    const message = rawMail({ From: 'Jo <jo@label.example>', To: account.email, Subject: 'Re: Night Drive' }, 'We added your song to our playlist.');
    const delivered = await request(ca, 'POST', `/cdn-cgi/handler/email?from=jo@label.example&to=${encodeURIComponent(account.email)}`, message);
    assert.equal(delivered.status, 200, delivered.text);
    const { events } = JSON.parse((await request(ca, 'GET', '/v1/events', undefined, { Authorization: `Bearer ${account.token}` })).text);
    assert.deepEqual(events.map((event) => [event.sender, event.subject, event.snippet]), [['jo@label.example', 'Re: Night Drive', 'We added your song to our playlist.']]);
  });

  await t.test('deploy refuses the placeholder database and mail domain before touching Cloudflare', async () => {
    const { code, stdout, stderr } = await npmRun('deploy', [], env);
    assert.notEqual(code, 0);
    assert.equal(stdout, '');
    assert.match(stderr, /placeholder database_id/);
  });

  await t.test('publish-release checks the manifest and its signature before publishing it', async () => {
    const keys = releaseKeys();
    const file = path.join(dir, 'manifest.json');
    const refused = [
      [manifest(keys.privateKey, { url: 'http://downloads.example.com/trackwell.exe' }), ['--public-key', keys.publicBase64], /HTTPS/],
      [manifest(keys.privateKey, { version: '0.3' }), [], /version/],
      [{ ...manifest(keys.privateKey), sha256: 'abc' }, [], /sha256/],
      [manifest(keys.privateKey), ['--public-key', releaseKeys().publicBase64], /signature/],
      [{ ...manifest(keys.privateKey), notes: 'changed' }, ['--public-key', keys.publicBase64], /^$/],
    ];
    for (const [value, args, problem] of refused.slice(0, 4)) {
      fs.writeFileSync(file, JSON.stringify(value));
      const { code, stderr } = await npmRun('publish-release', ['--persist-to', persist, ...args, file], env);
      assert.notEqual(code, 0, stderr);
      assert.match(stderr, problem);
      assert.equal(JSON.parse((await request(ca, 'GET', '/v1/update')).text).version, '', 'nothing published');
    }
    // The notes are not signed: changing them keeps the manifest good.
    const good = refused[4][0];
    fs.writeFileSync(file, JSON.stringify(good));
    const published = await npmRun('publish-release', ['--persist-to', persist, '--public-key', keys.publicBase64, file], env);
    assert.equal(published.code, 0, published.stderr);
    assert.deepEqual(JSON.parse((await request(ca, 'GET', '/v1/update')).text), good);
  });
});
