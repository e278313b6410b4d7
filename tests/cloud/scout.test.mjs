// Live search under workerd against a fake Spotify (the Worker's outbound
// fetch): the mapping to the rows the page shows, paging, the token's reuse
// and renewal, caching, Spotify's 429 and the per-account limit.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import test from 'node:test';

import { newAccount, startWorker } from '../support/cloud-worker.mjs';
import { CLIENT_ID, CLIENT_SECRET, catalogItem, fakeSpotify, playlistId } from '../support/fake-spotify.mjs';

// The row links the page shows (its live search panel's rule).
const PAGE_LINK = /^https:\/\/open\.spotify\.com\/playlist\/[A-Za-z0-9]{22}(\?.*)?$/;

test('live search', async (t) => {
  const spotify = fakeSpotify();
  const worker = await startWorker({ vars: { SPOTIFY_CLIENT_ID: CLIENT_ID, SPOTIFY_CLIENT_SECRET: CLIENT_SECRET }, outbound: spotify.handle });
  t.after(() => worker.dispose());
  const account = await newAccount(worker);
  const get = async (target, who = account) => {
    const response = await worker.fetch(target, { headers: who.auth });
    return { status: response.status, body: await response.json(), headers: response.headers };
  };

  await t.test('a page of results in the contract\'s form', async () => {
    const { status, body } = await get('/v1/scout?q=dark%20trap&offset=0');
    assert.equal(status, 200);
    assert.equal(body.has_more, true);
    const expected = [0, 1, 3, 4, 5, 6, 7, 8, 9].map((i) => {
      const item = catalogItem('dark trap', i);
      return {
        id: item.id,
        name: `dark trap mix ${i + 1}`,
        curator: i % 4 === 3 ? null : `Curator ${i % 7}`,
        description: i % 5 === 4 ? null : 'Best of dark trap & more. Follow',
        url: `https://open.spotify.com/playlist/${item.id}`,
        followers: null,
        tracks: 20 + i,
      };
    });
    assert.deepEqual(body.playlists, expected, 'the null item is left out, missing fields are null');
    for (const row of body.playlists) assert.match(row.url, PAGE_LINK);
    assert.deepEqual(spotify.state.apiRequests, ['/v1/search?q=dark+trap&type=playlist&limit=10&offset=0']);
  });

  await t.test('paging: the last page has no more; offsets outside 0 to 990 are refused', async () => {
    assert.equal((await get('/v1/scout?q=dark%20trap&offset=30')).body.has_more, false);
    assert.equal((await get('/v1/scout?q=dark%20trap&offset=30')).body.playlists.length, 4, 'five left, one of them null');
    assert.equal((await get('/v1/scout?q=dark%20trap')).status, 200, 'no offset is 0');
    assert.equal((await get('/v1/scout?q=dark%20trap&offset=990')).status, 200);
    for (const offset of ['1000', '-10', 'abc', '1e2', ' 10']) {
      const { status, body } = await get(`/v1/scout?q=dark%20trap&offset=${encodeURIComponent(offset)}`);
      assert.equal(status, 400, offset);
      assert.equal(typeof body.error, 'string');
    }
    for (const q of ['', '%20%20', 'x'.repeat(101)]) assert.equal((await get(`/v1/scout?q=${q}`)).status, 400, q);
  });

  await t.test('one token serves many searches, and is renewed before it ends or when refused', async () => {
    const before = spotify.state.tokenRequests;
    await get('/v1/scout?q=token%20one');
    await get('/v1/scout?q=token%20two');
    assert.equal(spotify.state.tokenRequests, before, 'the token of the first search is reused');
    spotify.state.revoke();
    assert.equal((await get('/v1/scout?q=token%20three')).status, 200, 'a refused token is renewed once');
    assert.equal(spotify.state.tokenRequests, before + 1);
    // A token that ends within the renewal margin is replaced at the next search.
    spotify.state.expiresIn = 61;
    spotify.state.revoke();
    await get('/v1/scout?q=token%20four');
    const short = spotify.state.tokenRequests;
    await sleep(1_100);
    spotify.state.expiresIn = 3600;
    assert.equal((await get('/v1/scout?q=token%20five')).status, 200);
    assert.equal(spotify.state.tokenRequests, short + 1);
  });

  await t.test('answers are cached: the same search asks Spotify once', async () => {
    const asked = spotify.state.apiRequests.length;
    const first = await get('/v1/scout?q=Cached%20Search&offset=10');
    const second = await get('/v1/scout?q=cached%20search&offset=10');
    assert.deepEqual(second.body, first.body);
    assert.equal(spotify.state.apiRequests.length, asked + 1);
  });

  await t.test('Spotify\'s 429 becomes 503 with its Retry-After, and is not cached', async () => {
    spotify.state.faults.push({ status: 429, headers: { 'Retry-After': '17' } });
    const busy = await get('/v1/scout?q=busy%20hour');
    assert.equal(busy.status, 503);
    assert.equal(busy.headers.get('Retry-After'), '17');
    assert.match(busy.body.error, /17 seconds/);
    assert.equal((await get('/v1/scout?q=busy%20hour')).status, 200);
  });

  await t.test('Spotify failing otherwise is 502', async () => {
    spotify.state.faults.push({ status: 500, body: 'oops' });
    assert.equal((await get('/v1/scout?q=server%20error')).status, 502);
    spotify.state.faults.push({ status: 200, body: 'not json' });
    assert.equal((await get('/v1/scout?q=broken%20answer')).status, 502);
  });

  await t.test('playlist detail: followers and item count, null when left out', async () => {
    const id = playlistId('detail');
    const { status, body } = await get(`/v1/scout/playlist?id=${id}`);
    assert.equal(status, 200);
    assert.deepEqual(Object.keys(body.playlist), ['id', 'followers', 'tracks']);
    assert.equal(body.playlist.id, id);
    assert.ok(Number.isSafeInteger(body.playlist.followers) && Number.isSafeInteger(body.playlist.tracks));
    const noFollowers = `N${'a'.repeat(21)}`;
    assert.equal((await get(`/v1/scout/playlist?id=${noFollowers}`)).body.playlist.followers, null);
    assert.equal((await get(`/v1/scout/playlist?id=0${'a'.repeat(21)}`)).status, 404);
    for (const bad of ['', 'a'.repeat(21), 'a'.repeat(23), `${'a'.repeat(21)}-`]) assert.equal((await get(`/v1/scout/playlist?id=${bad}`)).status, 400, bad);
  });

  await t.test('searches are limited per account', async () => {
    const busy = await newAccount(worker);
    const statuses = [];
    for (let i = 0; i < 32; i++) statuses.push((await get('/v1/scout?q=limit%20test', busy)).status);
    assert.deepEqual(statuses.slice(0, 30), Array(30).fill(200));
    assert.equal(statuses[31], 429);
    assert.equal((await get('/v1/scout?q=limit%20test', await newAccount(worker))).status, 200, 'another account is not held up');
  });
});

test('live search without Spotify credentials', async (t) => {
  const worker = await startWorker();
  t.after(() => worker.dispose());
  const account = await newAccount(worker);
  for (const target of ['/v1/scout?q=anything', `/v1/scout/playlist?id=${'a'.repeat(22)}`]) {
    const response = await worker.fetch(target, { headers: account.auth });
    assert.equal(response.status, 503);
    assert.deepEqual(await response.json(), { error: 'Live search is not set up on this service' });
  }
});
