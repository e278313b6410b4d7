// What is kept of a mail's text: the new words of the reply, without quoted
// history, attributions, forwarding headers and signatures, folded to one
// line and cut short.

// Long enough for a forwarding confirmation's code and link, short enough
// to stay inside the program's cut of subject and snippet (1,450 bytes).
export const SNIPPET_LIMIT_CHARS = 1400;
export const SUBJECT_LIMIT_CHARS = 300;

const FORWARD_MARKERS = [
  /^-{2,}\s*(forwarded message|weitergeleitete nachricht|message transféré|mensaje reenviado|messaggio inoltrato|doorgestuurd bericht)\s*-{2,}$/i,
  /^(begin forwarded message|anfang der weitergeleiteten nachricht|début du message réexpédié)\s*:$/i,
];
const ORIGINAL_MARKERS = [
  /^-{2,}\s*(original message|ursprüngliche nachricht|message d'origine|mensaje original|messaggio originale|oorspronkelijk bericht)\s*-{2,}$/i,
  /^_{10,}$/,
];
const ATTRIBUTION_START = /^(on|am|le|el|il|op|em)\s/i;
const ATTRIBUTION_END = /(wrote|schrieb|a écrit|escribió|ha scritto|schreef|escreveu)\s*:$/i;
const HEADER_FROM = /^(from|von|de|da|van)\s*:/i;
const HEADER_SENT = /^(sent|date|gesendet|datum|envoyé|enviado|fecha|inviato|verzonden|data)\s*:/i;
const SIGNATURE = [/^--\s?$/, /^sent from my /i, /^get outlook for /i, /^sent from (mail|yahoo|outlook)/i, /^von meinem .* gesendet/i, /^envoyé de mon /i];
const FORWARD_SUBJECT_PREFIX = /^\s*((fwd?|wg|tr|rv|enc|i)\s*:\s*)+/i;
const ADDRESS = /<?([^\s<>"':;,()]+@[A-Za-z0-9.-]+\.[A-Za-z0-9-]+)>?/;

export function foldWhitespace(text) {
  return text.replace(/\s+/gu, ' ').trim();
}

// The first `limit` characters (code points, so no pair is split).
export function cutChars(text, limit) {
  if (text.length <= limit) return text;
  let out = '';
  let count = 0;
  for (const char of text) {
    if (count === limit) break;
    out += char;
    count += 1;
  }
  return out;
}

export function keptSubject(subject) {
  return cutChars(foldWhitespace(subject ?? ''), SUBJECT_LIMIT_CHARS);
}

// "local@domain" with the domain lower-cased; '' when there is no address.
export function bareAddress(text) {
  const match = ADDRESS.exec(text ?? '');
  if (!match) return '';
  const address = match[1];
  const at = address.lastIndexOf('@');
  return `${address.slice(0, at)}@${address.slice(at + 1).toLowerCase()}`;
}

function lineOf(lines, i) {
  return (lines[i] ?? '').trim();
}

// The lines of a reply up to its quoted history or signature.
function newWords(lines) {
  const kept = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lineOf(lines, i);
    if (line.startsWith('>')) continue;
    if (ORIGINAL_MARKERS.some((marker) => marker.test(line))) break;
    if (FORWARD_MARKERS.some((marker) => marker.test(line))) break;
    if (SIGNATURE.some((marker) => marker.test(line))) break;
    // An attribution may wrap onto the next line.
    if (ATTRIBUTION_START.test(line) && (ATTRIBUTION_END.test(line) || ATTRIBUTION_END.test(`${line} ${lineOf(lines, i + 1)}`))) break;
    if (HEADER_FROM.test(line) && [1, 2, 3].some((step) => HEADER_SENT.test(lineOf(lines, i + step)))) break;
    kept.push(line);
  }
  return kept.join('\n');
}

// A forwarded message inside the body: its sender, subject and words.
function forwardedPart(lines, outerSubject) {
  const start = lines.findIndex((line) => FORWARD_MARKERS.some((marker) => marker.test(line.trim())));
  let at = start;
  if (at < 0) {
    // Outlook forwards with the "Original Message" rule or a plain header block.
    if (!FORWARD_SUBJECT_PREFIX.test(outerSubject ?? '')) return null;
    at = lines.findIndex((line, i) => ORIGINAL_MARKERS.some((marker) => marker.test(line.trim())) || (HEADER_FROM.test(line.trim()) && [1, 2, 3].some((step) => HEADER_SENT.test(lineOf(lines, i + step)))));
    if (at < 0) return null;
    if (!HEADER_FROM.test(lineOf(lines, at))) at += 1;
  } else {
    at += 1;
  }
  let sender = '';
  let subject = '';
  let i = at;
  for (; i < lines.length; i++) {
    const line = lineOf(lines, i);
    if (line === '') {
      if (sender !== '' || subject !== '') break;
      continue;
    }
    const header = /^([^:]{1,20}?)\s*:\s*(.*)$/.exec(line);
    if (!header) break;
    if (HEADER_FROM.test(line) && sender === '') sender = bareAddress(header[2]);
    else if (/^(subject|betreff|objet|asunto|oggetto|onderwerp|assunto)$/i.test(header[1])) subject = header[2];
  }
  if (sender === '') return null;
  return { sender, subject, text: newWords(lines.slice(i)) };
}

// { sender, subject, snippet } of a plain text body; sender and subject are
// those of a forwarded message when the body holds one, else null.
export function readBody(text, outerSubject) {
  const lines = (text ?? '').replace(/\r\n?/g, '\n').split('\n');
  const forwarded = forwardedPart(lines, outerSubject);
  if (forwarded) {
    return {
      sender: forwarded.sender,
      subject: forwarded.subject || (outerSubject ?? '').replace(FORWARD_SUBJECT_PREFIX, ''),
      snippet: cutChars(foldWhitespace(forwarded.text), SNIPPET_LIMIT_CHARS),
    };
  }
  return { sender: null, subject: null, snippet: cutChars(foldWhitespace(newWords(lines)), SNIPPET_LIMIT_CHARS) };
}

const NAMED_ENTITIES = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ', ndash: '–', mdash: '—', hellip: '…',
  lsquo: '‘', rsquo: '’', ldquo: '“', rdquo: '”', copy: '©', reg: '®', trade: '™', euro: '€', middot: '·', bull: '•',
  eacute: 'é', egrave: 'è', agrave: 'à', aacute: 'á', ccedil: 'ç', uuml: 'ü', ouml: 'ö', auml: 'ä', szlig: 'ß', ntilde: 'ñ', zwnj: '', zwj: '',
};

export function decodeEntities(text) {
  return text.replace(/&(#x[0-9a-f]{1,6}|#[0-9]{1,7}|[a-z]{2,8});/gi, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff) ? String.fromCodePoint(code) : '';
    }
    return NAMED_ENTITIES[name] ?? whole;
  });
}

