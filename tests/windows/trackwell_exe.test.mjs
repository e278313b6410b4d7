// The real Trackwell.exe under Wine, started as an artist starts it: it
// serves the same page as the Linux build, lets in only the Edge window it
// opened (or one a second start of the same user asks for), keeps a state
// saved through the API in its DPAPI-sealed file, reads it back after a
// restart, lets a second start end at once (quietly, pointing the browser at
// the first), tells the artist when another program holds its port, and
// ends on quit. Run by scripts/test-windows, which makes the temporary Wine
// prefix (WINEPREFIX) and a network namespace of its own for the fixed port.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import test from 'node:test';

import {
  APP_URL, END_LIMIT_MS, START_LIMIT_MS, apiStatus, instanceProof, json, localAppData, Programs, request, until, windowsPath, within,
  withSession,
} from './support.mjs';

const exe = process.env.TRACKWELL_WINDOWS_EXE;
const echo = process.env.TRACKWELL_ARGUMENT_ECHO;
const dialogAnswer = process.env.TRACKWELL_DIALOG_ANSWER;
const expectedPagePath = process.env.TRACKWELL_EXPECTED_PAGE;
const prefix = process.env.WINEPREFIX;
const scratch = process.env.TRACKWELL_WINDOWS_SCRATCH;

// Wine's trace of its dialog channel (WINEDEBUG=trace+dialog, set by
// scripts/test-windows): every message box leaves these lines on standard
// error. A box that appears where none should is a failure; the one test
// that expects a box answers it with dialog_answer.exe, as a user would.
const DIALOG = /trace:dialog:/;

const PORT_TAKEN = 'Port 18765 is used by another program. Close it and start Trackwell again.';
const NOT_SIGNED_IN = 'This window is not signed in to Trackwell. Start Trackwell again to open your workspace.';
const LAUNCH_ADDRESS = /^http:\/\/127\.0\.0\.1:18765\/launch\/[0-9a-f]{64}$/;
const SESSION_SET = /^(trackwell_session=[0-9a-f]{64}); HttpOnly; SameSite=Strict; Path=\/$/;

// Opens a launch address as the Edge window does: always 303 to the page,
// with the session cookie only while the code is fresh. The cookie pair to
// send back, or null.
async function openLaunchAddress(address) {
  assert.match(address, LAUNCH_ADDRESS);
  const reply = await request('GET', new URL(address).pathname);
  assert.equal(reply.status, 303, reply.body.toString());
  assert.equal(reply.headers.location, '/');
  const cookies = reply.headers['set-cookie'] ?? [];
  assert.ok(cookies.length <= 1, `one cookie at most: ${cookies}`);
  if (cookies.length === 0) return null;
  const [, pair] = cookies[0].match(SESSION_SET) ?? [];
  assert.ok(pair, `the session cookie: ${cookies[0]}`);
  return pair;
}

// A launch address of the program serving now, had as a second start has
// one: the launch secret proves who asks, and the answer must prove that the
// program knows the same secret.
async function launchAddressFromRunning(secretFile) {
  const secret = fs.readFileSync(secretFile, 'utf8');
  const challenge = crypto.randomBytes(32).toString('hex');
  const reply = await request('POST', '/instance', {
    headers: { 'X-Trackwell-Challenge': challenge, 'X-Trackwell-Proof': instanceProof(secret, 'second start', challenge) },
  });
  assert.equal(reply.status, 200, reply.body.toString());
  const { code, proof } = json(reply);
  assert.equal(proof, instanceProof(secret, 'running instance', challenge), 'the program proves it knows the secret');
  return `${APP_URL}launch/${code}`;
}

