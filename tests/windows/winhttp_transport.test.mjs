// The WinHTTP transport of Trackwell.exe under Wine, against the scripted
// HTTPS service of the Linux transport tests: the test CA is trusted only
// inside the temporary Wine prefix (its machine root store), never on this
// machine. Each case runs https_probe.exe, which calls the transport and
// prints what it returned. Run by scripts/test-windows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { promisify } from 'node:util';

import { startScriptedHttpsServer } from '../support/scripted-https-server.mjs';
import { issueServerCertificate, makeCa, makeTestCa } from '../support/test-ca.mjs';

const run = promisify(execFile);
const wine = process.env.WINE ?? '/usr/lib/wine/wine64';
const probe = process.env.TRACKWELL_HTTPS_PROBE;
const windowsPath = (unixPath) => `Z:${unixPath.replaceAll('/', '\\')}`;

async function send(method, url, { byteLimit = 1 << 20, timeLimitMs = 12_000, headers = [], body, times, stream } = {}) {
  const args = [probe, 'send', method, url, String(byteLimit), String(timeLimitMs)];
  for (const [name, value] of headers) args.push('--header', `${name}:${value}`);
  if (body !== undefined) args.push('--body', body);
  if (times !== undefined) args.push('--times', String(times));
  if (stream) args.push('--stream');
  const { stdout } = await run(wine, args, { timeout: 60_000, maxBuffer: 16 << 20 });
  const results = stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return times === undefined ? results[0] : results;
}

const header = (result, name) => result.headers.filter(([n]) => n === name).map(([, v]) => v);
const sentHeader = (request, name) =>
  request.headers.filter(([n]) => n.toLowerCase() === name).map(([, v]) => v);

