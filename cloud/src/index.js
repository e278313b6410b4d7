// The Trackwell online service: accounts for invitation codes, a relay
// inbox per account, live playlist search and the release feed.
import { authenticate, deleteAccount, register } from './accounts.js';
import { ServiceError, errorAnswer } from './http.js';
import { ack, cleanUp, events } from './inbox.js';
import { receiveMail } from './mail.js';
import { latestRelease } from './release.js';
import { playlist, search } from './scout.js';

const LOCAL_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

// path -> method -> [handler, needs the bearer token]
const ROUTES = {
  '/v1/register': { POST: [register, false] },
  '/v1/events': { GET: [events, true] },
  '/v1/ack': { POST: [ack, true] },
  '/v1/delete-account': { POST: [deleteAccount, true] },
  '/v1/scout': { GET: [search, true] },
  '/v1/scout/playlist': { GET: [playlist, true] },
  '/v1/update': { GET: [latestRelease, false] },
};

async function route(request, env, ctx) {
  const url = new URL(request.url);
  // A token sent in the clear is already lost: plain HTTP is refused, never
  // redirected. Only a local run (`npm run dev`) answers it, on loopback.
  if (url.protocol !== 'https:' && !LOCAL_HOSTS.has(url.hostname)) throw new ServiceError(403, 'This service answers over HTTPS only');
  const methods = ROUTES[url.pathname];
  if (!methods) throw new ServiceError(404, 'Not found');
  const entry = methods[request.method];
  if (!entry) throw new ServiceError(405, 'Method not allowed', { Allow: Object.keys(methods).join(', ') });
  const [handler, needsToken] = entry;
  if (!needsToken) return handler(request, env, ctx);
  const account = await authenticate(request, env);
  return handler(request, env, account, ctx);
}

export default {
  async fetch(request, env, ctx) {
    try {
      return await route(request, env, ctx);
    } catch (error) {
      if (error instanceof ServiceError) return errorAnswer(error.status, error.message, error.headers);
      // The cause goes to the log without the request: no token, no mail text.
      console.error(`internal error: ${error?.name ?? 'Error'}: ${error?.message ?? ''}`);
      return errorAnswer(500, 'The service failed; try again later');
    }
  },

  async email(message, env) {
    await receiveMail(message, env);
  },

  async scheduled(controller, env) {
    await cleanUp(env, controller.scheduledTime);
  },
};
