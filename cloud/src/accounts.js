// Invitations, registration and the bearer token of every account route.
import { ServiceError, json, randomHex, readJsonObject, sha256Hex } from './http.js';

// The forms the desktop program checks, whole text matched.
export const TOKEN_PATTERN = /^tw_[0-9a-f]{64}$/;
export const RELAY_LOCAL_PATTERN = /^t-[0-9a-f]{24}$/;
const TOKEN_RANDOM_BYTES = 32;
const RELAY_RANDOM_BYTES = 12;
export const INVITE_CODE_LIMIT_BYTES = 256;

export function clientAddress(request) {
  return request.headers.get('CF-Connecting-IP') ?? 'unknown';
}

// True when the rate limiter lets one more request with this key through.
export async function withinLimit(limiter, key) {
  if (!limiter) throw new ServiceError(500, 'The service has no rate limiter configured');
  const { success } = await limiter.limit({ key });
  return success;
}

export function relayDomain(env) {
  const domain = String(env.RELAY_DOMAIN ?? '').toLowerCase();
  if (!/^[a-z0-9.-]+\.[a-z0-9-]+$/.test(domain)) throw new ServiceError(500, 'The service setting RELAY_DOMAIN is missing or not a domain');
  return domain;
}

export async function register(request, env) {
  if (!(await withinLimit(env.REGISTER_LIMIT, `register:${clientAddress(request)}`))) {
    throw new ServiceError(429, 'Too many registration attempts; wait a minute and try again', { 'Retry-After': '60' });
  }
  const body = await readJsonObject(request);
  const code = body.invite_code;
  if (typeof code !== 'string' || code === '' || new TextEncoder().encode(code).length > INVITE_CODE_LIMIT_BYTES) {
    throw new ServiceError(400, 'invite_code must be the invitation code');
  }
  const domain = relayDomain(env);
  const now = Date.now();
  const codeHash = await sha256Hex(code);
  // One use is taken atomically, so two registrations cannot share the last one.
  const taken = await env.DB.prepare(
    'UPDATE invitations SET uses_left = uses_left - 1 WHERE code_hash = ?1 AND uses_left > 0 AND expires_at > ?2 RETURNING uses_left',
  ).bind(codeHash, now).first();
  if (taken === null) throw new ServiceError(403, 'This invitation code is unknown, used up or expired');

  const token = `tw_${randomHex(TOKEN_RANDOM_BYTES)}`;
  const relay = `t-${randomHex(RELAY_RANDOM_BYTES)}`;
  try {
    await env.DB.prepare('INSERT INTO accounts (token_hash, relay, created_at) VALUES (?1, ?2, ?3)')
      .bind(await sha256Hex(token), relay, now).run();
  } catch (error) {
    await env.DB.prepare('UPDATE invitations SET uses_left = uses_left + 1 WHERE code_hash = ?1').bind(codeHash).run();
    throw error;
  }
  return json({ token, email: `${relay}@${domain}` });
}

// The account of the request's bearer token, or 401.
export async function authenticate(request, env) {
  const match = /^Bearer (\S+)$/.exec(request.headers.get('Authorization') ?? '');
  if (!match || !TOKEN_PATTERN.test(match[1])) throw new ServiceError(401, 'A valid service token is required');
  const presented = await sha256Hex(match[1]);
  const row = await env.DB.prepare('SELECT id, token_hash FROM accounts WHERE token_hash = ?1').bind(presented).first();
  const encoder = new TextEncoder();
  // The stored digest is compared in constant time, whatever the lookup found.
  const stored = encoder.encode(row?.token_hash ?? '0'.repeat(presented.length));
  const equal = crypto.subtle.timingSafeEqual(stored, encoder.encode(presented));
  if (row === null || !equal) throw new ServiceError(401, 'A valid service token is required');
  return { id: row.id };
}

export async function deleteAccount(request, env, account) {
  await readJsonObject(request);
  await env.DB.batch([
    env.DB.prepare('DELETE FROM messages WHERE account_id = ?1').bind(account.id),
    env.DB.prepare('DELETE FROM accounts WHERE id = ?1').bind(account.id),
  ]);
  return json({ ok: true });
}

