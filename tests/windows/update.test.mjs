// The finish-update mode of the real Trackwell.exe under Wine, where a
// running program's file can be renamed: the staged updater must wait until
// the old program has ended (its file held, its port taken) and only then
// put itself in place and start; afterwards the new program is the one
// that answers, the old file is kept as ".previous" and the staged updater
// stays. Run by scripts/test-windows (its own prefix and network namespace).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  END_LIMIT_MS, Programs, START_LIMIT_MS, apiStatus, driveCPath, installEdgeStandIn, json, localAppData,
  quitRunning, request, sessionOfRunning, sha256, until, withSession, within,
} from './support.mjs';

const exe = process.env.TRACKWELL_WINDOWS_EXE;
const holderExe = process.env.TRACKWELL_PORT_HOLDER;
const prefix = process.env.WINEPREFIX;
const scratch = process.env.TRACKWELL_WINDOWS_SCRATCH;

// The release: the build with bytes appended, another file that is the same
// program.
const release = Buffer.concat([fs.readFileSync(exe), Buffer.from('\nrelease of the Windows update test\n')]);
const releaseDigest = sha256(release);

function freshAppFolder(name) {
  const folder = path.join(prefix, 'drive_c', name);
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  return folder;
}

const names = (folder) => fs.readdirSync(folder).sort();

function expectReplaced(folder, oldBytes) {
  assert.deepEqual(names(folder), ['Trackwell.exe', 'Trackwell.exe.previous', 'Trackwell.update.exe']);
  assert.ok(fs.readFileSync(path.join(folder, 'Trackwell.exe')).equals(release), 'the release is the program');
  assert.ok(fs.readFileSync(path.join(folder, 'Trackwell.exe.previous')).equals(oldBytes), 'the old program is .previous');
  assert.ok(fs.readFileSync(path.join(folder, 'Trackwell.update.exe')).equals(release), 'the staged updater stays');
}

const local = localAppData(prefix);
const secretFile = path.join(local, 'Trackwell', 'launch-secret');

// Each case starts with no data folder: another suite in the same prefix
// may have left a state file that cannot be read on purpose.
const freshDataFolder = () => fs.rmSync(path.join(local, 'Trackwell'), { recursive: true, force: true });

async function updaterSucceeded(updater) {
  const ended = await within(START_LIMIT_MS, updater.exit, 'the end of the updater');
  assert.deepEqual(ended, { code: 0, signal: null }, updater.stderr);
  assert.doesNotMatch(updater.stderr, /Update error|trace:dialog:/, 'no error, no dialog');
}

