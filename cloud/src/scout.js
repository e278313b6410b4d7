// Live playlist search through the Spotify Web API (client credentials).
import { withinLimit } from './accounts.js';
import { ServiceError, json } from './http.js';
import { cutChars, decodeEntities, foldWhitespace } from './text.js';

const SPOTIFY_TOKEN_URL = 'https://accounts.spotify.com/api/token';
const SPOTIFY_API_URL = 'https://api.spotify.com/v1';
const PLAYER_URL = 'https://open.spotify.com';
export const SEARCH_PAGE_ROWS = 10;
export const SEARCH_OFFSET_LIMIT = 990;
const SEARCH_QUERY_LIMIT_CHARS = 100;
const TEXT_FIELD_LIMIT_CHARS = 1000;
const PLAYLIST_ID = /^[A-Za-z0-9]{22}$/;
const ANSWER_CACHE_SECONDS = 3600;
// Answers kept in this isolate too: the Cache API does nothing on a
// workers.dev address.
const MEMORY_CACHE_ENTRIES = 300;
// A token this close to its end is replaced before use.
const TOKEN_REFRESH_MARGIN_MS = 60_000;
const DEFAULT_RETRY_AFTER_SECONDS = 30;
export const NOT_SET_UP = 'Live search is not set up on this service';

let token = null; // { clientId, value, expiresAt }
const memoryCache = new Map(); // cache key -> { body, expiresAt }

function credentials(env) {
  const clientId = env.SPOTIFY_CLIENT_ID;
  const clientSecret = env.SPOTIFY_CLIENT_SECRET;
  if (!clientId || !clientSecret) throw new ServiceError(503, NOT_SET_UP);
  return { clientId, clientSecret };
}

function busy(response) {
  const seconds = /^\d{1,6}$/.test(response.headers.get('Retry-After') ?? '') ? response.headers.get('Retry-After') : String(DEFAULT_RETRY_AFTER_SECONDS);
  return new ServiceError(503, `Spotify is limiting searches right now; try again in ${seconds} seconds`, { 'Retry-After': seconds });
}

async function spotifyFetch(url, init) {
  try {
    return await fetch(url, init);
  } catch {
    throw new ServiceError(502, 'Spotify could not be reached');
  }
}

async function accessToken(env, { renew = false } = {}) {
  const { clientId, clientSecret } = credentials(env);
  if (!renew && token && token.clientId === clientId && Date.now() < token.expiresAt - TOKEN_REFRESH_MARGIN_MS) return token.value;
  const response = await spotifyFetch(SPOTIFY_TOKEN_URL, {
    method: 'POST',
    headers: {
      Authorization: `Basic ${btoa(`${clientId}:${clientSecret}`)}`,
      'Content-Type': 'application/x-www-form-urlencoded',
    },
    body: 'grant_type=client_credentials',
  });
  if (response.status === 429) throw busy(response);
  if (response.status === 400 || response.status === 401) throw new ServiceError(503, 'Live search is not set up correctly on this service: Spotify refused its credentials');
  if (!response.ok) throw new ServiceError(502, `Spotify answered HTTP ${response.status}`);
  const answer = await response.json().catch(() => null);
  if (typeof answer?.access_token !== 'string' || !Number.isFinite(answer.expires_in)) throw new ServiceError(502, 'Spotify sent an unexpected token answer');
  token = { clientId, value: answer.access_token, expiresAt: Date.now() + answer.expires_in * 1000 };
  return token.value;
}

// A Spotify API answer as JSON; a refused token is renewed once.
async function spotifyGet(env, path) {
  for (let attempt = 0; ; attempt++) {
    const bearer = await accessToken(env, { renew: attempt > 0 });
    const response = await spotifyFetch(`${SPOTIFY_API_URL}${path}`, { headers: { Authorization: `Bearer ${bearer}` } });
    if (response.status === 401 && attempt === 0) continue;
    if (response.status === 429) throw busy(response);
    if (response.status === 404) throw new ServiceError(404, 'No such playlist on Spotify');
    if (!response.ok) throw new ServiceError(502, `Spotify answered HTTP ${response.status}`);
    const value = await response.json().catch(() => null);
    if (value === null || typeof value !== 'object') throw new ServiceError(502, 'Spotify sent an unexpected answer');
    return value;
  }
}

function text(value) {
  if (typeof value !== 'string') return null;
  const folded = cutChars(foldWhitespace(value), TEXT_FIELD_LIMIT_CHARS);
  return folded === '' ? null : folded;
}

