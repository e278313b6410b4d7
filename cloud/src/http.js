// Answers, errors and request bodies shared by every route.

export const JSON_BODY_LIMIT_BYTES = 64 * 1024;

// An error a route answers with its own status and message.
export class ServiceError extends Error {
  constructor(status, message, headers = {}) {
    super(message);
    this.status = status;
    this.headers = headers;
  }
}

// Only the desktop program calls the service: no CORS headers, no caching
// of answers that carry an account's data.
export function json(value, status = 200, headers = {}) {
  return new Response(JSON.stringify(value), {
    status,
    headers: {
      'Content-Type': 'application/json; charset=utf-8',
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
      ...headers,
    },
  });
}

export function errorAnswer(status, message, headers = {}) {
  return json({ error: message }, status, headers);
}

// The body as text, refused past the limit whether or not the sender gave a
// Content-Length, so a large body is never read whole.
async function bodyText(request, limitBytes) {
  const declared = request.headers.get('Content-Length');
  if (declared !== null && Number(declared) > limitBytes) throw new ServiceError(413, 'Request body too large');
  if (request.body === null) return '';
  const reader = request.body.getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limitBytes) {
      await reader.cancel();
      throw new ServiceError(413, 'Request body too large');
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new ServiceError(400, 'Request body is not UTF-8');
  }
}

// A JSON object body; an empty body reads as {}.
export async function readJsonObject(request) {
  const text = await bodyText(request, JSON_BODY_LIMIT_BYTES);
  if (text.trim() === '') return {};
  let value;
  try {
    value = JSON.parse(text);
  } catch {
    throw new ServiceError(400, 'Request body is not JSON');
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new ServiceError(400, 'Request body must be a JSON object');
  return value;
}

export function hex(bytes) {
  let text = '';
  for (const byte of new Uint8Array(bytes)) text += byte.toString(16).padStart(2, '0');
  return text;
}

export function randomHex(byteCount) {
  return hex(crypto.getRandomValues(new Uint8Array(byteCount)));
}

export async function sha256Hex(text) {
  return hex(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
}

// A whole-number setting from wrangler.toml's [vars]; a missing or broken
// value stops the request rather than running without the limit.
export function numberSetting(env, name) {
  const value = Number(env[name]);
  if (!Number.isSafeInteger(value) || value <= 0) throw new ServiceError(500, `The service setting ${name} is missing or not a positive whole number`);
  return value;
}
