// Mail intake under workerd, through the local mail endpoint that stands in
// for Email Routing: a table of raw messages written for these tests and
// what the inbox keeps of each.
import assert from 'node:assert/strict';
import test from 'node:test';

import { RELAY_DOMAIN, newAccount, rawMail, startWorker } from '../support/cloud-worker.mjs';

const CONFIRMATION_LINK = 'https://mail-settings.google.com/mail/vf-%5BANGjdJ8wq3Yf1sX0kLmNoPqRsTuVwXyZ%5D-Zx9Yw8Vu7Ts6Rq5Po4Nm3Lk2Ji1Hg0Fe';
const CODE = '123456789';

function multipart(headers, parts) {
  const boundary = 'b1_trackwell_test';
  const body = parts.map(([type, text, extra = {}]) => [
    `--${boundary}`,
    `Content-Type: ${type}`,
    ...Object.entries(extra).map(([name, value]) => `${name}: ${value}`),
    '',
    text,
  ].join('\r\n')).join('\r\n') + `\r\n--${boundary}--\r\n`;
  return rawMail({ ...headers, 'Content-Type': `multipart/alternative; boundary="${boundary}"` }, body);
}

const englishConfirmation = (to) => rawMail({
  From: 'Gmail Team <forwarding-noreply@google.com>',
  To: to,
  Subject: `(#${CODE}) Gmail Forwarding Confirmation - Receive Mail from artist@gmail.com`,
  'Content-Type': 'text/plain; charset=UTF-8',
}, [
  `artist@gmail.com has requested to automatically forward mail to your email address ${to}.`,
  `Confirmation code: ${CODE}`,
  '',
  'To allow artist@gmail.com to automatically forward mail to your address, please click the link below to confirm the request:',
  '',
  CONFIRMATION_LINK,
  '',
  'If you click the link and it appears to be broken, please copy and paste it into a new window. If you aren\'t able to access the link, you can send the confirmation code',
  `${CODE} to artist@gmail.com.`,
  '',
  'Thanks for using Gmail!',
  '',
  'Sincerely,',
  '',
  'The Gmail Team',
  '',
  'If you do not approve of this request, no further action is required. artist@gmail.com cannot automatically forward messages to your email address unless you confirm the request by clicking the link above.',
].join('\n'));

