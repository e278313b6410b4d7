// Makes and migrates the local database, then runs the Worker locally with
// `wrangler dev`; arguments pass on to it (--persist-to to both).
import { databaseTarget, wrangler } from './wrangler-run.mjs';

const args = process.argv.slice(2);
const persist = args.indexOf('--persist-to');
const migrateTarget = persist >= 0 ? databaseTarget(args.slice(persist, persist + 2)).target : ['--local'];
const migrated = wrangler(['d1', 'migrations', 'apply', 'DB', ...migrateTarget], { inherit: true });
if (migrated !== 0) process.exit(migrated);
process.exit(wrangler(['dev', ...args], { inherit: true }));
