// Trackwell-Setup.exe and its uninstaller under Wine, in a fresh prefix of
// its own whose user name needs more than any one code page ("Дарья
// Núñez"): a silent install for the current user without administrator
// rights, its files, Start menu shortcut and Add/Remove Programs entry; the
// program it starts serves from there, keeps its data in that user's
// folder and updates itself in place through the wide command line; an
// install over a running one is refused, over a stopped one keeps the
// workspace; the uninstall keeps the workspace unless asked to delete it.
// The release files carry signatures that verify against the test
// certificate scripts/test-windows made for this run.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import {
  END_LIMIT_MS, Programs, START_LIMIT_MS, apiStatus, driveCPath, installEdgeStandIn, json, quitRunning,
  request, sessionOfRunning, sha256, until, wine, withSession, within,
} from './support.mjs';

const releaseFolder = process.env.TRACKWELL_WINDOWS_RELEASE;
const signingCa = process.env.TRACKWELL_SIGNING_CA;
const version = process.env.TRACKWELL_EXPECTED_VERSION;
const scratch = process.env.TRACKWELL_WINDOWS_SCRATCH;
const wineserver = process.env.WINESERVER ?? '/usr/lib/wine/wineserver';

const USER = 'Дарья Núñez';
const UNINSTALL_KEY = 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Trackwell';
const setupExe = () => path.join(releaseFolder, 'Trackwell-Setup.exe');
const releaseExe = () => path.join(releaseFolder, 'Trackwell.exe');

function verifySignature(file) {
  const run = spawnSync('osslsigncode', ['verify', '-CAfile', signingCa, '-in', file], { encoding: 'utf8' });
  assert.equal(run.status, 0, `${file}:\n${run.stdout}\n${run.stderr}`);
  assert.match(run.stdout, /Signature verification: ok/, run.stdout);
}

test('the release files are signed with the build\'s certificate', () => {
  assert.ok(signingCa && fs.existsSync(signingCa), `TRACKWELL_SIGNING_CA must name the test CA (${signingCa})`);
  for (const file of [releaseExe(), setupExe()]) verifySignature(file);
  // The portable zip holds the same signed program and its read-me.
  const zip = fs.readdirSync(releaseFolder).filter((name) => name.endsWith('-portable.zip'));
  assert.deepEqual(zip, [`Trackwell-${version}-portable.zip`]);
  const listed = spawnSync('python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))',
    path.join(releaseFolder, zip[0])], { encoding: 'utf8' });
  assert.deepEqual(listed.stdout.trim().split('\n').sort(), ['README.txt', 'Trackwell.exe']);
});

