// Address-like texts built from the pieces where URL parsers differ or
// rewrite: case, dots, ports, escapes, credentials, punycode, numbers as
// hosts, white space. The same fixed sequence every run.
const PIECES = [
  'https://', 'https://', 'https://', 'http://', 'HTTPS://', 'a', 'b', 'z', 'Q', '0', '7', '-', '.', '..', '/', '/', '//',
  '?', '#', '%', '%2e', '%2E', 'xn--', 'xn--p1ai', '@', ':', ':443', ':8080', ' ', '\t', '\\', "'", '!', '~', '$', '&',
  '(', ')', '*', '+', ',', ';', '=', 'é', '[', ']', '0x', '1.2.3', '127.0.0.1', 'localhost', 'open.spotify.com',
  'playlist', 'ABC', '_', '^', '|', '`', '{', '"', '<',
];

// Host-like starts, so that many samples are close to a plain address.
const HOST_PIECES = ['a', 'b', 'z', '0', '7', '-', '.', 'xn--', 'xn--p1ai', 'open.spotify.com', 'localhost', '1.2.3', '0x1f', 'Q'];

export function addressSamples(count = 20000) {
  let state = 12345;
  const random = () => ((state = (state * 48271) % 2147483647) / 2147483647);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const samples = [];
  for (let i = 0; i < count; i += 1) {
    let text = '';
    if (random() < 0.5) {
      text = 'https://';
      for (let j = 1 + Math.floor(random() * 4); j > 0; j -= 1) text += pick(HOST_PIECES);
      text += '/';
    } else if (random() < 0.85) {
      text = 'https://';
    }
    for (let j = Math.floor(random() * 8); j >= 0; j -= 1) text += pick(PIECES);
    samples.push(text);
  }
  return samples;
}
