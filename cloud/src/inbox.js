// The inbox routes and the daily clean-up of kept mail.
import { ServiceError, json, numberSetting, readJsonObject } from './http.js';

export const EVENTS_PAGE_MESSAGES = 200;
// The program reads at most 1 MiB of an answer; the rest waits for the next page.
export const EVENTS_ANSWER_LIMIT_BYTES = 1_000_000;
export const ACK_IDS_LIMIT = 1000;
// D1 binds at most 100 parameters per statement.
const ACK_IDS_PER_STATEMENT = 90;
const DAY_MS = 24 * 60 * 60 * 1000;
const CLEANUP_ROWS_PER_STATEMENT = 1000;
// The free plan allows 50 D1 queries per invocation.
const CLEANUP_ROUNDS_LIMIT = 40;

export async function events(request, env, account) {
  const { results } = await env.DB.prepare(
    'SELECT id, sender, subject, snippet, category, received_at FROM messages WHERE account_id = ?1 ORDER BY seq LIMIT ?2',
  ).bind(account.id, EVENTS_PAGE_MESSAGES).all();
  const encoder = new TextEncoder();
  const list = [];
  let size = '{"events":[]}'.length;
  for (const row of results) {
    const event = {
      id: row.id,
      sender: row.sender,
      subject: row.subject,
      snippet: row.snippet,
      category: row.category,
      received: new Date(row.received_at).toISOString(),
    };
    size += encoder.encode(JSON.stringify(event)).length + 1;
    if (size > EVENTS_ANSWER_LIMIT_BYTES) break;
    list.push(event);
  }
  return json({ events: list });
}

export async function ack(request, env, account) {
  const { ids } = await readJsonObject(request);
  if (ids === undefined || ids === null) return json({ ok: true });
  if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string')) throw new ServiceError(400, 'ids must be a list of event ids');
  if (ids.length > ACK_IDS_LIMIT) throw new ServiceError(400, `At most ${ACK_IDS_LIMIT} ids at a time`);
  const unique = [...new Set(ids)];
  const statements = [];
  for (let i = 0; i < unique.length; i += ACK_IDS_PER_STATEMENT) {
    const chunk = unique.slice(i, i + ACK_IDS_PER_STATEMENT);
    const marks = chunk.map((_, k) => `?${k + 2}`).join(', ');
    statements.push(env.DB.prepare(`DELETE FROM messages WHERE account_id = ?1 AND id IN (${marks})`).bind(account.id, ...chunk));
  }
  if (statements.length > 0) await env.DB.batch(statements);
  return json({ ok: true });
}

// Deletes in bounded steps: mail past its retention, spent and expired invitations.
export async function cleanUp(env, now = Date.now()) {
  const cutoff = now - numberSetting(env, 'MESSAGE_RETENTION_DAYS') * DAY_MS;
  for (let round = 0; round < CLEANUP_ROUNDS_LIMIT; round++) {
    const { meta } = await env.DB.prepare(
      'DELETE FROM messages WHERE seq IN (SELECT seq FROM messages WHERE received_at < ?1 LIMIT ?2)',
    ).bind(cutoff, CLEANUP_ROWS_PER_STATEMENT).run();
    if (meta.changes < CLEANUP_ROWS_PER_STATEMENT) break;
  }
  await env.DB.prepare('DELETE FROM invitations WHERE code_hash IN (SELECT code_hash FROM invitations WHERE uses_left <= 0 OR expires_at <= ?1 LIMIT ?2)')
    .bind(now, CLEANUP_ROWS_PER_STATEMENT).run();
}