test('install, run, update, reinstall and uninstall for a user named ' + USER, async (t) => {
  for (const [name, value] of Object.entries({ releaseFolder, scratch })) {
    assert.ok(value && fs.existsSync(value), `${name} must name an existing folder (${value})`);
  }
  const prefix = path.join(scratch, 'install-prefix');
  const environment = { WINEPREFIX: prefix, USER, LOGNAME: USER, WINEDEBUG: '-all,trace+dialog' };
  const quiet = { ...process.env, ...environment, WINEDEBUG: '-all' };
  spawnSync(wine, ['wineboot', '--init'], { env: quiet, stdio: 'ignore' });
  spawnSync(wine, ['reg', 'add', 'HKCU\\Software\\Wine\\Drivers', '/v', 'Graphics', '/d', 'null', '/f'], { env: quiet, stdio: 'ignore' });
  t.after(() => spawnSync(wineserver, ['-k'], { env: quiet }));

  const profile = path.join(prefix, 'drive_c', 'users', USER);
  assert.ok(fs.existsSync(profile), `Wine made the profile ${profile}`);
  const local = path.join(profile, 'AppData', 'Local');
  const installed = path.join(local, 'Programs', 'Trackwell');
  const program = path.join(installed, 'Trackwell.exe');
  const uninstaller = path.join(installed, 'Uninstall Trackwell.exe');
  const startMenu = path.join(profile, 'AppData', 'Roaming', 'Microsoft', 'Windows', 'Start Menu', 'Programs', 'Trackwell.lnk');
  const desktop = path.join(profile, 'Desktop', 'Trackwell.lnk');
  const workspace = path.join(local, 'Trackwell');
  const stateFile = path.join(workspace, 'secure-state.bin');
  const secretFile = path.join(workspace, 'launch-secret');

  const programs = new Programs({ ...environment, ...installEdgeStandIn(prefix, path.join(scratch, 'install-launches.log')) });
  t.after(() => programs.endAll());

  async function runToEnd(file, args, what) {
    const began = performance.now();
    const run = programs.start(file, args);
    const ended = await within(START_LIMIT_MS * 2, run.exit, what);
    return { ...ended, ms: Math.round(performance.now() - began), stderr: run.stderr };
  }

  function uninstallEntry() {
    spawnSync(wine, ['reg', 'export', UNINSTALL_KEY, driveCPath(prefix, path.join(prefix, 'drive_c', 'entry.reg')), '/y'], { env: quiet });
    const file = path.join(prefix, 'drive_c', 'entry.reg');
    if (!fs.existsSync(file)) return null;
    const text = fs.readFileSync(file).toString('utf16le').replace(/^\uFEFF/, '');
    fs.rmSync(file);
    const values = {};
    for (const [, name, value] of text.matchAll(/^"([^"]+)"=(.*)$/gm)) {
      values[name] = value.startsWith('dword:') ? parseInt(value.slice(6), 16)
        : JSON.parse(value.replaceAll('\\\\', '\\u005c'));
    }
    return values;
  }

  const folderBytes = (folder) => fs.readdirSync(folder).reduce((sum, name) => sum + fs.statSync(path.join(folder, name)).size, 0);

  await t.test('a silent install puts the program, its shortcut and its uninstall entry in the user\'s own folders', async () => {
    const install = await runToEnd(setupExe(), ['/S', '/DESKTOP'], 'the silent install');
    assert.equal(install.code, 0, install.stderr);
    assert.doesNotMatch(install.stderr, /trace:dialog:/, 'no dialog');
    t.diagnostic(`installer ${fs.statSync(setupExe()).size} bytes; silent install under Wine ${install.ms} ms`);
    assert.deepEqual(fs.readdirSync(installed).sort(), ['Trackwell.exe', 'Uninstall Trackwell.exe']);
    assert.ok(fs.readFileSync(program).equals(fs.readFileSync(releaseExe())), 'the release\'s program');
    verifySignature(uninstaller);
    t.diagnostic(`installed size ${folderBytes(installed)} bytes`);

    const windowsProgram = driveCPath(prefix, program);
    for (const shortcut of [startMenu, desktop]) {
      assert.ok(fs.existsSync(shortcut), shortcut);
      const bytes = fs.readFileSync(shortcut);
      assert.ok(bytes.includes(Buffer.from(windowsProgram, 'utf16le')), `${shortcut} names ${windowsProgram}`);
    }

    const entry = uninstallEntry();
    assert.ok(entry, 'the uninstall entry');
    assert.equal(entry.DisplayName, 'Trackwell');
    assert.equal(entry.DisplayVersion, version);
    assert.equal(entry.Publisher, 'Trackwell');
    assert.equal(entry.DisplayIcon, `${windowsProgram},0`);
    assert.equal(entry.InstallLocation, driveCPath(prefix, installed));
    assert.equal(entry.UninstallString, `"${driveCPath(prefix, uninstaller)}"`);
    assert.equal(entry.QuietUninstallString, `"${driveCPath(prefix, uninstaller)}" /S`);
    // In KiB, as the installer's size function rounds them.
    assert.ok(Math.abs(entry.EstimatedSize - folderBytes(installed) / 1024) <= 2, `${entry.EstimatedSize} KiB`);
  });

  let session;
  await t.test('the installer started Trackwell, which serves and keeps its data in the user\'s folder', async () => {
    session = await until(START_LIMIT_MS, 'the installed program answers', () => sessionOfRunning(secretFile), 250);
    const { csrf } = await apiStatus(session);
    const page = await request('GET', '/');
    assert.equal(page.status, 200);
    const saved = await withSession(session, 'POST', '/api/state', {
      headers: { 'X-Trackwell-CSRF': csrf, 'Content-Type': 'application/json' },
      body: JSON.stringify({ state: { artist: USER, songs: [], playlists: [], entries: [] }, rev: 0 }),
    });
    assert.equal(saved.status, 200, saved.body.toString());
    assert.ok(fs.existsSync(stateFile), stateFile);
  });

  await t.test('an install over a running Trackwell is refused and changes nothing', async () => {
    const before = fs.readFileSync(program);
    const refused = await runToEnd(setupExe(), ['/S', '/NORUN'], 'the refused install');
    assert.equal(refused.code, 2, refused.stderr);
    assert.ok(fs.readFileSync(program).equals(before));
    await apiStatus(session);
  });

  await t.test('the installed program updates itself in its folder under the user\'s name', async () => {
    const release = Buffer.concat([fs.readFileSync(releaseExe()), Buffer.from('\ninstalled update test\n')]);
    const staged = path.join(installed, 'Trackwell.update.exe');
    fs.writeFileSync(staged, release);
    const oldBytes = fs.readFileSync(program);
    const updater = programs.start(driveCPath(prefix, staged), ['--finish-update', driveCPath(prefix, program), sha256(release)]);
    const oldSecret = fs.readFileSync(secretFile, 'latin1');
    await quitRunning(session, { portFreed: false });
    // The new program is a new run with a secret of its own.
    session = await until(START_LIMIT_MS, 'the updated program answers', async () => {
      if (updater.child.exitCode !== null && !fs.existsSync(`${program}.previous`)) throw new Error(`the updater ended:\n${updater.stderr}`);
      return fs.readFileSync(secretFile, 'latin1') !== oldSecret && sessionOfRunning(secretFile);
    }, 250);
    const ended = await within(START_LIMIT_MS, updater.exit, 'the updater');
    assert.deepEqual(ended, { code: 0, signal: null }, updater.stderr);
    assert.doesNotMatch(updater.stderr, /Update error/);
    assert.ok(fs.readFileSync(program).equals(release));
    assert.ok(fs.readFileSync(`${program}.previous`).equals(oldBytes));
    assert.equal(json(await withSession(session, 'GET', '/api/state')).state.artist, USER);
    await quitRunning(session);
  });

  await t.test('an install over a stopped one replaces the program and keeps the workspace', async () => {
    const state = fs.readFileSync(stateFile);
    const again = await runToEnd(setupExe(), ['/S', '/NORUN'], 'the second install');
    assert.equal(again.code, 0, again.stderr);
    assert.ok(fs.readFileSync(program).equals(fs.readFileSync(releaseExe())));
    assert.ok(fs.readFileSync(stateFile).equals(state), 'the workspace is untouched');
  });

  await t.test('a silent uninstall removes the program, its shortcuts and entry, and keeps the workspace', async () => {
    const state = fs.readFileSync(stateFile);
    const began = performance.now();
    const run = await runToEnd(uninstaller, ['/S'], 'the silent uninstall');
    assert.equal(run.code, 0, run.stderr);
    // The uninstaller finishes from a copy of itself in the temporary folder.
    await until(START_LIMIT_MS, 'the uninstall', () => !fs.existsSync(installed) && uninstallEntry() === null, 250);
    t.diagnostic(`silent uninstall under Wine ${Math.round(performance.now() - began)} ms`);
    assert.equal(fs.existsSync(startMenu), false);
    assert.equal(fs.existsSync(desktop), false);
    assert.ok(fs.readFileSync(stateFile).equals(state), 'the workspace is kept');
  });

  await t.test('the uninstall with "Also delete my workspace" removes the workspace too', async () => {
    const install = await runToEnd(setupExe(), ['/S', '/NORUN'], 'the install');
    assert.equal(install.code, 0, install.stderr);
    assert.equal(fs.existsSync(desktop), false, 'no desktop shortcut unless chosen');
    const run = await runToEnd(uninstaller, ['/S', '/DELETEWORKSPACE'], 'the uninstall');
    assert.equal(run.code, 0, run.stderr);
    await until(START_LIMIT_MS, 'the uninstall', () => !fs.existsSync(installed) && !fs.existsSync(workspace), 250);
    assert.equal(uninstallEntry(), null);
  });
});