// The banner on standard output says the port is bound (and the launch
// secret written).
async function served(run) {
  await within(START_LIMIT_MS, (async () => {
    while (!run.stdout.includes('Trackwell secure desktop is running at http://127.0.0.1:18765')) {
      if (run.child.exitCode !== null) throw new Error(`ended before serving:\n${run.stderr}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })(), 'the start banner');
}

async function quit(run, session, csrf) {
  const reply = await withSession(session, 'POST', '/api/quit', {
    headers: { 'X-Trackwell-CSRF': csrf, 'Content-Type': 'application/json' },
    body: '',
  });
  assert.equal(reply.status, 200, reply.body.toString());
  const ended = await within(END_LIMIT_MS, run.exit, 'the end after quit');
  assert.deepEqual(ended, { code: 0, signal: null }, run.stderr);
}

// Each start of the stand-in browser: which copy ran, and its arguments.
function launches(logPath) {
  if (!fs.existsSync(logPath)) return [];
  return fs.readFileSync(logPath, 'utf8').split('\n').filter(Boolean).map((line) => {
    const [program, ...args] = line.split('\t');
    return { program, args };
  });
}

async function waitForLaunches(logPath, count) {
  await until(END_LIMIT_MS, `${count} browser launch(es)`, () => launches(logPath).length >= count, 50);
  return launches(logPath);
}

// Wine keeps no access list of a file's own: the owner-only list the
// program creates its files with becomes Unix mode bits (for the owner and,
// as Wine maps its user, the group), so other accounts get no bits at all.
// A file made without the list has the umask's bits for everyone.
function assertOwnerOnly(file) {
  const mode = fs.statSync(file).mode & 0o777;
  assert.equal(mode & 0o007, 0, `${file}: mode ${mode.toString(8)}`);
}

// A value of the version information: the UTF-16 text after its key and
// the padding that follows the key.
function versionValue(bytes, key) {
  const at = bytes.indexOf(Buffer.from(`${key}\0`, 'utf16le'));
  if (at < 0) return null;
  let i = at + (key.length + 1) * 2;
  while (i + 1 < bytes.length && bytes.readUInt16LE(i) === 0) i += 2;
  let end = i;
  while (end + 1 < bytes.length && bytes.readUInt16LE(end) !== 0) end += 2;
  return bytes.toString('utf16le', i, end);
}

test('Trackwell.exe is a windowed program that names its product, version and needs', () => {
  assert.ok(exe && fs.existsSync(exe), `TRACKWELL_WINDOWS_EXE must name Trackwell.exe (${exe})`);
  const bytes = fs.readFileSync(exe);
  const pe = bytes.readUInt32LE(0x3c);
  assert.equal(bytes.toString('latin1', pe, pe + 4), 'PE\0\0');
  // The optional header follows the 4-byte signature and the 20-byte file
  // header; its subsystem field is at offset 68. 2: no console opens.
  assert.equal(bytes.readUInt16LE(pe + 24 + 68), 2);

  const version = process.env.TRACKWELL_EXPECTED_VERSION;
  assert.match(version ?? '', /^\d+\.\d+\.\d+$/);
  assert.equal(versionValue(bytes, 'ProductName'), 'Trackwell');
  assert.equal(versionValue(bytes, 'ProductVersion'), version);
  assert.equal(versionValue(bytes, 'FileVersion'), version);
  assert.equal(versionValue(bytes, 'OriginalFilename'), 'Trackwell.exe');

  const text = bytes.toString('latin1');
  for (const setting of [
    '<activeCodePage xmlns="http://schemas.microsoft.com/SMI/2019/WindowsSettings">UTF-8</activeCodePage>',
    '<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>',
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
    '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>',
  ]) {
    assert.ok(text.includes(setting), `the manifest holds ${setting}`);
  }
});

test('Trackwell.exe serves the page, lets in only its own windows, keeps its state sealed and runs once', async (t) => {
  for (const [name, value] of Object.entries({ exe, echo, dialogAnswer, expectedPagePath, prefix, scratch })) {
    assert.ok(value && fs.existsSync(value), `${name} must name an existing file or folder (${value})`);
  }
  const local = localAppData(prefix);
  const stateFile = path.join(local, 'Trackwell', 'secure-state.bin');
  const secretFile = path.join(local, 'Trackwell', 'launch-secret');
  assert.equal(fs.existsSync(stateFile), false, 'a fresh prefix has no state file');
  assert.equal(fs.existsSync(secretFile), false, 'a fresh prefix has no launch secret');

  // A stand-in for Microsoft Edge under the per-user root, so the browser
  // launch is seen (and no real browser is ever opened).
  const edge = path.join(local, 'Microsoft', 'Edge', 'Application', 'msedge.exe');
  fs.mkdirSync(path.dirname(edge), { recursive: true });
  fs.copyFileSync(echo, edge);
  const edgeWindowsPath = `C:\\users\\${path.basename(path.dirname(path.dirname(local)))}\\AppData\\Local\\Microsoft\\Edge\\Application\\msedge.exe`;
  const launchLog = path.join(scratch, 'launches.log');
  // Every program started here is killed when the test ends, so nothing
  // (an unexpected dialog included) can outlive or block the run.
  const programs = new Programs({ TRACKWELL_ECHO_LOG: windowsPath(launchLog) });
  t.after(() => programs.endAll());
  const start = (program = exe, args = []) => programs.start(program, args);

  const first = start();
  await served(first);
  const refused = await request('GET', '/api/status');
  t.diagnostic(`cold start under Wine to the first /api/status answer: ${Math.round(performance.now() - first.startedAt)} ms`);
  assert.equal(refused.status, 401, refused.body.toString());
  assert.deepEqual(json(refused), { error: NOT_SIGNED_IN });

  // The window Edge was opened with is the only way in for the first start.
  const [firstLaunch] = await waitForLaunches(launchLog, 1);
  assert.equal(firstLaunch.program, edgeWindowsPath);
  assert.equal(firstLaunch.args.length, 2, firstLaunch.args.join(' '));
  assert.equal(firstLaunch.args[1], '--no-first-run');
  assert.ok(firstLaunch.args[0].startsWith('--app='), firstLaunch.args[0]);
  const firstAddress = firstLaunch.args[0].slice('--app='.length);
  const session = await openLaunchAddress(firstAddress);
  assert.ok(session, 'the first start\'s window is let in');
  const status = await apiStatus(session);
  assert.match(status.csrf, /^[0-9a-f]{64}$/);

  await t.test('the browser was opened once, in Edge app mode, at a launch address that admits once', async () => {
    assert.match(firstAddress, LAUNCH_ADDRESS);
    assert.equal(await openLaunchAddress(firstAddress), null, 'the same code again sets no session');
    assert.equal(launches(launchLog).length, 1);
  });

  await t.test('the launch secret is 64 hexadecimal characters in a file of the owner\'s only', () => {
    assert.match(fs.readFileSync(secretFile, 'latin1'), /^[0-9a-f]{64}$/);
    assertOwnerOnly(secretFile);
  });

  await t.test('without this run\'s session every API route is refused and nothing happens', async () => {
    const wrong = `trackwell_session=${'0'.repeat(64)}`;
    for (const cookie of [undefined, wrong, `other=${session.split('=')[1]}`]) {
      for (const [method, target] of [['GET', '/api/status'], ['GET', '/api/state'], ['POST', '/api/quit']]) {
        const headers = { 'X-Trackwell-CSRF': status.csrf, 'Content-Type': 'application/json' };
        if (cookie) headers.Cookie = cookie;
        const reply = await request(method, target, { headers, body: method === 'POST' ? '' : undefined });
        assert.equal(reply.status, 401, `${method} ${target} with ${cookie}: ${reply.body}`);
        assert.deepEqual(json(reply), { error: NOT_SIGNED_IN });
      }
    }
    assert.equal(first.child.exitCode, null, 'the refused quit left the program running');
    assert.deepEqual(await apiStatus(session), status);
  });

  await t.test('the page is byte for byte the one the Linux build serves', async () => {
    const expected = fs.readFileSync(expectedPagePath);
    for (const target of ['/', '/index.html']) {
      const page = await request('GET', target);
      assert.equal(page.status, 200);
      assert.match(page.headers['content-type'], /^text\/html/);
      assert.ok(page.body.equals(expected), `${target}: ${page.body.length} bytes, expected ${expected.length}`);
    }
  });

  const saved = { artist: 'Jo – ünï', songs: [{ id: 's1', title: 'Night Drive' }], playlists: [], entries: [] };
  await t.test('a state saved through the API is sealed in the state file', async () => {
    const before = json(await withSession(session, 'GET', '/api/state'));
    assert.equal(before.rev, 0);
    assert.equal(before.state, null);
    const reply = await withSession(session, 'POST', '/api/state', {
      headers: { 'X-Trackwell-CSRF': status.csrf, 'Content-Type': 'application/json' },
      body: JSON.stringify({ state: saved, rev: 0 }),
    });
    assert.equal(reply.status, 200, reply.body.toString());
    assert.deepEqual(json(reply), { rev: 1 });
    const sealed = fs.readFileSync(stateFile);
    assert.equal(sealed.includes('Night Drive'), false, 'the file is not plain text');
    assertOwnerOnly(stateFile);
    assert.equal(fs.existsSync(`${stateFile}.tmp`), false);
  });

  await t.test('a second start ends at once with status 0, quietly, and opens a window that is let in', async () => {
    const second = start();
    const ended = await within(END_LIMIT_MS, second.exit, 'the second start');
    assert.deepEqual(ended, { code: 0, signal: null }, second.stderr);
    assert.equal(second.stderr, '', 'nothing on standard error, no dialog');
    assert.equal(second.stdout, '', 'no banner: it never served');
    const { program, args } = (await waitForLaunches(launchLog, 2))[1];
    assert.equal(program, edgeWindowsPath);
    assert.equal(args.length, 2, args.join(' '));
    assert.equal(args[1], '--no-first-run');
    assert.ok(args[0].startsWith('--app='), args[0]);
    const address = args[0].slice('--app='.length);
    assert.notEqual(address, firstAddress, 'a code of its own');
    const admitted = await openLaunchAddress(address);
    assert.ok(admitted, 'the second window is let in');
    // The first instance serves on, untouched, to both windows.
    assert.deepEqual(await apiStatus(admitted), status);
    assert.deepEqual(await apiStatus(session), status);
  });

  await t.test('quit ends the process with status 0', async () => {
    await quit(first, session, status.csrf);
  });

  await t.test('a restart reads the saved state back through DPAPI and admits only its own windows', async () => {
    const firstSecret = fs.readFileSync(secretFile, 'latin1');
    const again = start();
    await served(again);
    const secret = fs.readFileSync(secretFile, 'latin1');
    assert.match(secret, /^[0-9a-f]{64}$/);
    assert.notEqual(secret, firstSecret, 'a new secret at every start');
    assert.equal((await withSession(session, 'GET', '/api/status')).status, 401, 'the last run\'s session is refused');
    const restartSession = await openLaunchAddress(await launchAddressFromRunning(secretFile));
    assert.ok(restartSession, 'the address a second start would get lets a window in');
    const restarted = await apiStatus(restartSession);
    assert.notEqual(restarted.csrf, status.csrf, 'a new token at every start');
    const state = json(await withSession(restartSession, 'GET', '/api/state'));
    assert.equal(state.rev, 1);
    assert.deepEqual(state.state, saved);
    // Its Edge window opens before it quits, so the port test below counts
    // no launch of this run.
    await waitForLaunches(launchLog, 3);
    await quit(again, restartSession, restarted.csrf);
    assert.doesNotMatch(first.stderr + again.stderr, DIALOG, 'no dialog');
  });

  await t.test('a port held by another program is named in a dialog and no browser opens', async (t) => {
    const secret = fs.readFileSync(secretFile, 'latin1');
    const holders = [
      { name: 'a plain web server', answer: (res) => res.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found') },
      {
        name: 'a server that answers the instance check without the secret',
        answer: (res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({
          code: 'a'.repeat(64),
          proof: instanceProof('0'.repeat(64), 'running instance', 'b'.repeat(64)),
        })),
      },
    ];
    for (const { name, answer } of holders) {
      await t.test(name, async () => {
        const asked = [];
        const holder = http.createServer((req, res) => {
          asked.push({ method: req.method, url: req.url, headers: req.headers });
          req.resume();
          answer(res);
        });
        holder.listen(18765, '127.0.0.1');
        await once(holder, 'listening');
        try {
          const launchesBefore = launches(launchLog).length;
          const blocked = start();
          const answerer = start(dialogAnswer, [String(END_LIMIT_MS / 1000)]);
          const answered = await within(END_LIMIT_MS + 5_000, answerer.exit, 'the dialog');
          assert.deepEqual(answered, { code: 0, signal: null }, `${answerer.stdout}\n${blocked.stderr}`);
          assert.equal(answerer.stdout, `caption: Trackwell could not start\ntext: ${PORT_TAKEN}\n`);
          const ended = await within(END_LIMIT_MS, blocked.exit, 'the end after the dialog');
          assert.deepEqual(ended, { code: 0, signal: null }, blocked.stderr);
          assert.match(blocked.stderr, DIALOG, 'the dialog');
          assert.equal(blocked.stdout, '', 'it never served');
          assert.equal(launches(launchLog).length, launchesBefore, 'no browser opened');
          // It asked the holder as a second start asks, proving itself with
          // the secret the last run left, and was not taken in by the answer.
          assert.ok(asked.length > 0, 'the holder was asked');
          for (const { method, url, headers } of asked) {
            assert.equal(`${method} ${url}`, 'POST /instance');
            const challenge = headers['x-trackwell-challenge'];
            assert.match(challenge, /^[0-9a-f]{64}$/);
            assert.equal(headers['x-trackwell-proof'], instanceProof(secret, 'second start', challenge));
          }
        } finally {
          holder.closeAllConnections();
          holder.close();
          await once(holder, 'close');
        }
      });
    }
  });

  await t.test('an unreadable state file is moved aside untouched and the start recovers, without a dialog', async () => {
    const damaged = fs.readFileSync(stateFile);
    damaged[damaged.length - 1] ^= 0x01;
    fs.writeFileSync(stateFile, damaged);
    const recovering = start();
    await served(recovering);
    const recoverySession = await openLaunchAddress(await launchAddressFromRunning(secretFile));
    assert.ok(recoverySession);
    const { recovery } = json(await withSession(recoverySession, 'GET', '/api/backups'));
    // The cause is Windows' own text for the refused blob.
    assert.match(recovery.reason, /^encrypted saved data cannot be read: \S/);
    assert.match(recovery.moved_to, /\\Trackwell\\secure-state\.unreadable-[^\\]+\.bin$/);
    const moved = path.join(path.dirname(stateFile), recovery.moved_to.split('\\').pop());
    assert.ok(fs.readFileSync(moved).equals(damaged), 'the file is moved with its bytes as they were');
    assert.equal(fs.existsSync(stateFile), false);
    assert.deepEqual(json(await withSession(recoverySession, 'GET', '/api/state')), { rev: 0, state: null });
    assert.match(recovering.stderr, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Saved data could not be opened and was moved to .*: encrypted saved data cannot be read: \S.*$/m);
    await quit(recovering, recoverySession, (await apiStatus(recoverySession)).csrf);
    assert.doesNotMatch(recovering.stderr, DIALOG, 'no dialog');
  });
});
