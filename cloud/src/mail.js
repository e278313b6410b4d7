// Mail intake: what Email Routing's catch-all rule for the relay domain
// hands the Worker. Only sender, subject, snippet, category and the time
// received are kept; no body is logged.
import PostalMime from 'postal-mime';

import { RELAY_LOCAL_PATTERN, relayDomain } from './accounts.js';
import { numberSetting, randomHex, sha256Hex } from './http.js';
import { bareAddress, htmlToText, keptSubject, readBody } from './text.js';

// The mail provider's forwarding confirmation, known by its sender and the
// confirmation code its subject carries in every language.
const CONFIRMATION_SENDERS = new Set(['forwarding-noreply@google.com']);
const CONFIRMATION_SUBJECT = /\(#\d{5,12}\)/;
// What is read of an oversized message to keep its headers.
const HEADER_READ_LIMIT_BYTES = 64 * 1024;
export const TOO_LARGE_NOTE = 'This message is too large to preview here. Read it in your mailbox.';
export const UNREADABLE_NOTE = 'This message could not be read here. Read it in your mailbox.';
const SENDER_LIMIT_BYTES = 320;
// Far beyond any real reply, and a bound on the parser's work.
const PARSE_LIMITS = { maxNestingDepth: 50, maxPartCount: 500 };
const MESSAGE_ID_RANDOM_BYTES = 16;

// The relay address's local part when the mail is for one of ours, else null.
function relayLocalPart(to, env) {
  const address = String(to ?? '').trim().toLowerCase();
  const at = address.lastIndexOf('@');
  if (at < 0 || address.slice(at + 1) !== relayDomain(env)) return null;
  const local = address.slice(0, at);
  return RELAY_LOCAL_PATTERN.test(local) ? local : null;
}

// The header section of a stream: bytes up to the first empty line.
async function readHead(stream) {
  const reader = stream.getReader();
  const chunks = [];
  let size = 0;
  let text = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    size += value.byteLength;
    text += new TextDecoder('latin1').decode(value);
    const end = text.search(/\r?\n\r?\n/);
    if (end >= 0) {
      text = text.slice(0, end);
      break;
    }
    if (size >= HEADER_READ_LIMIT_BYTES) break;
  }
  await reader.cancel().catch(() => {});
  return `${text.slice(0, HEADER_READ_LIMIT_BYTES)}\r\n\r\n`;
}

// True when the message has a text/plain part of its own (postal-mime
// makes one from the HTML otherwise).
function hasPlainPart(raw) {
  const text = new TextDecoder('latin1').decode(raw);
  if (/^content-type:[ \t]*text\/plain/im.test(text)) return true;
  const headerEnd = text.search(/\r?\n\r?\n/);
  return !/^content-type:/im.test(headerEnd < 0 ? text : text.slice(0, headerEnd));
}

function limitedAddress(address) {
  return new TextEncoder().encode(address).length <= SENDER_LIMIT_BYTES ? address : '';
}

export function isConfirmation(sender, subject) {
  return CONFIRMATION_SENDERS.has(sender.toLowerCase()) && CONFIRMATION_SUBJECT.test(subject ?? '');
}

// The kept fields of one message.
export async function readMail(message, parseLimitBytes) {
  let email;
  let body = { sender: null, subject: null, snippet: '' };
  try {
    if (message.rawSize > parseLimitBytes) {
      email = await PostalMime.parse(await readHead(message.raw), PARSE_LIMITS);
      body.snippet = TOO_LARGE_NOTE;
    } else {
      const raw = new Uint8Array(await new Response(message.raw).arrayBuffer());
      email = await PostalMime.parse(raw, PARSE_LIMITS);
      const plain = (email.text ?? '').trim() !== '' && hasPlainPart(raw);
      const text = email.html && !plain ? await htmlToText(email.html) : email.text ?? '';
      body = readBody(text, email.subject);
    }
  } catch {
    // The parser refuses messages past its own limits (headers, parts,
    // nesting): the artist still learns that one came, and from whom.
    email = {};
    body = { sender: null, subject: null, snippet: UNREADABLE_NOTE };
  }
  const outerSender = bareAddress(email.from?.address ?? '') || bareAddress(message.from);
  const category = isConfirmation(outerSender, email.subject) ? 'verification' : 'reply';
  // A reply the artist forwarded by hand is the curator's, not the artist's.
  const sender = category === 'reply' && body.sender ? body.sender : outerSender;
  const messageId = (email.messageId ?? '').trim();
  return {
    sender: limitedAddress(sender),
    subject: keptSubject(category === 'reply' && body.subject !== null ? body.subject : email.subject),
    snippet: body.snippet,
    category,
    messageKey: messageId === '' ? null : await sha256Hex(messageId),
  };
}

export async function receiveMail(message, env) {
  const local = relayLocalPart(message.to, env);
  // Awaited: where the runtime hands the message over from another process
  // (wrangler dev), the rejection is a call that must land first.
  if (local === null) {
    await message.setReject('Unknown address');
    return;
  }
  const account = await env.DB.prepare('SELECT id FROM accounts WHERE relay = ?1').bind(local).first();
  if (account === null) {
    await message.setReject('This relay address does not exist or was deleted');
    return;
  }
  const kept = await readMail(message, numberSetting(env, 'MAIL_PARSE_LIMIT_BYTES'));
  const keepCount = numberSetting(env, 'KEPT_MESSAGES_PER_ACCOUNT');
  // The same Message-ID is kept once per account (the unique index); past
  // the per-account cap the oldest go first.
  await env.DB.batch([
    env.DB.prepare(
      'INSERT OR IGNORE INTO messages (account_id, id, message_key, sender, subject, snippet, category, received_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)',
    ).bind(account.id, `m-${randomHex(MESSAGE_ID_RANDOM_BYTES)}`, kept.messageKey, kept.sender, kept.subject, kept.snippet, kept.category, Date.now()),
    env.DB.prepare(
      'DELETE FROM messages WHERE account_id = ?1 AND seq <= (SELECT seq FROM messages WHERE account_id = ?1 ORDER BY seq DESC LIMIT 1 OFFSET ?2)',
    ).bind(account.id, keepCount),
  ]);
}
