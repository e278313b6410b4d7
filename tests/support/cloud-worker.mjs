// The online service of cloud/ run in workerd through Miniflare, for the
// Worker's own tests, the end-to-end tests and the benchmark. The Worker is
// bundled the way `wrangler deploy` bundles it, its settings come from
// cloud/wrangler.toml, its database starts empty with the migrations
// applied, and every outbound fetch (Spotify) goes to a handler the test
// gives. Nothing reaches the internet.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const cloudDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'cloud');
const cloudRequire = createRequire(path.join(cloudDir, 'package.json'));
const wranglerBin = path.join(cloudDir, 'node_modules', 'wrangler', 'bin', 'wrangler.js');
export const wranglerConfig = path.join(cloudDir, 'wrangler.toml');
const BUILD_TIMEOUT_MS = 120_000;

export const SERVICE_HOST = 'inbox.trackwell-test.workers.dev';
export const SERVICE_ORIGIN = `https://${SERVICE_HOST}`;
export const RELAY_DOMAIN = 'relay.trackwell.test';

async function load(name) {
  let file;
  try {
    file = cloudRequire.resolve(name);
  } catch {
    throw new Error(`${name} is not installed in cloud/: run bash scripts/setup-deps (npm ci --prefix cloud)`);
  }
  return import(pathToFileURL(file).href);
}

// Wrangler with nothing sent home: no metrics, no error reports, no update
// check (it comes with the banner), no fetch of the Request.cf sample that
// `wrangler dev` otherwise downloads; its logs, config and cache in a
// temporary folder.
export function wranglerEnvironment(stateDir) {
  fs.mkdirSync(stateDir, { recursive: true });
  return {
    ...process.env,
    WRANGLER_SEND_METRICS: 'false',
    WRANGLER_SEND_ERROR_REPORTS: 'false',
    WRANGLER_HIDE_BANNER: 'true',
    CLOUDFLARE_CF_FETCH_ENABLED: 'false',
    WRANGLER_CACHE_DIR: path.join(stateDir, 'cache'),
    WRANGLER_LOG_PATH: path.join(stateDir, 'logs'),
    XDG_CONFIG_HOME: path.join(stateDir, 'config'),
    NO_COLOR: '1',
  };
}

export async function wrangler(args, { stateDir }) {
  return run(process.execPath, [wranglerBin, ...args], { cwd: cloudDir, env: wranglerEnvironment(stateDir), timeout: BUILD_TIMEOUT_MS });
}

let bundled = null;

// The Worker as `wrangler deploy` would upload it, built once per process.
export function bundleWorker() {
  bundled ??= (async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-worker-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    await wrangler(['deploy', '--dry-run', '--outdir', path.join(dir, 'out'), '--config', wranglerConfig], { stateDir: path.join(dir, 'state') });
    return path.join(dir, 'out', 'index.js');
  })();
  return bundled;
}

let configRead = null;

async function readConfig() {
  configRead ??= (async () => {
    const { unstable_readConfig } = await load('wrangler');
    return unstable_readConfig({ config: wranglerConfig }, { hideWarnings: true });
  })();
  return configRead;
}

async function applyMigrations(db) {
  const { unstable_splitSqlQuery } = await load('wrangler');
  const dir = path.join(cloudDir, 'migrations');
  for (const file of fs.readdirSync(dir).filter((name) => name.endsWith('.sql')).sort()) {
    const statements = unstable_splitSqlQuery(fs.readFileSync(path.join(dir, file), 'utf8'));
    await db.batch(statements.map((sql) => db.prepare(sql)));
  }
}

/**
 * Starts the Worker. Options:
 *   vars      settings over those of wrangler.toml (RELAY_DOMAIN defaults to
 *             the tests' relay domain); secrets go here too
 *   outbound  (Request) => Response for every fetch the Worker makes
 *   https     { keyFile, certFile } to serve HTTPS on 127.0.0.1
 *   persist   a folder that holds the database (as `wrangler --persist-to`
 *             has it) instead of memory; migrations are then not applied here
 * Returns { mf, url, db, fetch(path, init), mail(from, to, raw), scheduled(time), dispose() }.
 */
