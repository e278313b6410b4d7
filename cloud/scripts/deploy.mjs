// Applies the migrations to the Cloudflare database and deploys the Worker,
// after checking that wrangler.toml names the operator's own database and
// mail domain rather than the placeholders it ships with.
import path from 'node:path';

import { unstable_readConfig } from 'wrangler';

import { cloudDir, fail, wrangler } from './wrangler-run.mjs';

const PLACEHOLDER_DATABASE = '00000000-0000-0000-0000-000000000000';
const PLACEHOLDER_DOMAIN = 'relay.example.com';

const config = unstable_readConfig({ config: path.join(cloudDir, 'wrangler.toml') }, { hideWarnings: true });
if (config.d1_databases?.[0]?.database_id === PLACEHOLDER_DATABASE) {
  fail('wrangler.toml still has the placeholder database_id: run `npx wrangler d1 create trackwell-inbox` in cloud/ and put the id it prints there.');
}
if ((config.vars?.RELAY_DOMAIN ?? PLACEHOLDER_DOMAIN) === PLACEHOLDER_DOMAIN) {
  fail('wrangler.toml still has the placeholder RELAY_DOMAIN: set it to the domain whose Email Routing sends mail to this Worker.');
}
const migrated = wrangler(['d1', 'migrations', 'apply', 'DB', '--remote'], { inherit: true });
if (migrated !== 0) process.exit(migrated);
process.exit(wrangler(['deploy'], { inherit: true }));
