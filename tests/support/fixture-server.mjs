// Test fixture for code that talks HTTPS to the online service: a throwaway
// CA, a scripted HTTPS server and a CONNECT proxy, all on 127.0.0.1 and
// ephemeral ports, steered over a loopback HTTP control port.
//
//   node fixture-server.mjs [--host NAME]... [--dir DIR] [--ignore-stdin]
//
// --host      a DNS name for the server certificate (repeatable; default
//             service.trackwell.test). The certificate always names 127.0.0.1 too,
//             and never "localhost", so https://localhost:PORT fails the host check.
// --dir       where the certificates go (kept); default a temporary folder that is
//             removed on exit.
// --ignore-stdin  keep running when standard input ends (else its end stops
//             the fixture, so a test that dies takes the fixture with it).
//
// Once everything listens, one JSON line goes to standard output:
//   {"httpsPort":N,"proxyPort":N,"controlPort":N,"caFile":"...","caDir":"...",
//    "untrustedCaFile":"...","hosts":["service.trackwell.test"]}
// caDir is a hashed folder holding the CA (for SSL_CERT_DIR); untrustedCaFile is a
// second CA that signed nothing the server shows. Diagnostics go to standard error.
//
// Control port (HTTP/1.1, JSON bodies, http://127.0.0.1:controlPort):
//   POST /answer          {"path": "/v1/x", "answer": {...}}  scripts the answer for a
//                         path (see scripted-https-server.mjs); "*" for any path
//   GET  /requests        {"requests": [{"method","path","headers":[[n,v]...],"body","bodyBase64"}]}
//   GET  /proxy-requests  {"requests": [{"method","target","host","port","headers"}]}
//   POST /reset           forgets answers and both request logs
//   POST /quit            answers, then stops
// Success is 200 {"ok":true} (or the listing); a mistake is 400 or 404 {"error": "..."}.

import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';

import { startConnectProxy } from './connect-proxy.mjs';
import { startScriptedHttpsServer } from './scripted-https-server.mjs';
import { makeTestCa } from './test-ca.mjs';

const CONTROL_BODY_LIMIT_BYTES = 1 << 20;

function parseArguments(argv) {
  const options = { hosts: [], dir: null, watchStdin: true };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === '--host' && i + 1 < argv.length) options.hosts.push(argv[++i]);
    else if (arg === '--dir' && i + 1 < argv.length) options.dir = argv[++i];
    else if (arg === '--ignore-stdin') options.watchStdin = false;
    else throw new Error(`unknown argument ${arg}`);
  }
  if (options.hosts.length === 0) options.hosts.push('service.trackwell.test');
  return options;
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
  res.end(body);
}

function readJsonBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > CONTROL_BODY_LIMIT_BYTES) reject(new Error('control request too large'));
      else chunks.push(chunk);
    });
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8');
      if (text.trim() === '') return resolve({});
      try {
        resolve(JSON.parse(text));
      } catch {
        reject(new Error('control request body is not JSON'));
      }
    });
    req.on('error', reject);
  });
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const ownDir = options.dir === null;
  const dir = options.dir ?? mkdtempSync(path.join(os.tmpdir(), 'trackwell-fixture-'));

  const certificates = makeTestCa(dir, { hosts: options.hosts, ipAddresses: ['127.0.0.1'] });
  const https = await startScriptedHttpsServer({
    key: readFileSync(certificates.keyFile),
    cert: readFileSync(certificates.certFile),
  });
  const proxy = await startConnectProxy();

  let stopping = false;
  let control = null;
  async function stop() {
    if (stopping) return;
    stopping = true;
    await Promise.allSettled([https.close(), proxy.close()]);
    if (control) {
      control.closeAllConnections();
      await new Promise((resolve) => control.close(resolve));
    }
    if (ownDir) rmSync(dir, { recursive: true, force: true });
    process.exit(0);
  }

  control = http.createServer(async (req, res) => {
    const route = `${req.method} ${req.url.split('?')[0]}`;
    try {
      const body = await readJsonBody(req);
      switch (route) {
        case 'POST /answer':
          https.setAnswer(body.path, body.answer);
          return sendJson(res, 200, { ok: true });
        case 'GET /requests':
          return sendJson(res, 200, { requests: https.requests });
        case 'GET /proxy-requests':
          return sendJson(res, 200, { requests: proxy.requests });
        case 'POST /reset':
          https.reset();
          proxy.reset();
          return sendJson(res, 200, { ok: true });
        case 'POST /quit':
          res.on('finish', stop);
          return sendJson(res, 200, { ok: true });
        default:
          return sendJson(res, 404, { error: `no control route ${route}` });
      }
    } catch (error) {
      return sendJson(res, 400, { error: error.message });
    }
  });
  await new Promise((resolve, reject) => {
    control.once('error', reject);
    control.listen(0, '127.0.0.1', resolve);
  });

  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (options.watchStdin) {
    process.stdin.on('end', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
  }

  process.stdout.write(JSON.stringify({
    httpsPort: https.port,
    proxyPort: proxy.port,
    controlPort: control.address().port,
    caFile: certificates.caFile,
    caDir: certificates.caDir,
    untrustedCaFile: certificates.untrustedCaFile,
    hosts: options.hosts,
  }) + '\n');
}

main().catch((error) => {
  process.stderr.write(`fixture-server: ${error.stack ?? error.message}\n`);
  process.exit(1);
});
