// The release manifest the program's update check reads. The form checks
// mirror the program's, so a manifest it would refuse is never published.
import { json } from './http.js';

const MANIFEST_KEYS = ['version', 'url', 'sha256', 'signature', 'notes'];
const VERSION = /^\d{1,6}\.\d{1,6}\.\d{1,6}$/;
const SHA256 = /^[0-9a-fA-F]{64}$/;
const SIGNATURE_BYTES = 64;
const NOTES_LIMIT_CHARS = 4000;
// What the program reads as "no update has been published".
const NONE_PUBLISHED = { version: '', url: '', sha256: '', signature: '', notes: '' };

function publicHost(host) {
  if (host === '' || host.includes(':') || !host.includes('.')) return false;
  if (host === 'localhost' || /\.(localhost|local|internal)$/.test(host)) return false;
  return !/^\d{1,3}(\.\d{1,3}){3}$/.test(host);
}

function base64Length(text) {
  if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text)) return -1;
  return (text.length / 4) * 3 - (text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0);
}

// The problems of a manifest, [] when it is well formed.
export function manifestProblems(manifest) {
  if (typeof manifest !== 'object' || manifest === null || Array.isArray(manifest)) return ['the manifest must be a JSON object'];
  const problems = [];
  for (const key of MANIFEST_KEYS) {
    if (key === 'notes' && manifest[key] === undefined) continue;
    if (typeof manifest[key] !== 'string') problems.push(`"${key}" must be a text`);
  }
  for (const key of Object.keys(manifest)) {
    if (!MANIFEST_KEYS.includes(key)) problems.push(`unknown key "${key}"`);
  }
  if (problems.length > 0) return problems;
  if (!VERSION.test(manifest.version)) problems.push('"version" must be three numbers of 1 to 6 digits, such as 0.3.0');
  const authority = /^https:\/\/([^/?#]*)([^?#]*)(\?[^#]*)?(#.*)?$/i.exec(manifest.url);
  if (!authority || authority[1].includes('@') || /:\d*$/.test(authority[1].replace(/^\[.*\]/, '')) || (authority[3] ?? '?').length > 1 || (authority[4] ?? '#').length > 1) {
    problems.push('"url" must be HTTPS with no credentials, port, or query');
  } else {
    const host = authority[1].toLowerCase();
    if (!publicHost(host)) problems.push('"url" must name a public host');
    let path = authority[2];
    try {
      path = decodeURIComponent(path);
    } catch {}
    if (!path.toLowerCase().endsWith('.exe')) problems.push('"url" must end in ".exe"');
  }
  if (!SHA256.test(manifest.sha256)) problems.push('"sha256" must be 64 hexadecimal digits');
  if (base64Length(manifest.signature.replace(/[\r\n]/g, '')) !== SIGNATURE_BYTES) problems.push('"signature" must be 64 bytes in standard Base64');
  if ((manifest.notes ?? '').length > NOTES_LIMIT_CHARS) problems.push(`"notes" must be at most ${NOTES_LIMIT_CHARS} characters`);
  return problems;
}

// The message the signature covers: version, url and sha256, one line each.
export function signedMessage(manifest) {
  return `${manifest.version}\n${manifest.url}\n${manifest.sha256}`;
}

export function storedManifest(manifest) {
  return { version: manifest.version, url: manifest.url, sha256: manifest.sha256, signature: manifest.signature, notes: manifest.notes ?? '' };
}

export async function latestRelease(request, env) {
  const row = await env.DB.prepare('SELECT manifest FROM releases WHERE id = 1').first();
  return json(row === null ? NONE_PUBLISHED : JSON.parse(row.manifest));
}
