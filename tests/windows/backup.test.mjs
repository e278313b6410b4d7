// Backups by the real Trackwell.exe under Wine, in a folder whose path goes
// beyond ASCII (as a user folder named "Дарья Núñez" does): written there,
// listed, and restored from there. Its data folder is the prefix's own
// (Wine sets LOCALAPPDATA from the profile), removed at the end so the next
// suite meets a fresh prefix. Run by scripts/test-windows.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  END_LIMIT_MS, START_LIMIT_MS, apiStatus, installEdgeStandIn, json, localAppData, Programs, quitRunning,
  sessionOfRunning, until, windowsPath, within, withSession,
} from './support.mjs';

const exe = process.env.TRACKWELL_WINDOWS_EXE;
const echo = process.env.TRACKWELL_ARGUMENT_ECHO;
const scratch = process.env.TRACKWELL_WINDOWS_SCRATCH;
const prefix = process.env.WINEPREFIX;

test('Trackwell.exe writes backups to a folder beyond ASCII and restores from it', async (t) => {
  for (const [name, value] of Object.entries({ exe, echo, scratch, prefix })) {
    assert.ok(value && fs.existsSync(value), `${name} must name an existing file or folder (${value})`);
  }
  const local = localAppData(prefix);
  const dataFolder = path.join(local, 'Trackwell');
  assert.equal(fs.existsSync(dataFolder), false, 'a fresh prefix has no data folder');
  const folder = path.join(scratch, 'Дарья Núñez', 'Trackwell Backups');
  const secretFile = path.join(dataFolder, 'launch-secret');
  const programs = new Programs(installEdgeStandIn(prefix, path.join(scratch, 'backup-launches.log')));
  t.after(() => {
    programs.endAll();
    fs.rmSync(dataFolder, { recursive: true, force: true });
  });

  const run = programs.start(exe);
  await within(START_LIMIT_MS, (async () => {
    while (!run.stdout.includes('Trackwell secure desktop is running at')) {
      if (run.child.exitCode !== null) throw new Error(`ended before serving:\n${run.stderr}`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })(), 'the start banner');
  let session = null;
  await until(START_LIMIT_MS, 'a session', async () => (session = await sessionOfRunning(secretFile)) !== null);
  const { csrf } = await apiStatus(session);
  const post = (target, body) => withSession(session, 'POST', target, {
    headers: { 'X-Trackwell-CSRF': csrf, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });

  const first = { artist: 'Дарья Núñez', songs: [{ id: 's1', title: 'Ночь' }], playlists: [], entries: [] };
  const second = { artist: 'Дарья Núñez', songs: [{ id: 's2', title: 'Later' }], playlists: [], entries: [] };
  assert.equal((await post('/api/state', { state: first, rev: 0 })).status, 200);

  const listed = json(await withSession(session, 'GET', '/api/backups'));
  assert.equal(listed.set_up, false);
  assert.match(listed.default_folder, /\\Trackwell Backups$/, 'the Documents folder the system names');

  const setUp = await post('/api/backup-settings', { passphrase: 'a passphrase under Wine', folder: windowsPath(folder) });
  assert.equal(setUp.status, 200, setUp.body.toString('utf8'));
  assert.equal(json(setUp).folder, windowsPath(folder));
  const made = await post('/api/backup-now', {});
  assert.equal(made.status, 200, made.body.toString('utf8'));
  const { name } = json(made).backup;
  assert.ok(fs.existsSync(path.join(folder, name)), `${name} in ${folder}`);
  const status = json(await withSession(session, 'GET', '/api/backups'));
  assert.equal(status.error, '');
  assert.ok(status.backups.some((b) => b.name === name && b.opens === 'yes' && b.songs === 1), JSON.stringify(status));

  assert.equal((await post('/api/state', { state: second, rev: 1 })).status, 200);
  const restored = await post('/api/backup-restore', { name });
  assert.equal(restored.status, 200, restored.body.toString('utf8'));
  const state = json(await withSession(session, 'GET', '/api/state'));
  assert.equal(state.rev, 3);
  assert.deepEqual(state.state, first);
  // The workspace replaced was backed up first, into the same folder.
  assert.ok(fs.existsSync(path.join(folder, json(restored).undo)));

  await quitRunning(session);
  await within(END_LIMIT_MS, run.exit, 'the end after quit');
});