test('the WinHTTP transport', async (t) => {
  assert.ok(probe && fs.existsSync(probe), `TRACKWELL_HTTPS_PROBE must name https_probe.exe (${probe})`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-winhttp-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  // A host name, not an address: Wine checks a certificate's names against
  // DNS names only (Windows accepts IP address names too).
  const ca = makeTestCa(dir, { hosts: ['localhost'], ipAddresses: [] });
  const server = await startScriptedHttpsServer({
    key: fs.readFileSync(ca.keyFile),
    cert: fs.readFileSync(ca.certFile),
  });
  t.after(() => server.close());
  const untrustedCa = makeCa(dir, 'stranger-ca', 'Trackwell Stranger Test CA');
  const strangerCert = issueServerCertificate(untrustedCa, path.join(dir, 'stranger'), { hosts: ['localhost'] });
  const stranger = await startScriptedHttpsServer({
    key: fs.readFileSync(strangerCert.keyFile),
    cert: fs.readFileSync(strangerCert.certFile),
  });
  t.after(() => stranger.close());
  const base = `https://localhost:${server.port}`;

  await run(wine, [probe, 'trust', windowsPath(ca.caFile)], { timeout: 60_000 });

  await t.test('a GET gets status, headers and body; the headers sent arrive as given', async () => {
    server.reset();
    server.setAnswer('/v1/events', { status: 200, headers: { 'X-Reply': 'yes', 'Content-Type': 'application/json' }, body: '{"events":[]}' });
    const result = await send('GET', `${base}/v1/events?since=1`, {
      headers: [['Authorization', 'Bearer secret-token'], ['X-Trackwell-Test', 'one two']],
    });
    assert.equal(result.error, undefined, result.error);
    assert.equal(result.status, 200);
    assert.equal(result.body, '{"events":[]}');
    assert.equal(result.truncated, false);
    assert.deepEqual(header(result, 'x-reply'), ['yes']);
    assert.equal(server.requests.length, 1);
    const [request] = server.requests;
    assert.equal(request.method, 'GET');
    assert.equal(request.path, '/v1/events?since=1');
    assert.deepEqual(sentHeader(request, 'authorization'), ['Bearer secret-token']);
    assert.deepEqual(sentHeader(request, 'x-trackwell-test'), ['one two']);
  });

  await t.test('a POST body arrives byte for byte', async () => {
    server.reset();
    server.setAnswer('/v1/register', { status: 201, body: 'made' });
    const body = '{"invite_code":"abc","name":"Jo – ünï"}';
    const result = await send('POST', `${base}/v1/register`, { body, headers: [['Content-Type', 'application/json']] });
    assert.equal(result.status, 201, result.error);
    assert.equal(server.requests[0].body, body);
    assert.deepEqual(sentHeader(server.requests[0], 'content-length'), [String(Buffer.byteLength(body))]);
  });

  await t.test('a redirect is the answer, never followed', async () => {
    server.reset();
    server.setAnswer('/moved', { status: 302, headers: { Location: '/elsewhere' } });
    server.setAnswer('/elsewhere', { status: 200, body: 'followed' });
    const result = await send('GET', `${base}/moved`);
    assert.equal(result.status, 302, result.error);
    assert.deepEqual(header(result, 'location'), ['/elsewhere']);
    assert.deepEqual(server.requests.map((r) => r.path), ['/moved']);
  });

  await t.test('no cookie is kept from one exchange to the next', async () => {
    server.reset();
    server.setAnswer('/cookie', { status: 200, headers: { 'Set-Cookie': 'session=1; Path=/' }, body: 'ok' });
    const results = await send('GET', `${base}/cookie`, { times: 2 });
    assert.deepEqual(results.map((r) => r.status), [200, 200]);
    assert.equal(server.requests.length, 2);
    assert.deepEqual(sentHeader(server.requests[1], 'cookie'), []);
  });

  await t.test('the byte limit: a body of N bytes fits N, is cut at N - 1', async () => {
    server.reset();
    server.setAnswer('/body', { bodyBytes: 100_000 });
    for (const stream of [false, true]) {
      const whole = await send('GET', `${base}/body`, { byteLimit: 100_000, stream });
      assert.equal(whole.body.length, 100_000, whole.error);
      assert.equal(whole.truncated, false);
      const cut = await send('GET', `${base}/body`, { byteLimit: 99_999, stream });
      assert.equal(cut.body.length, 99_999, cut.error);
      assert.equal(cut.truncated, true);
      if (stream) assert.equal(cut.declared, 100_000);
    }
  });

  await t.test('an endless body stops at the byte limit', async () => {
    server.reset();
    server.setAnswer('/endless', { endless: true });
    const result = await send('GET', `${base}/endless`, { byteLimit: 1000 });
    assert.equal(result.status, 200, result.error);
    assert.equal(result.body.length, 1000);
    assert.equal(result.truncated, true);
  });

  await t.test('the time limit covers the whole exchange', async () => {
    server.reset();
    server.setAnswer('/silent', { silent: true });
    server.setAnswer('/trickle', { endless: true });
    for (const target of ['/silent', '/trickle']) {
      const result = await send('GET', `${base}${target}`, { timeLimitMs: 2_000, byteLimit: 1 << 30 });
      assert.match(result.error ?? '', /time limit/, JSON.stringify(result).slice(0, 300));
      assert.ok(result.ms >= 1_500 && result.ms < 8_000, `${target}: ended after ${result.ms} ms`);
    }
  });

  await t.test('a certificate from a CA the system does not trust is refused', async () => {
    stranger.reset();
    stranger.setAnswer('*', { status: 200, body: 'should not be read' });
    const result = await send('GET', `https://localhost:${stranger.port}/v1/update`);
    assert.ok(result.error, JSON.stringify(result));
    assert.equal(stranger.requests.length, 0);
  });

  await t.test('only https addresses are used', async () => {
    const result = await send('GET', `http://localhost:${server.port}/v1/update`);
    assert.equal(result.error, 'only https addresses are allowed');
  });
});