const germanConfirmation = (to) => rawMail({
  From: 'Gmail-Team <forwarding-noreply@google.com>',
  To: to,
  Subject: `=?UTF-8?B?${Buffer.from(`(#${CODE}) Gmail-Weiterleitungsbestätigung – E-Mails von artist@gmail.com empfangen`).toString('base64')}?=`,
  'Content-Type': 'text/plain; charset=UTF-8',
  'Content-Transfer-Encoding': 'base64',
}, Buffer.from([
  `artist@gmail.com möchte E-Mails automatisch an Ihre E-Mail-Adresse ${to} weiterleiten.`,
  `Bestätigungscode: ${CODE}`,
  '',
  'Klicken Sie auf den folgenden Link, um die Anfrage zu bestätigen:',
  '',
  CONFIRMATION_LINK,
  '',
  'Vielen Dank, dass Sie Gmail nutzen.',
  'Ihr Gmail-Team',
].join('\n')).toString('base64').replace(/.{76}/g, '$&\n'));

// [name, message for a relay address, what must be kept]
const CASES = [
  ['plain text reply', (to) => rawMail({ From: 'Jo Curator <Jo.Curator@Label.EXAMPLE>', To: to, Subject: 'Re: Night Drive' }, 'Hi!\n\nThanks for the pitch,   we added your song to our playlist.\n'),
    { sender: 'Jo.Curator@label.example', subject: 'Re: Night Drive', snippet: 'Hi! Thanks for the pitch, we added your song to our playlist.', category: 'reply' }],
  ['HTML only, with styles, quoted history and a signature', (to) => rawMail({ From: 'curator@label.example', To: to, Subject: 'Re: pitch', 'Content-Type': 'text/html; charset=UTF-8' },
    '<html><head><style>p { color: red }</style><title>mail</title></head><body><p>We listened to <b>Night Drive</b> &amp; loved it.</p><p>It&#39;s on&nbsp;the list &#x2014; thanks!</p>'
    + '<div class="gmail_quote"><div class="gmail_attr">On Mon, Jan 4, 2027 at 9:00 AM Artist &lt;artist@gmail.com&gt; wrote:<br></div><blockquote class="gmail_quote">My old pitch about the song</blockquote></div>'
    + '<div class="gmail_signature" data-smartmail="gmail_signature">Jo | Label Records</div><script>steal()</script></body></html>'),
    { sender: 'curator@label.example', subject: 'Re: pitch', snippet: 'We listened to Night Drive & loved it. It\'s on the list — thanks!', category: 'reply' }],
  ['multipart with quoted history and a signature', (to) => multipart({ From: '"Sam" <sam@playlists.example>', To: to, Subject: 'Re: submission' }, [
    ['text/plain; charset=UTF-8', 'Sorry, we won\'t be adding this one.\nGood luck!\n\n-- \nSam\nPlaylists Inc.\n\nOn Mon, Jan 4, 2027 at 9:00 AM Artist\n<artist@gmail.com> wrote:\n> Here is my pitch\n> for Night Drive'],
    ['text/html; charset=UTF-8', '<p>Sorry, HTML copy</p>'],
  ]), { sender: 'sam@playlists.example', subject: 'Re: submission', snippet: 'Sorry, we won\'t be adding this one. Good luck!', category: 'reply' }],
  ['Outlook reply with its header block', (to) => rawMail({ From: 'lee@radio.example', To: to, Subject: 'RE: Night Drive' },
    'Submission received, thank you.\n\n________________________________\nFrom: Artist <artist@gmail.com>\nSent: Monday, January 4, 2027 9:00 AM\nSubject: Night Drive\n\nMy pitch'),
    { sender: 'lee@radio.example', subject: 'RE: Night Drive', snippet: 'Submission received, thank you.', category: 'reply' }],
  ['ISO-8859-1 body and encoded-word subjects', (to) => rawMail({
    From: '=?ISO-8859-1?Q?Ren=E9e?= <renee@label.example>', To: to,
    Subject: '=?ISO-8859-1?Q?R=E9ponse_=E0_votre_envoi?= =?UTF-8?B?IPCfjrY=?=',
    'Content-Type': 'text/plain; charset=ISO-8859-1', 'Content-Transfer-Encoding': 'quoted-printable',
  }, 'Merci, c\'est ajout=E9 =E0 la playlist =AB Nuit =BB.\n'),
    { sender: 'renee@label.example', subject: 'Réponse à votre envoi 🎶', snippet: 'Merci, c\'est ajouté à la playlist « Nuit ».', category: 'reply' }],
  ['a reply the artist forwarded by hand names the curator', (to) => rawMail({ From: 'Artist <artist@gmail.com>', To: to, Subject: 'Fwd: Re: Night Drive' },
    'FYI\n\n---------- Forwarded message ---------\nFrom: Jo Curator <jo@Label.example>\nDate: Mon, 4 Jan 2027 at 09:00\nSubject: Re: Night Drive\nTo: Artist <artist@gmail.com>\n\nWe added the track to our playlist!\n\nOn Sun, Jan 3, 2027 at 8:00 PM Artist <artist@gmail.com> wrote:\n> my pitch'),
    { sender: 'jo@label.example', subject: 'Re: Night Drive', snippet: 'We added the track to our playlist!', category: 'reply' }],
  ['an Outlook forward names the curator', (to) => rawMail({ From: 'artist@outlook.example', To: to, Subject: 'FW: Your submission' },
    'See below.\n\n________________________________\nFrom: Sam Radio <Sam@Radio.example>\nSent: Monday, January 4, 2027 9:00 AM\nTo: artist@outlook.example\nSubject: Your submission\n\nSorry, we passed on this one.\n\nSam'),
    { sender: 'Sam@radio.example', subject: 'Your submission', snippet: 'Sorry, we passed on this one. Sam', category: 'reply' }],
  ['a reply the mail filter forwarded keeps the curator as sender', (to) => rawMail({ From: 'Jo Curator <jo@label.example>', To: 'artist@gmail.com', Subject: 'Re: Night Drive', 'X-Forwarded-To': to, 'X-Forwarded-For': `artist@gmail.com ${to}` },
    'Your track is now under review.'),
    { sender: 'jo@label.example', subject: 'Re: Night Drive', snippet: 'Your track is now under review.', category: 'reply' }, 'artist@gmail.com'],
  ['a long reply is cut to 1,400 characters', (to) => rawMail({ From: 'long@label.example', To: to, Subject: 'Long', 'Content-Type': 'text/plain; charset=UTF-8' }, `${'ü'.repeat(1500)}\n`),
    { sender: 'long@label.example', subject: 'Long', snippet: 'ü'.repeat(1400), category: 'reply' }],
];

test('mail intake', async (t) => {
  const worker = await startWorker();
  t.after(() => worker.dispose());
  const eventsOf = async (account) => (await (await worker.fetch('/v1/events', { headers: account.auth })).json()).events;

  await t.test('what is kept of each message', async (t) => {
    for (const [name, message, expected, envelopeFrom] of CASES) {
      await t.test(name, async () => {
        const account = await newAccount(worker);
        const delivered = await worker.mail(envelopeFrom ?? expected.sender, account.email, message(account.email));
        assert.equal(delivered.status, 200, delivered.text);
        const [event, ...others] = await eventsOf(account);
        assert.equal(others.length, 0);
        assert.deepEqual({ sender: event.sender, subject: event.subject, snippet: event.snippet, category: event.category }, expected);
        assert.ok(event.id.length >= 1 && Buffer.byteLength(event.id) <= 160);
        assert.ok(Math.abs(Date.parse(event.received) - Date.now()) < 60_000, 'the time received');
      });
    }
  });

  await t.test('only the kept fields are stored: no quoted history, no other header', async () => {
    const account = await newAccount(worker);
    await worker.mail('curator@label.example', account.email, CASES[1][1](account.email));
    const row = await worker.db.prepare('SELECT * FROM messages WHERE account_id = (SELECT id FROM accounts WHERE relay = ?1)').bind(account.email.split('@')[0]).first();
    assert.deepEqual(Object.keys(row).sort(), ['account_id', 'category', 'id', 'message_key', 'received_at', 'sender', 'seq', 'snippet', 'subject']);
    assert.doesNotMatch(JSON.stringify(row), /old pitch|steal|Label Records|artist@gmail/);
  });

  await t.test('the forwarding confirmation in two languages keeps its code and link inside the program\'s cut', async () => {
    for (const message of [englishConfirmation, germanConfirmation]) {
      const account = await newAccount(worker);
      assert.equal((await worker.mail('forwarding-noreply@google.com', account.email, message(account.email))).status, 200);
      const [event] = await eventsOf(account);
      assert.equal(event.category, 'verification');
      assert.equal(event.sender, 'forwarding-noreply@google.com');
      // What the program shows: subject, " — ", snippet, cut to 1,450 bytes.
      const shown = Buffer.from(`${event.subject} — ${event.snippet}`).subarray(0, 1450).toString('utf8');
      assert.ok(shown.includes(CODE), shown);
      assert.ok(shown.includes(CONFIRMATION_LINK), shown);
    }
  });

  await t.test('the confirmation\'s subject from anyone else is an ordinary reply', async () => {
    const account = await newAccount(worker);
    const forged = englishConfirmation(account.email).replace('forwarding-noreply@google.com', 'forwarding-noreply@google.com.evil.example');
    await worker.mail('x@evil.example', account.email, forged);
    const [event] = await eventsOf(account);
    assert.equal(event.category, 'reply');
  });

  await t.test('the same Message-ID is kept once per account', async () => {
    const [first, second] = [await newAccount(worker), await newAccount(worker)];
    const message = (to) => rawMail({ From: 'jo@label.example', To: to, Subject: 'Once', 'Message-ID': '<same-id@label.example>' }, 'Only once.');
    for (const account of [first, first, second]) assert.equal((await worker.mail('jo@label.example', account.email, message(account.email))).status, 200);
    assert.equal((await eventsOf(first)).length, 1);
    assert.equal((await eventsOf(second)).length, 1, 'another account keeps its own copy');
  });

  await t.test('mail for an unknown address is rejected with a reason', async () => {
    const account = await newAccount(worker);
    const local = account.email.split('@')[0];
    for (const to of [`t-${'0'.repeat(24)}@${RELAY_DOMAIN}`, `${local}@other.example`, `postmaster@${RELAY_DOMAIN}`]) {
      const result = await worker.mail('jo@label.example', to, rawMail({ From: 'jo@label.example', To: to, Subject: 'Hello' }, 'Hi'));
      assert.equal(result.status, 400, to);
      assert.match(result.text, /rejected email with the following reason: \S/, to);
    }
    assert.equal((await eventsOf(account)).length, 0);
  });

  await t.test('a message past the parser\'s limits is kept as a note from its sender', async () => {
    const account = await newAccount(worker);
    // 60 nested multiparts: more than the Worker parses, fewer than the local endpoint refuses.
    let body = 'Hidden text';
    let type = 'text/plain';
    for (let depth = 0; depth < 60; depth++) {
      body = `--n${depth}\r\nContent-Type: ${type}\r\n\r\n${body}\r\n--n${depth}--`;
      type = `multipart/mixed; boundary="n${depth}"`;
    }
    const message = rawMail({ From: 'Jo <jo@label.example>', To: account.email, Subject: 'Deep', 'Content-Type': type }, body);
    assert.equal((await worker.mail('jo@label.example', account.email, message)).status, 200);
    const [event] = await eventsOf(account);
    assert.deepEqual([event.sender, event.snippet, event.category], ['jo@label.example', 'This message could not be read here. Read it in your mailbox.', 'reply']);
  });

  await t.test('a message too large to parse keeps its headers and a note', async () => {
    const account = await newAccount(worker);
    const attachment = Buffer.alloc(400 * 1024, 7).toString('base64').replace(/.{76}/g, '$&\r\n');
    const boundary = 'big_boundary';
    const message = rawMail({ From: 'Jo <jo@label.example>', To: account.email, Subject: 'Here is the =?UTF-8?Q?m=C3=A4ster?=', 'Content-Type': `multipart/mixed; boundary="${boundary}"` },
      `--${boundary}\r\nContent-Type: text/plain\r\n\r\nSee the attached master.\r\n--${boundary}\r\nContent-Type: audio/wav\r\nContent-Transfer-Encoding: base64\r\n\r\n${attachment}\r\n--${boundary}--\r\n`);
    assert.ok(message.length > 98_304 && message.length < 1_048_576, 'over the parse limit, under the local mail endpoint\'s 1 MiB');
    assert.equal((await worker.mail('jo@label.example', account.email, message)).status, 200);
    const [event] = await eventsOf(account);
    assert.equal(event.sender, 'jo@label.example');
    assert.equal(event.subject, 'Here is the mäster');
    assert.equal(event.snippet, 'This message is too large to preview here. Read it in your mailbox.');
  });
});
