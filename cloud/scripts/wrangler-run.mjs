// Runs wrangler from this package for the operator commands, its output on
// standard error so that a command's own answer alone is on standard out.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const cloudDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const wranglerBin = path.join(cloudDir, 'node_modules', 'wrangler', 'bin', 'wrangler.js');

export function fail(message) {
  process.stderr.write(`${message}\n`);
  process.exit(1);
}

// --local, --remote and --persist-to DIR, taken out of the arguments:
// { target: [...wrangler's options], rest: [...] }. Remote is the default.
export function databaseTarget(args) {
  const rest = [];
  let local = false;
  let persistTo = null;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--local') local = true;
    else if (args[i] === '--remote') local = false;
    else if (args[i] === '--persist-to' && i + 1 < args.length) persistTo = args[++i];
    else rest.push(args[i]);
  }
  if (persistTo !== null) return { target: ['--local', '--persist-to', persistTo], rest };
  return { target: [local ? '--local' : '--remote'], rest };
}

export function wrangler(args, { inherit = false } = {}) {
  const result = spawnSync(process.execPath, [wranglerBin, ...args], {
    cwd: cloudDir,
    stdio: inherit ? 'inherit' : ['inherit', process.stderr, process.stderr],
    env: { WRANGLER_SEND_METRICS: 'false', ...process.env },
  });
  if (result.error) fail(`wrangler could not run: ${result.error.message}`);
  return result.status ?? 1;
}
