// Publishes a signed release manifest (as `trackwell-release manifest`
// writes it) on GET /v1/update, after checking it the way the program will.
// With the release public key (--public-key or TRACKWELL_RELEASE_KEY,
// standard Base64) the signature is verified too.
//
//   npm --prefix cloud run publish-release -- [--local] [--public-key KEY] FILE
import { createPublicKey, verify } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { manifestProblems, signedMessage, storedManifest } from '../src/release.js';
import { databaseTarget, fail, wrangler } from './wrangler-run.mjs';

const USAGE = 'usage: npm --prefix cloud run publish-release -- [--local] [--public-key KEY] FILE';
const ED25519_SPKI_PREFIX = Buffer.from('302a300506032b6570032100', 'hex');

const { target, rest } = databaseTarget(process.argv.slice(2));
let publicKey = process.env.TRACKWELL_RELEASE_KEY ?? '';
const files = [];
for (let i = 0; i < rest.length; i++) {
  if (rest[i] === '--public-key' && i + 1 < rest.length) publicKey = rest[++i];
  else if (rest[i].startsWith('--')) fail(USAGE);
  else files.push(rest[i]);
}
if (files.length !== 1) fail(USAGE);

let manifest;
try {
  manifest = JSON.parse(fs.readFileSync(files[0], 'utf8'));
} catch (error) {
  fail(`Cannot read the manifest ${files[0]}: ${error.message}`);
}
const problems = manifestProblems(manifest);
if (problems.length > 0) fail(`Not published: the manifest is not well formed:\n  ${problems.join('\n  ')}`);

if (publicKey !== '') {
  const raw = Buffer.from(publicKey, 'base64');
  if (raw.length !== 32) fail('The release public key must be 32 bytes in standard Base64');
  const key = createPublicKey({ key: Buffer.concat([ED25519_SPKI_PREFIX, raw]), format: 'der', type: 'spki' });
  const signature = Buffer.from(manifest.signature.replace(/[\r\n]/g, ''), 'base64');
  if (!verify(null, Buffer.from(signedMessage(manifest)), key, signature)) fail('Not published: the signature does not match the release public key');
} else {
  process.stderr.write('No release public key given: the signature was checked for its form only.\n');
}

const json = JSON.stringify(storedManifest(manifest)).replaceAll("'", "''");
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-release-'));
const sqlFile = path.join(dir, 'release.sql');
fs.writeFileSync(sqlFile, `INSERT OR REPLACE INTO releases (id, manifest, published_at) VALUES (1, '${json}', ${Date.now()});\n`);
const status = wrangler(['d1', 'execute', 'DB', ...target, '--yes', '--file', sqlFile]);
fs.rmSync(dir, { recursive: true, force: true });
if (status !== 0) fail('The release was not published.');
process.stderr.write(`Published version ${manifest.version}.\n`);
