// The service's contract as the program speaks it, under workerd: every
// route's answers and errors, registration with invitations used up and
// expired, rate limits, and accounts that see and delete only their own mail.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath } from 'node:url';

import { RELAY_DOMAIN, addInvitation, newAccount, rawMail, startWorker } from '../support/cloud-worker.mjs';

// The forms the program accepts, read from its own source so the two never drift.
const programSource = fs.readFileSync(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'host', 'api', 'account_api.cc'), 'utf8');
const [tokenForm, relayForm] = [...programSource.matchAll(/RE2 form\("([^"]+)"\)/g)].map((match) => new RegExp(`^(?:${match[1]})$`));

const post = (body, headers = {}) => ({ method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body), headers });

async function answer(response) {
  const text = await response.text();
  return { status: response.status, body: text === '' ? null : JSON.parse(text), headers: response.headers };
}

test('accounts and routes', async (t) => {
  const worker = await startWorker();
  t.after(() => worker.dispose());
  const register = (code, ip = '203.0.113.1') => worker.fetch('/v1/register', post({ invite_code: code }, { 'CF-Connecting-IP': ip })).then(answer);

  await t.test('a registration gives a token and a relay address of the forms the program checks', async () => {
    assert.ok(tokenForm && relayForm, 'the program source names both forms');
    await addInvitation(worker.db, 'first-code-0001');
    const { status, body, headers } = await register('first-code-0001');
    assert.equal(status, 200);
    assert.match(body.token, tokenForm);
    assert.match(body.email, relayForm);
    assert.ok(body.email.endsWith(`@${RELAY_DOMAIN}`));
    assert.equal(headers.get('Access-Control-Allow-Origin'), null);
    assert.match(headers.get('Content-Type'), /^application\/json/);
    // Only a digest of the token is stored.
    const stored = await worker.db.prepare('SELECT token_hash FROM accounts').all();
    assert.ok(stored.results.every((row) => row.token_hash !== body.token && /^[0-9a-f]{64}$/.test(row.token_hash)));
  });

  await t.test('invitations: used once, used up, expired, unknown', async () => {
    await addInvitation(worker.db, 'twice-code-0001', { uses: 2 });
    await addInvitation(worker.db, 'old-code-00001', { expiresAt: Date.now() - 1000 });
    const cases = [
      ['first-code-0001', 403, 'used once already'],
      ['twice-code-0001', 200, 'first of two uses'],
      ['twice-code-0001', 200, 'second of two uses'],
      ['twice-code-0001', 403, 'used up'],
      ['old-code-00001', 403, 'expired'],
      ['never-issued-01', 403, 'unknown'],
    ];
    for (const [[code, status, why], i] of cases.map((entry, i) => [entry, i])) {
      const result = await register(code, `203.0.113.${20 + i}`);
      assert.equal(result.status, status, why);
      if (status === 403) assert.equal(typeof result.body.error, 'string', why);
    }
    const accounts = await worker.db.prepare('SELECT relay FROM accounts').all();
    assert.equal(new Set(accounts.results.map((row) => row.relay)).size, 3, 'every registration has its own relay address');
  });

  await t.test('a malformed registration is 400 and takes no use', async () => {
    await addInvitation(worker.db, 'kept-code-0001');
    for (const body of ['{', '[]', JSON.stringify({}), JSON.stringify({ invite_code: 7 }), JSON.stringify({ invite_code: 'x'.repeat(257) })]) {
      const result = await answer(await worker.fetch('/v1/register', post(body, { 'CF-Connecting-IP': '203.0.113.3' })));
      assert.equal(result.status, 400, body.slice(0, 30));
      assert.equal(typeof result.body.error, 'string');
    }
    assert.equal((await register('kept-code-0001', '203.0.113.4')).status, 200);
  });

  await t.test('registration attempts are limited per client address', async () => {
    const statuses = [];
    for (let i = 0; i < 7; i++) statuses.push((await register('never-issued-02', '192.0.2.77')).status);
    assert.deepEqual(statuses.slice(0, 5), [403, 403, 403, 403, 403]);
    assert.equal(statuses[6], 429);
    const limited = await register('never-issued-02', '192.0.2.77');
    assert.equal(limited.status, 429);
    assert.equal(typeof limited.body.error, 'string');
    assert.ok(limited.headers.get('Retry-After'));
    assert.equal((await register('never-issued-02', '192.0.2.78')).status, 403, 'another address is not held up');
  });

  await t.test('bearer routes refuse a missing, malformed or unknown token', async () => {
    const unknown = `tw_${'0'.repeat(64)}`;
    for (const headers of [{}, { Authorization: 'Bearer' }, { Authorization: `Bearer ${unknown.toUpperCase()}` }, { Authorization: `Bearer ${unknown}` }, { Authorization: `Basic ${unknown}` }]) {
      for (const [target, init] of [['/v1/events', {}], ['/v1/ack', post({ ids: [] })], ['/v1/delete-account', post({})], ['/v1/scout?q=ab', {}], ['/v1/scout/playlist?id=37i9dQZF1DXcBWIGoYBM5M', {}]]) {
        const result = await answer(await worker.fetch(target, { ...init, headers: { ...init.headers, ...headers } }));
        assert.equal(result.status, 401, `${target} ${JSON.stringify(headers)}`);
        assert.equal(typeof result.body.error, 'string');
      }
    }
  });

  await t.test('methods, paths, body size and plain HTTP', async () => {
    const account = await newAccount(worker);
    const cases = [
      ['/v1/register', { method: 'GET' }, 405],
      ['/v1/events', { method: 'POST', headers: account.auth }, 405],
      ['/v1/ack', { headers: account.auth }, 405],
      ['/v1/update', { method: 'POST' }, 405],
      ['/v1/scout', { method: 'DELETE', headers: account.auth }, 405],
      ['/v1/nothing', {}, 404],
      ['/', {}, 404],
      ['/v1/events/', { headers: account.auth }, 404],
      ['/v1/ack', post(JSON.stringify({ ids: ['x'.repeat(70 * 1024)] }), account.auth), 413],
      ['/v1/ack', post('{"ids": [', account.auth), 400],
      ['/v1/ack', post({ ids: 'one' }, account.auth), 400],
      ['/v1/ack', post({ ids: [1, 2] }, account.auth), 400],
      ['http://inbox.trackwell-test.workers.dev/v1/update', {}, 403],
    ];
    for (const [target, init, status] of cases) {
      const result = await answer(await worker.fetch(target, init));
      assert.equal(result.status, status, `${init.method ?? 'GET'} ${target}`);
      assert.equal(typeof result.body.error, 'string', target);
      assert.equal(result.headers.get('Access-Control-Allow-Origin'), null);
    }
    assert.equal((await worker.fetch('http://127.0.0.1:8787/v1/update')).status, 200, 'a local run answers plain HTTP on loopback');
    const wrongMethod = await worker.fetch('/v1/events', { method: 'PUT', headers: account.auth });
    assert.equal(wrongMethod.headers.get('Allow'), 'GET');
  });

  await t.test('events, ack and delete-account see only their own account', async () => {
    const [alice, bob] = [await newAccount(worker), await newAccount(worker)];
    const mail = (account, n) => worker.mail('curator@label.example', account.email, rawMail({ From: 'Curator <curator@label.example>', To: account.email, Subject: `Reply ${n}`, 'Message-ID': `<${account.email}-${n}@label.example>` }, `Reply number ${n}.`));
    for (let n = 1; n <= 3; n++) assert.equal((await mail(alice, n)).status, 200);
    assert.equal((await mail(bob, 1)).status, 200);
    const eventsOf = async (account) => (await answer(await worker.fetch('/v1/events', { headers: account.auth }))).body.events;

    const aliceEvents = await eventsOf(alice);
    assert.deepEqual(aliceEvents.map((event) => event.subject), ['Reply 1', 'Reply 2', 'Reply 3'], 'oldest first');
    for (const event of aliceEvents) {
      assert.ok(Buffer.byteLength(event.id) >= 1 && Buffer.byteLength(event.id) <= 160);
      assert.equal(event.sender, 'curator@label.example');
      assert.equal(event.category, 'reply');
    }
    const [bobEvent] = await eventsOf(bob);

    // Bob's id in Alice's acknowledgement is ignored; null and absent lists change nothing.
    for (const body of [{ ids: [aliceEvents[0].id, bobEvent.id] }, { ids: null }, {}]) {
      const result = await answer(await worker.fetch('/v1/ack', post(body, alice.auth)));
      assert.deepEqual([result.status, result.body], [200, { ok: true }]);
    }
    assert.deepEqual((await eventsOf(alice)).map((event) => event.id), [aliceEvents[1].id, aliceEvents[2].id]);
    assert.deepEqual((await eventsOf(bob)).map((event) => event.id), [bobEvent.id]);

    // Bob's deletion leaves Alice alone; his token and relay address are gone.
    assert.deepEqual((await answer(await worker.fetch('/v1/delete-account', post({}, bob.auth)))).body, { ok: true });
    assert.equal((await worker.fetch('/v1/events', { headers: bob.auth })).status, 401);
    const bounced = await mail(bob, 2);
    assert.equal(bounced.status, 400);
    assert.match(bounced.text, /rejected/);
    assert.equal((await worker.db.prepare('SELECT COUNT(*) AS n FROM messages WHERE id = ?1').bind(bobEvent.id).first()).n, 0);
    assert.equal((await eventsOf(alice)).length, 2);
  });

  await t.test('an answer holds at most 200 messages and stays under the 1 MiB the program reads', async () => {
    const account = await newAccount(worker);
    const { id } = await worker.db.prepare('SELECT id FROM accounts ORDER BY id DESC LIMIT 1').first();
    // Snippets of the longest kept form, in three-byte characters.
    const snippet = '€'.repeat(1400);
    const insert = worker.db.prepare('INSERT INTO messages (account_id, id, message_key, sender, subject, snippet, category, received_at) VALUES (?1, ?2, NULL, ?3, ?4, ?5, ?6, ?7)');
    const rows = Array.from({ length: 250 }, (_, i) => insert.bind(id, `m-bulk-${i}`, 'curator@label.example', `Subject ${i} ${'€'.repeat(280)}`, snippet, 'reply', Date.now()));
    await worker.db.batch(rows);
    const response = await worker.fetch('/v1/events', { headers: account.auth });
    const bytes = Buffer.from(await response.arrayBuffer());
    assert.ok(bytes.length <= 1_048_576, `${bytes.length} bytes`);
    const { events } = JSON.parse(bytes.toString('utf8'));
    assert.ok(events.length > 100 && events.length <= 200, `${events.length} events`);
    assert.equal(events[0].id, 'm-bulk-0');
  });

  await t.test('a relay inbox keeps at most 1,000 messages, dropping the oldest', async () => {
    const account = await newAccount(worker);
    const { id } = await worker.db.prepare('SELECT id FROM accounts ORDER BY id DESC LIMIT 1').first();
    const insert = worker.db.prepare("INSERT INTO messages (account_id, id, message_key, sender, subject, snippet, category, received_at) VALUES (?1, ?2, NULL, 'a@b.example', 's', 'x', 'reply', ?3)");
    await worker.db.batch(Array.from({ length: 1000 }, (_, i) => insert.bind(id, `m-full-${i}`, Date.now())));
    assert.equal((await worker.mail('c@d.example', account.email, rawMail({ From: 'c@d.example', To: account.email, Subject: 'newest' }, 'new'))).status, 200);
    const kept = await worker.db.prepare('SELECT id FROM messages WHERE account_id = ?1 ORDER BY seq').bind(id).all();
    assert.equal(kept.results.length, 1000);
    assert.equal(kept.results[0].id, 'm-full-1');
  });

  await t.test('the daily run deletes mail older than 60 days and spent invitations', async () => {
    const account = await newAccount(worker);
    const { id } = await worker.db.prepare('SELECT id FROM accounts ORDER BY id DESC LIMIT 1').first();
    const day = 86_400_000;
    const now = Date.now();
    const insert = worker.db.prepare("INSERT INTO messages (account_id, id, message_key, sender, subject, snippet, category, received_at) VALUES (?1, ?2, NULL, 'a@b.example', 's', 'x', 'reply', ?3)");
    await worker.db.batch([insert.bind(id, 'm-old', now - 61 * day), insert.bind(id, 'm-recent', now - 59 * day)]);
    await addInvitation(worker.db, 'expired-code-1', { expiresAt: now - day });
    assert.equal((await worker.scheduled(now)).status, 200);
    const left = await worker.db.prepare("SELECT id FROM messages WHERE account_id = ?1 AND id IN ('m-old', 'm-recent')").bind(id).all();
    assert.deepEqual(left.results.map((row) => row.id), ['m-recent']);
    const invitations = await worker.db.prepare('SELECT uses_left, expires_at FROM invitations').all();
    assert.ok(invitations.results.every((row) => row.uses_left > 0 && row.expires_at > now), 'only usable invitations stay');
    assert.equal((await worker.fetch('/v1/events', { headers: account.auth })).status, 200);
  });

  await t.test('no release published: the empty manifest the program reads as "No update has been published"', async () => {
    const result = await answer(await worker.fetch('/v1/update'));
    assert.equal(result.status, 200);
    assert.deepEqual(result.body, { version: '', url: '', sha256: '', signature: '', notes: '' });
  });
});