test('an old program that holds the port for seconds is waited for; then the new one listens', async (t) => {
  for (const [name, value] of Object.entries({ exe, holderExe, prefix, scratch })) {
    assert.ok(value && fs.existsSync(value), `${name} must name an existing file or folder (${value})`);
  }
  const programs = new Programs(installEdgeStandIn(prefix, path.join(scratch, 'update-race-launches.log')));
  t.after(() => programs.endAll());
  freshDataFolder();
  const folder = freshAppFolder('Race');
  const target = path.join(folder, 'Trackwell.exe');
  fs.copyFileSync(holderExe, target);
  const holderBytes = fs.readFileSync(target);
  fs.writeFileSync(path.join(folder, 'Trackwell.update.exe'), release);

  const holder = programs.start(driveCPath(prefix, target), ['8000']);
  await until(START_LIMIT_MS, 'the old program holds the port', () => holder.stdout.includes('holding'));
  const updater = programs.start(driveCPath(prefix, path.join(folder, 'Trackwell.update.exe')),
    ['--finish-update', driveCPath(prefix, target), releaseDigest]);

  // Renaming the running file would succeed at once; nothing may be moved
  // or started while the old program runs.
  let checks = 0;
  while (holder.child.exitCode === null) {
    assert.ok(fs.readFileSync(target).equals(holderBytes), 'the old program stays in place while it runs');
    assert.equal(fs.existsSync(`${target}.previous`), false);
    assert.equal(updater.child.exitCode, null, `the updater waits:\n${updater.stderr}`);
    checks += 1;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.ok(checks > 5, `the old program ran on while the updater waited (${checks} checks)`);
  const ended = performance.now();

  const session = await until(START_LIMIT_MS, 'the new program answers', () => sessionOfRunning(secretFile), 250);
  t.diagnostic(`old program ended to new program answering under Wine: ${Math.round(performance.now() - ended)} ms`);
  await updaterSucceeded(updater);
  expectReplaced(folder, holderBytes);
  await apiStatus(session);
  await quitRunning(session);
});

test('a running Trackwell hands off: the updater confirms, waits for its end, and the new one keeps the workspace', async (t) => {
  const programs = new Programs(installEdgeStandIn(prefix, path.join(scratch, 'update-launches.log')));
  t.after(() => programs.endAll());
  freshDataFolder();
  const folder = freshAppFolder('Handoff');
  const target = path.join(folder, 'Trackwell.exe');
  fs.copyFileSync(exe, target);
  const oldBytes = fs.readFileSync(target);
  fs.writeFileSync(path.join(folder, 'Trackwell.update.exe'), release);

  const old = programs.start(driveCPath(prefix, target));
  const oldSession = await until(START_LIMIT_MS, 'the old program answers', () => sessionOfRunning(secretFile), 250);
  const { csrf } = await apiStatus(oldSession);
  const workspace = { artist: 'Mara Quill', songs: [{ id: 's1', title: 'Low Tide' }], playlists: [], entries: [] };
  const { rev } = json(await withSession(oldSession, 'GET', '/api/state'));
  const saved = await withSession(oldSession, 'POST', '/api/state', {
    headers: { 'X-Trackwell-CSRF': csrf, 'Content-Type': 'application/json' },
    body: JSON.stringify({ state: workspace, rev }),
  });
  assert.equal(saved.status, 200, saved.body.toString());

  // As the old program hands off: it offers, starts the updater with the
  // three arguments, and ends only once the updater confirmed.
  fs.writeFileSync(`${target}.handoff`, 'waiting for the updater\n');
  const handOff = performance.now();
  const updater = programs.start(driveCPath(prefix, path.join(folder, 'Trackwell.update.exe')),
    ['--finish-update', driveCPath(prefix, target), releaseDigest]);
  await until(START_LIMIT_MS, 'the confirmation', () => fs.existsSync(`${target}.handoff.confirmed`));
  t.diagnostic(`hand-off to the updater's confirmation under Wine: ${Math.round(performance.now() - handOff)} ms`);
  assert.equal(fs.existsSync(`${target}.handoff`), false, 'the offer was taken');
  fs.rmSync(`${target}.handoff.confirmed`);
  // The old program may take its time to end: nothing is moved meanwhile.
  for (let check = 0; check < 10; check += 1) {
    assert.ok(fs.readFileSync(target).equals(oldBytes), 'nothing replaced while the old program runs');
    assert.equal(fs.existsSync(`${target}.previous`), false);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.equal(old.child.exitCode, null, 'the old program still runs');

  await quitRunning(oldSession, { portFreed: false });
  assert.deepEqual(await within(END_LIMIT_MS, old.exit, 'the old program\'s end'), { code: 0, signal: null });
  const oldEnded = performance.now();
  const session = await until(START_LIMIT_MS, 'the new program answers', () => sessionOfRunning(secretFile), 250);
  t.diagnostic(`old Trackwell's end to the new one answering under Wine: ${Math.round(performance.now() - oldEnded)} ms`);
  await updaterSucceeded(updater);
  expectReplaced(folder, oldBytes);

  assert.equal((await withSession(oldSession, 'GET', '/api/status')).status, 401, 'a new run, a new session');
  const state = json(await withSession(session, 'GET', '/api/state'));
  assert.deepEqual(state.state, workspace);
  assert.equal((await apiStatus(session)).update_failure, '');
  assert.equal((await request('GET', '/')).status, 200);
  await quitRunning(session);
});
