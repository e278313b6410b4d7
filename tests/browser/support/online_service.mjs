// The project's fake online service for page tests: started once per test
// file, reached by the program the way it reaches the real one (by host name
// through the CONNECT proxy, over HTTPS with a CA made for this run).
import { spawn } from 'node:child_process';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';

import { repoRoot } from './paths.mjs';
import { apiFetch } from './trackwell.mjs';

export const SERVICE_URL = 'https://inbox.trackwell-test.workers.dev';

/**
 * Starts tests/support/fake-service.mjs and points this process's
 * environment (which startTrackwell passes on) at it. Call before
 * startTrackwell. Returns { info, control(method, path, body) }.
 */
export async function startOnlineService(t) {
  const child = spawn(process.execPath, [path.join(repoRoot, 'tests', 'support', 'fake-service.mjs')], { stdio: ['pipe', 'pipe', 'inherit'] });
  t.after(() => child.stdin.end());
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const { value: line } = await lines.next();
  const info = JSON.parse(line);
  const control = (method, target, body) => new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port: info.controlPort, method, path: target }, (response) => {
      let text = '';
      response.setEncoding('utf8').on('data', (chunk) => (text += chunk)).on('end', () => {
        if (response.statusCode !== 200) reject(new Error(`${target}: ${text}`));
        else resolve(JSON.parse(text));
      });
    });
    request.on('error', reject);
    request.end(body === undefined ? '' : JSON.stringify(body));
  });
  process.env.HTTPS_PROXY = `http://127.0.0.1:${info.proxyPort}`;
  process.env.SSL_CERT_FILE = info.caFile;
  return { info, control };
}

/** The service's accounts: [{ token, email, events }]. */
export async function accounts(control) {
  return (await control('GET', '/accounts')).accounts;
}

/** The requests the service received, as "METHOD path?query". */
export async function serviceRequests(control) {
  return (await control('GET', '/requests')).requests.map((request) => `${request.method} ${request.path}`);
}

/** Connects the program to the service with a fresh invitation, as the page would. */
export async function connectAccount(appUrl, control, code = `invite-${Date.now()}`) {
  await control('POST', '/invites', { codes: [code] });
  const { csrf } = await (await apiFetch(new URL('api/status', appUrl))).json();
  const response = await apiFetch(new URL('api/register', appUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Trackwell-CSRF': csrf },
    body: JSON.stringify({ endpoint: SERVICE_URL, invite: code }),
  });
  if (response.status !== 200) throw new Error(`register answered ${response.status}: ${await response.text()}`);
  return (await response.json()).email;
}
