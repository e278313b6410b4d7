// Serves one page at "/" on an ephemeral loopback port, for tests of the
// page alone that need neither the executable nor its fixed port. An
// optional stand-in for the local API answers every other path.
import http from 'node:http';

/**
 * Resolves to { url, close() }. api(request, body), when given, answers
 * each request to another path: an object is sent as JSON with status 200,
 * null gives 404.
 */
export async function servePage(html, api = null) {
  const server = http.createServer(async (request, response) => {
    const pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    if (pathname === '/') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
      response.end(html);
      return;
    }
    const chunks = [];
    for await (const chunk of request) chunks.push(chunk);
    const reply = api ? api(request, Buffer.concat(chunks).toString('utf8')) : null;
    if (reply === null) {
      response.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
      response.end('404 page not found\n');
      return;
    }
    response.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
    response.end(JSON.stringify(reply));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
