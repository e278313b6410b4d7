// The online service in workerd on this machine: CPU per mail taken in,
// per GET /v1/events of an inbox holding 1,000 messages, and per cached
// search. CPU is what the workerd process used (/proc), less what the same
// number of requests to an unknown path use, so it covers the Worker and
// the local database together: an upper bound of the Worker's own share.
// Aims: mail under 5 ms (the free plan allows 10), events under 20 ms,
// cached search under 5 ms.
//
//   node bench/cloud/worker.mjs
import fs from 'node:fs';

import { newAccount, rawMail, startWorker } from '../../tests/support/cloud-worker.mjs';
import { CLIENT_ID, CLIENT_SECRET, fakeSpotify } from '../../tests/support/fake-spotify.mjs';

const ROUNDS = 300;
const EVENTS_ROUNDS = 100;
const KEPT = 1000;
const AIMS_MS = { mail: 5, events: 20, search: 5 };
const TICKS_PER_SECOND = 100; // USER_HZ on Linux

function workerdPid() {
  const children = (pid) => fs.readdirSync(`/proc/${pid}/task`).flatMap((task) => fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
  const queue = children(process.pid);
  while (queue.length > 0) {
    const pid = queue.shift();
    if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('workerd')) return pid;
    queue.push(...children(pid));
  }
  throw new Error('no workerd process found');
}

function cpuMs(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_SECOND;
}

// { cpu: ms per call, wall: median ms } of `rounds` calls of fn.
async function measure(pid, rounds, fn) {
  const walls = [];
  const before = cpuMs(pid);
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    await fn(i);
    walls.push(performance.now() - start);
  }
  const cpu = (cpuMs(pid) - before) / rounds;
  walls.sort((a, b) => a - b);
  return { cpu, wall: walls[Math.floor(rounds / 2)] };
}

const replyBody = (i) => [
  'Hi Vero,',
  '',
  `Thanks for sending Night Drive (${i}). We listened twice and we added your song to our playlist Late Night Rap; it goes live on Friday.`,
  'Keep us posted on the next release!',
  '',
  '-- ',
  'Jo Curator',
  'Late Night Rap · Fog Line Curation',
  '',
  'On Mon, Jan 4, 2027 at 9:00 AM Vero Lanz <vero@gmail.com> wrote:',
  ...Array.from({ length: 40 }, (_, k) => `> Here is line ${k} of my pitch for Night Drive, a melodic rap song about driving at night.`),
].join('\n');

function ordinaryReply(to, i) {
  const boundary = `bench_${i}`;
  const text = replyBody(i);
  const html = `<div dir="ltr">${text.split('\n').slice(0, 8).map((line) => `<div>${line}</div>`).join('')}<div class="gmail_quote"><blockquote>${'<p>quoted pitch line</p>'.repeat(40)}</blockquote></div></div>`;
  return rawMail({ From: 'Jo Curator <jo@fogline.example>', To: to, Subject: 'Re: Night Drive', 'Content-Type': `multipart/alternative; boundary="${boundary}"` },
    `--${boundary}\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n${text}\r\n--${boundary}\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n${html}\r\n--${boundary}--\r\n`);
}

const spotify = fakeSpotify();
const worker = await startWorker({ vars: { SPOTIFY_CLIENT_ID: CLIENT_ID, SPOTIFY_CLIENT_SECRET: CLIENT_SECRET }, outbound: spotify.handle });
try {
  const pid = workerdPid();
  const account = await newAccount(worker);
  const miss = () => worker.fetch('/v1/nothing').then((response) => response.arrayBuffer());
  for (let i = 0; i < 20; i++) await miss();
  const floor = await measure(pid, ROUNDS, miss);

  const mails = Array.from({ length: ROUNDS }, (_, i) => ordinaryReply(account.email, i));
  const mail = await measure(pid, ROUNDS, (i) => worker.mail('jo@fogline.example', account.email, mails[i]));
  console.log(`ordinary reply: ${Buffer.byteLength(mails[0])} bytes`);

  // Just under MAIL_PARSE_LIMIT_BYTES: the most a message may cost to parse.
  const padded = rawMail({ From: 'jo@fogline.example', To: account.email, Subject: 'Big', 'Content-Type': 'text/plain' }, `${'A long reply line of text that goes on. '.repeat(6000).slice(0, 95 * 1024)}`);
  const largest = await measure(pid, 20, () => worker.mail('jo@fogline.example', account.email, padded));
  const paddedHtml = rawMail({ From: 'jo@fogline.example', To: account.email, Subject: 'Big', 'Content-Type': 'text/html; charset=UTF-8' },
    `<html><body>${'<div><p>A long <b>reply</b> paragraph &amp; more.</p></div>'.repeat(6000).slice(0, 95 * 1024)}</body></html>`);
  const largestHtml = await measure(pid, 20, () => worker.mail('jo@fogline.example', account.email, paddedHtml));

  // An inbox at its cap of 1,000 kept messages.
  const inbox = await newAccount(worker);
  const { id } = await worker.db.prepare('SELECT id FROM accounts ORDER BY id DESC LIMIT 1').first();
  const insert = worker.db.prepare("INSERT INTO messages (account_id, id, message_key, sender, subject, snippet, category, received_at) VALUES (?1, ?2, NULL, 'jo@fogline.example', 'Re: Night Drive', ?3, 'reply', ?4)");
  for (let start = 0; start < KEPT; start += 100) {
    await worker.db.batch(Array.from({ length: 100 }, (_, k) => insert.bind(id, `m-bench-${start + k}`, replyBody(start + k).slice(0, 400), Date.now())));
  }
  const events = await measure(pid, EVENTS_ROUNDS, () => worker.fetch('/v1/events', { headers: inbox.auth }).then((response) => response.arrayBuffer()));

  await worker.fetch('/v1/scout?q=dark%20trap', { headers: account.auth });
  const searcher = [];
  // Searches are limited per account (30 a minute): each round asks as another account.
  for (let i = 0; i < ROUNDS; i++) searcher.push(await newAccount(worker));
  const search = await measure(pid, ROUNDS, (i) => worker.fetch('/v1/scout?q=dark%20trap', { headers: searcher[i].auth }).then((response) => response.arrayBuffer()));

  const row = (name, figures, aim) => {
    const cpu = Math.max(0, figures.cpu - floor.cpu);
    console.log(`${name}: CPU ${cpu.toFixed(2)} ms${aim ? ` (aim under ${aim} ms)` : ''}, median round trip ${figures.wall.toFixed(2)} ms`);
    return `${name} ${cpu.toFixed(2)} ms`;
  };
  console.log(`unknown path (subtracted): CPU ${floor.cpu.toFixed(2)} ms, median round trip ${floor.wall.toFixed(2)} ms`);
  const summary = [
    row('mail intake, ordinary reply', mail, AIMS_MS.mail),
    row('mail intake, 95 KiB text (the largest parsed)', largest, null),
    row('mail intake, 95 KiB HTML only', largestHtml, null),
    row(`GET /v1/events, ${KEPT} kept`, events, AIMS_MS.events),
    row('cached search', search, AIMS_MS.search),
  ];
  console.log(`summary: CPU per request in workerd: ${summary.join(', ')} (aims: 5, -, -, 20, 5 ms)`);
} finally {
  await worker.dispose();
}
