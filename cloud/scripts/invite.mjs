// Makes invitation codes and prints each once, one a line, and nothing
// else on standard output. The database keeps only their SHA-256.
//
//   npm --prefix cloud run invite -- [--local] [--count N] [--uses N] [--days N]
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { databaseTarget, fail, wrangler } from './wrangler-run.mjs';

const LIMITS = { count: [1, 100, 1], uses: [1, 1000, 1], days: [1, 365, 30] }; // [least, most, default]
const CODE_RANDOM_BYTES = 16;
const DAY_MS = 24 * 60 * 60 * 1000;
const USAGE = 'usage: npm --prefix cloud run invite -- [--local] [--count N] [--uses N] [--days N]';

const { target, rest } = databaseTarget(process.argv.slice(2));
const options = {};
for (const [name, [, , fallback]] of Object.entries(LIMITS)) options[name] = fallback;
for (let i = 0; i < rest.length; i += 2) {
  const name = /^--(count|uses|days)$/.exec(rest[i])?.[1];
  if (!name || i + 1 >= rest.length) fail(USAGE);
  const value = Number(rest[i + 1]);
  const [least, most] = LIMITS[name];
  if (!Number.isSafeInteger(value) || value < least || value > most) fail(`--${name} must be a whole number from ${least} to ${most}`);
  options[name] = value;
}

const now = Date.now();
const expiresAt = now + options.days * DAY_MS;
const codes = Array.from({ length: options.count }, () => `tw-inv-${randomBytes(CODE_RANDOM_BYTES).toString('hex')}`);
const rows = codes.map((code) => `('${createHash('sha256').update(code).digest('hex')}', ${options.uses}, ${expiresAt}, ${now})`);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-invite-'));
const sqlFile = path.join(dir, 'invitations.sql');
fs.writeFileSync(sqlFile, `INSERT INTO invitations (code_hash, uses_left, expires_at, created_at) VALUES ${rows.join(', ')};\n`, { mode: 0o600 });
const status = wrangler(['d1', 'execute', 'DB', ...target, '--yes', '--file', sqlFile]);
fs.rmSync(dir, { recursive: true, force: true });
if (status !== 0) fail('The invitations were not stored; no code is valid.');
process.stdout.write(codes.map((code) => `${code}\n`).join(''));
process.stderr.write(`${codes.length} invitation code(s), each good for ${options.uses} registration(s) until ${new Date(expiresAt).toISOString().slice(0, 10)}.\n`);
