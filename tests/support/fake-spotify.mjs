// A fake of the Spotify Web API's parts the online service uses (client
// credentials token, playlist search, playlist lookup), as the outbound
// fetch handler of the Worker under Miniflare. Its catalog is made from
// the search words, so any search finds 35 playlists.
import { createHash } from 'node:crypto';

export const CLIENT_ID = 'test-client-id';
export const CLIENT_SECRET = 'test-client-secret';
export const SEARCH_RESULTS = 35;
const BASE62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

export function playlistId(seed) {
  const digest = createHash('sha256').update(seed).digest();
  let id = '';
  for (let i = 0; i < 22; i++) id += BASE62[digest[i] % 62];
  return id;
}

// The catalog's playlist at a position of a search, in Spotify's form: some
// fields left out as Spotify leaves them out, the item count under either name.
export function catalogItem(query, index) {
  const id = playlistId(`${query}#${index}`);
  const item = {
    id,
    name: `${query} mix ${index + 1}`,
    owner: index % 4 === 3 ? { id: `user${index}` } : { id: `user${index}`, display_name: `Curator ${index % 7}` },
    description: index % 5 === 4 ? '' : `Best of ${query} &amp; more. <a href="spotify:playlist:${id}">Follow</a>`,
    external_urls: { spotify: `https://open.spotify.com/playlist/${id}` },
    images: [],
    public: true,
    type: 'playlist',
  };
  if (index % 2 === 0) item.tracks = { href: '', total: 20 + index };
  else item.items = { href: '', total: 20 + index };
  return item;
}

function answer(status, value, headers = {}) {
  return new Response(value === undefined ? null : JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json', ...headers } });
}

/**
 * { handle(request), state }. state.expiresIn sets the life of the next
 * tokens (seconds); state.faults is a list of answers ({ status, headers,
 * body }) the next API requests get instead, one each; state.revoke()
 * makes every token issued so far refused.
 */
export function fakeSpotify() {
  const state = {
    expiresIn: 3600,
    tokenRequests: 0,
    apiRequests: [], // "path?query"
    faults: [],
    liveTokens: new Set(),
    revoke() {
      this.liveTokens.clear();
    },
  };

  async function handle(request) {
    const url = new URL(request.url);
    if (url.origin === 'https://accounts.spotify.com' && url.pathname === '/api/token') {
      const expected = `Basic ${Buffer.from(`${CLIENT_ID}:${CLIENT_SECRET}`).toString('base64')}`;
      if (request.method !== 'POST' || request.headers.get('Authorization') !== expected) return answer(401, { error: 'invalid_client' });
      if ((await request.text()) !== 'grant_type=client_credentials') return answer(400, { error: 'unsupported_grant_type' });
      state.tokenRequests += 1;
      const token = `token-${state.tokenRequests}`;
      state.liveTokens.add(token);
      return answer(200, { access_token: token, token_type: 'Bearer', expires_in: state.expiresIn });
    }
    if (url.origin !== 'https://api.spotify.com') return answer(599, { error: `no such host in tests: ${url.host}` });
    state.apiRequests.push(`${url.pathname}${url.search}`);
    const bearer = /^Bearer (.+)$/.exec(request.headers.get('Authorization') ?? '')?.[1];
    if (!state.liveTokens.has(bearer)) return answer(401, { error: { status: 401, message: 'The access token expired' } });
    const fault = state.faults.shift();
    if (fault) return new Response(fault.body ?? '', { status: fault.status, headers: fault.headers ?? {} });

    if (url.pathname === '/v1/search') {
      const query = url.searchParams.get('q');
      const offset = Number(url.searchParams.get('offset') ?? 0);
      const limit = Number(url.searchParams.get('limit') ?? 20);
      const items = [];
      for (let i = offset; i < Math.min(offset + limit, SEARCH_RESULTS); i++) items.push(catalogItem(query, i));
      // Spotify sends null in place of a playlist it cannot show.
      if (items.length > 2) items[2] = null;
      const next = offset + limit < SEARCH_RESULTS ? `https://api.spotify.com/v1/search?offset=${offset + limit}` : null;
      return answer(200, { playlists: { href: '', items, limit, next, offset, previous: null, total: SEARCH_RESULTS } });
    }
    const detail = /^\/v1\/playlists\/([A-Za-z0-9]{22})$/.exec(url.pathname);
    if (detail) {
      const id = detail[1];
      if (id.startsWith('0')) return answer(404, { error: { status: 404, message: 'Resource not found' } });
      const digest = createHash('sha256').update(id).digest();
      const playlist = { id, name: 'A playlist', tracks: { total: 1 + (digest[4] % 200), items: [] } };
      if (!id.startsWith('N')) playlist.followers = { href: null, total: digest.readUInt32BE(0) % 100000 };
      return answer(200, playlist);
    }
    return answer(404, { error: { status: 404, message: 'Service not found' } });
  }

  return { handle, state };
}