export async function startWorker({ vars = {}, outbound = null, https = null, persist = null } = {}) {
  const { Miniflare } = await load('miniflare');
  const [scriptPath, config] = await Promise.all([bundleWorker(), readConfig()]);
  const database = config.d1_databases[0];
  const ratelimits = {};
  for (const limiter of config.ratelimits ?? []) ratelimits[limiter.name] = { simple: limiter.simple };
  const mf = new Miniflare({
    modules: true,
    scriptPath,
    modulesRoot: path.dirname(scriptPath),
    compatibilityDate: config.compatibility_date,
    compatibilityFlags: config.compatibility_flags,
    bindings: { ...config.vars, RELAY_DOMAIN, ...vars },
    d1Databases: { [database.binding]: database.database_id },
    d1Persist: persist ? path.join(persist, 'v3', 'd1') : false,
    cachePersist: false,
    // Miniflare would otherwise download a sample Request.cf object.
    cf: false,
    ratelimits,
    unsafeTriggerHandlers: true,
    outboundService: outbound ?? (() => new Response('no network in tests', { status: 599 })),
    host: '127.0.0.1',
    port: 0,
    ...(https ? { https: true, httpsKeyPath: https.keyFile, httpsCertPath: https.certFile } : {}),
  });
  const url = await mf.ready;
  const db = await mf.getD1Database(database.binding);
  if (!persist) await applyMigrations(db);
  return {
    mf,
    url,
    db,
    // A request as the program sends it, to the service's own https origin.
    fetch(target, init = {}) {
      return mf.dispatchFetch(new URL(target, SERVICE_ORIGIN), init);
    },
    // Hands a raw message to the email handler as Email Routing would:
    // { status, text } (400 with the reason when the Worker rejected it).
    async mail(from, to, raw) {
      const target = new URL('/cdn-cgi/handler/email', 'http://localhost');
      target.searchParams.set('from', from);
      target.searchParams.set('to', to);
      const response = await mf.dispatchFetch(target, { method: 'POST', body: raw });
      return { status: response.status, text: await response.text() };
    },
    async scheduled(time = Date.now()) {
      const response = await mf.dispatchFetch(`http://localhost/cdn-cgi/handler/scheduled?time=${time}&cron=${encodeURIComponent('23 4 * * *')}`);
      return { status: response.status, text: await response.text() };
    },
    dispose: () => mf.dispose(),
  };
}

/** Stores an invitation code as the invite command does (its SHA-256 only). */
export async function addInvitation(db, code, { uses = 1, expiresAt = Date.now() + 86_400_000 } = {}) {
  const { createHash } = await import('node:crypto');
  await db.prepare('INSERT INTO invitations (code_hash, uses_left, expires_at, created_at) VALUES (?1, ?2, ?3, ?4)')
    .bind(createHash('sha256').update(code).digest('hex'), uses, expiresAt, Date.now()).run();
}

let invitations = 0;

/** A new account on the worker: { token, email, auth } (auth: the bearer header). */
export async function newAccount(worker) {
  const code = `test-invite-${process.pid}-${++invitations}`;
  await addInvitation(worker.db, code);
  const response = await worker.fetch('/v1/register', { method: 'POST', body: JSON.stringify({ invite_code: code }), headers: { 'CF-Connecting-IP': `198.51.100.${invitations % 250}` } });
  if (response.status !== 200) throw new Error(`register answered ${response.status}: ${await response.text()}`);
  const account = await response.json();
  return { ...account, auth: { Authorization: `Bearer ${account.token}` } };
}

let mails = 0;

/**
 * A raw message: headers (an object; Date, MIME-Version and a Message-ID,
 * which wrangler's local mail endpoint requires, filled in when absent) and a body.
 */
export function rawMail(headers, body) {
  const all = { Date: 'Mon, 04 Jan 2027 10:00:00 +0000', 'MIME-Version': '1.0', 'Message-ID': `<test-${process.pid}-${++mails}@mail.example>`, ...headers };
  return `${Object.entries(all).map(([name, value]) => `${name}: ${value}`).join('\r\n')}\r\n\r\n${body.replace(/\r?\n/g, '\r\n')}`;
}