// Elements whose text is never the reply: code, styling, quoted history
// (Gmail, Apple Mail and Outlook quote in blockquote) and signatures.
const SKIPPED = ['head', 'script', 'style', 'title', 'template', 'blockquote', '.gmail_signature', '[data-smartmail]', '#Signature', '.moz-signature'];
const BLOCK_TAG = /<\/?(?:br|p|div|li|tr|table|hr|h[1-6]|pre|ul|ol)\b[^>]*>/gi;

// The text of an HTML body, one line per block. The platform's streaming
// HTML parser drops what is never the reply; the tags left are then
// stripped as text, since a callback per element costs far more CPU than a
// large mail may take.
export async function htmlToText(html) {
  let rewriter = new HTMLRewriter();
  const drop = { element: (element) => element.remove() };
  for (const selector of SKIPPED) rewriter = rewriter.on(selector, drop);
  rewriter = rewriter.onDocument({ comments: (comment) => comment.remove() });
  const kept = await rewriter.transform(new Response(html, { headers: { 'Content-Type': 'text/html; charset=utf-8' } })).text();
  // Line breaks in the source mean nothing in HTML; blocks make the lines.
  const text = kept.replace(/\s+/g, ' ').replace(BLOCK_TAG, '\n').replace(/<[^>]*>/g, '');
  return decodeEntities(text);
}