// Descriptions come HTML-escaped, links as tags.
function description(value) {
  return typeof value === 'string' ? text(decodeEntities(value.replace(/<[^>]*>/g, ''))) : null;
}

function count(value) {
  return Number.isSafeInteger(value) && value >= 0 ? value : null;
}

// Newer answers name a playlist's item count "items", older ones "tracks".
function itemCount(playlist) {
  return count(playlist.items?.total ?? playlist.tracks?.total);
}

export function playlistRow(item) {
  if (!item || typeof item !== 'object' || !PLAYLIST_ID.test(item.id ?? '')) return null;
  return {
    id: item.id,
    name: text(item.name),
    curator: text(item.owner?.display_name),
    description: description(item.description),
    url: `${PLAYER_URL}/playlist/${item.id}`,
    followers: count(item.followers?.total),
    tracks: itemCount(item),
  };
}

function remembered(key) {
  const entry = memoryCache.get(key);
  if (!entry) return null;
  if (Date.now() >= entry.expiresAt) {
    memoryCache.delete(key);
    return null;
  }
  return entry.body;
}

function remember(key, body) {
  memoryCache.delete(key);
  memoryCache.set(key, { body, expiresAt: Date.now() + ANSWER_CACHE_SECONDS * 1000 });
  while (memoryCache.size > MEMORY_CACHE_ENTRIES) memoryCache.delete(memoryCache.keys().next().value);
}

// The answer for a cache key: from this isolate, the Cache API, or `make`.
async function cached(request, ctx, key, make) {
  const memory = remembered(key);
  if (memory !== null) return json(JSON.parse(memory));
  const cacheRequest = new Request(`${new URL(request.url).origin}/__cache${key}`);
  const hit = await caches.default.match(cacheRequest);
  if (hit) {
    const body = await hit.text();
    remember(key, body);
    return json(JSON.parse(body));
  }
  const body = JSON.stringify(await make());
  remember(key, body);
  const stored = new Response(body, { headers: { 'Content-Type': 'application/json', 'Cache-Control': `max-age=${ANSWER_CACHE_SECONDS}` } });
  ctx.waitUntil(caches.default.put(cacheRequest, stored).catch(() => {}));
  return json(JSON.parse(body));
}

async function limited(env, account) {
  if (!(await withinLimit(env.SEARCH_LIMIT, `search:${account.id}`))) {
    throw new ServiceError(429, 'Too many searches; wait a minute and try again', { 'Retry-After': '60' });
  }
}

export async function search(request, env, account, ctx) {
  const params = new URL(request.url).searchParams;
  const query = (params.get('q') ?? '').trim();
  const queryChars = [...query].length;
  if (queryChars < 1 || queryChars > SEARCH_QUERY_LIMIT_CHARS) throw new ServiceError(400, `Search between 1 and ${SEARCH_QUERY_LIMIT_CHARS} characters`);
  const offsetText = params.get('offset') || '0';
  const offset = /^\d{1,4}$/.test(offsetText) ? Number(offsetText) : -1;
  if (offset < 0 || offset > SEARCH_OFFSET_LIMIT) throw new ServiceError(400, `offset must be a whole number from 0 to ${SEARCH_OFFSET_LIMIT}`);
  credentials(env);
  await limited(env, account);
  const key = `/scout?q=${encodeURIComponent(query.toLowerCase())}&offset=${offset}`;
  return cached(request, ctx, key, async () => {
    const answer = await spotifyGet(env, `/search?${new URLSearchParams({ q: query, type: 'playlist', limit: String(SEARCH_PAGE_ROWS), offset: String(offset) })}`);
    const items = Array.isArray(answer.playlists?.items) ? answer.playlists.items : [];
    return {
      playlists: items.map(playlistRow).filter((row) => row !== null),
      has_more: Boolean(answer.playlists?.next) && offset + SEARCH_PAGE_ROWS <= SEARCH_OFFSET_LIMIT,
    };
  });
}

export async function playlist(request, env, account, ctx) {
  const id = new URL(request.url).searchParams.get('id') ?? '';
  if (!PLAYLIST_ID.test(id)) throw new ServiceError(400, 'id must be a playlist id of 22 letters and digits');
  credentials(env);
  await limited(env, account);
  return cached(request, ctx, `/scout/playlist?id=${id}`, async () => {
    const answer = await spotifyGet(env, `/playlists/${id}`);
    return { playlist: { id, followers: count(answer.followers?.total), tracks: itemCount(answer) } };
  });
}
