// A throwaway certificate authority and server certificates, made with the
// openssl CLI at test time so that no key material is ever committed.
//
// CLI: node test-ca.mjs --dir DIR [--host NAME]...  prints the file paths as JSON.

import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const VALID_DAYS = '2';

function openssl(args, cwd) {
  try {
    return execFileSync('openssl', args, { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    throw new Error(`openssl ${args[0]} failed: ${error.stderr || error.message}`);
  }
}

// Our own config files, so the system's openssl.cnf adds no extensions of its own.
function writeConfig(file, lines) {
  writeFileSync(file, lines.join('\n') + '\n');
}

// Makes a CA in dir/<name>: ca.pem, ca.key and a hashed folder (for SSL_CERT_DIR).
export function makeCa(dir, name = 'ca', commonName = 'Trackwell Test CA') {
  const caHome = path.join(dir, name);
  mkdirSync(caHome, { recursive: true });
  const config = path.join(caHome, 'ca.cnf');
  writeConfig(config, [
    '[req]',
    'distinguished_name = dn',
    'prompt = no',
    'x509_extensions = ca_ext',
    '[dn]',
    `CN = ${commonName}`,
    '[ca_ext]',
    'basicConstraints = critical,CA:TRUE',
    'keyUsage = critical,keyCertSign,cRLSign',
    'subjectKeyIdentifier = hash',
  ]);
  const certFile = path.join(caHome, 'ca.pem');
  const keyFile = path.join(caHome, 'ca.key');
  openssl(['req', '-x509', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', keyFile, '-out', certFile, '-days', VALID_DAYS, '-config', config]);

  const hashedDir = path.join(caHome, 'certs');
  mkdirSync(hashedDir, { recursive: true });
  const hash = openssl(['x509', '-hash', '-noout', '-in', certFile]).trim();
  copyFileSync(certFile, path.join(hashedDir, `${hash}.0`));
  return { certFile, keyFile, hashedDir };
}

// Issues a server certificate signed by ca for the given DNS names and IP addresses.
export function issueServerCertificate(ca, dir, { hosts = [], ipAddresses = [], name = 'server' } = {}) {
  if (hosts.length === 0 && ipAddresses.length === 0) throw new Error('a server certificate needs a name');
  mkdirSync(dir, { recursive: true });
  const altNames = [...hosts.map((h) => `DNS:${h}`), ...ipAddresses.map((ip) => `IP:${ip}`)].join(',');
  const requestConfig = path.join(dir, `${name}-req.cnf`);
  writeConfig(requestConfig, [
    '[req]',
    'distinguished_name = dn',
    'prompt = no',
    '[dn]',
    `CN = ${hosts[0] ?? ipAddresses[0]}`,
  ]);
  const extensions = path.join(dir, `${name}-ext.cnf`);
  writeConfig(extensions, [
    '[server_ext]',
    'basicConstraints = critical,CA:FALSE',
    'keyUsage = critical,digitalSignature',
    'extendedKeyUsage = serverAuth',
    `subjectAltName = ${altNames}`,
    'subjectKeyIdentifier = hash',
    'authorityKeyIdentifier = keyid',
  ]);
  const keyFile = path.join(dir, `${name}.key`);
  const requestFile = path.join(dir, `${name}.csr`);
  const certFile = path.join(dir, `${name}.pem`);
  openssl(['req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes',
    '-keyout', keyFile, '-out', requestFile, '-config', requestConfig]);
  openssl(['x509', '-req', '-in', requestFile, '-CA', ca.certFile, '-CAkey', ca.keyFile,
    '-set_serial', `0x${randomBytes(8).toString('hex')}`, '-days', VALID_DAYS,
    '-extfile', extensions, '-extensions', 'server_ext', '-out', certFile]);
  return { certFile, keyFile };
}

// The usual set: a CA that tests trust, a server certificate from it, and a
// second CA that signed nothing the server shows (for refusal tests).
export function makeTestCa(dir, { hosts = [], ipAddresses = ['127.0.0.1'] } = {}) {
  const ca = makeCa(dir, 'ca', 'Trackwell Test CA');
  const untrusted = makeCa(dir, 'untrusted-ca', 'Trackwell Untrusted Test CA');
  const server = issueServerCertificate(ca, path.join(dir, 'server'), { hosts, ipAddresses });
  return {
    caFile: ca.certFile,
    caDir: ca.hashedDir,
    untrustedCaFile: untrusted.certFile,
    certFile: server.certFile,
    keyFile: server.keyFile,
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  let dir = null;
  const hosts = [];
  for (let i = 0; i < args.length; i += 2) {
    if (args[i] === '--dir') dir = args[i + 1];
    else if (args[i] === '--host') hosts.push(args[i + 1]);
    else throw new Error(`unknown argument ${args[i]}`);
  }
  if (!dir) throw new Error('usage: node test-ca.mjs --dir DIR [--host NAME]...');
  console.log(JSON.stringify(makeTestCa(dir, { hosts })));
}
