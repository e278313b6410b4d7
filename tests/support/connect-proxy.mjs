// A loopback HTTP CONNECT proxy that records which hosts it was asked for.
// Every tunnel ends at 127.0.0.1 whatever host was named, so a test can use a
// name that resolves nowhere (proof that the client went through the proxy)
// and nothing can reach beyond the machine.

import http from 'node:http';
import net from 'node:net';

// "host:port" or "[v6]:port" as sent in the CONNECT request line.
function parseAuthority(authority) {
  const match = /^(\[[^\]]+\]|[^:]+):(\d+)$/.exec(authority ?? '');
  if (!match) return null;
  const port = Number(match[2]);
  if (port < 1 || port > 65535) return null;
  return { host: match[1].replace(/^\[|\]$/g, ''), port };
}

function pairs(rawHeaders) {
  const result = [];
  for (let i = 0; i + 1 < rawHeaders.length; i += 2) result.push([rawHeaders[i], rawHeaders[i + 1]]);
  return result;
}

// upstreamPort: when set, every tunnel ends at that port too, whatever port
// was named (a service address without a port asks for 443).
export async function startConnectProxy({ listenHost = '127.0.0.1', upstreamPort = null } = {}) {
  const requests = [];
  const sockets = new Set();
  const server = http.createServer((req, res) => {
    // Only tunnels: a plain proxied request would mean the client sent http://.
    requests.push({ method: req.method, target: req.url, headers: pairs(req.rawHeaders) });
    res.writeHead(405, { 'Content-Type': 'text/plain', Connection: 'close' });
    res.end('only CONNECT\n');
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.on('connect', (req, client, head) => {
    const authority = parseAuthority(req.url);
    requests.push({
      method: req.method,
      target: req.url,
      host: authority?.host ?? null,
      port: authority?.port ?? null,
      headers: pairs(req.rawHeaders),
    });
    client.on('error', () => {});
    if (!authority) {
      client.end('HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n');
      return;
    }
    const upstream = net.connect(upstreamPort ?? authority.port, '127.0.0.1');
    sockets.add(upstream);
    upstream.on('close', () => sockets.delete(upstream));
    upstream.on('error', () => {
      if (client.writable) client.end('HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n');
      else client.destroy();
    });
    upstream.on('connect', () => {
      // The extra header lets tests check that the proxy's answer stays out of
      // the response a client hands back.
      client.write('HTTP/1.1 200 Connection Established\r\nProxy-Agent: trackwell-test-proxy\r\n\r\n');
      if (head.length > 0) upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    client.on('close', () => upstream.destroy());
  });

  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, listenHost, resolve);
  });

  return {
    port: server.address().port,
    requests,
    reset() {
      requests.length = 0;
    },
    async close() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}
