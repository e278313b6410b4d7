// The display helpers: what every page shows for stored values.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { SafeHTML, cash, esc, fmt, html, rateKind, statHTML, statusTag, tag, textDirection, trustedHTML } from '../../page/script/display/display.js';


test('esc makes any stored value safe inside markup and attributes', () => {
  assert.equal(esc(`<img src=x onerror="a('b')">&amp;`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;amp;');
  assert.equal(esc(null), '');
  assert.equal(esc(undefined), '');
  assert.equal(esc(0), '0');
});

test('fmt shows whole numbers with US grouping, and a dash for unknown', () => {
  const cases = [
    [28300, '28,300'], ['28300', '28,300'], [2.5, '3'], [-2.5, '-3'], [2.49, '2'], [-0.4, '0'],
    [1234567.5, '1,234,568'], [0, '0'], ['', '—'], [null, '—'], [undefined, '—'], ['many', '—'], ['1,000', '—'],
  ];
  for (const [input, expected] of cases) assert.equal(fmt(input), expected, `fmt(${String(input)})`);
});

test('fmt groups digits as the browser\'s US-English formatter does, at every length and beyond exact integers', () => {
  const browser = new Intl.NumberFormat('en-US', { maximumFractionDigits: 0 });
  const values = [
    1, 9, 10, 99, 100, 999, 1000, 9999, 10000, 99999, 100000, 999999, 1000000, 1234567, 12345678, 123456789,
    1000000000, 98765432101, Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER + 1, 2 ** 60, 1e21, 1.5e300,
    999.5, 999999.5, 0.5, 1e-9,
  ];
  for (const value of values) {
    for (const signed of [value, -value]) {
      const rounded = Math.sign(signed) * Math.round(Math.abs(signed));
      assert.equal(fmt(signed), browser.format(rounded === 0 ? 0 : rounded), `fmt(${signed})`);
    }
  }
});

test('cash shows dollars with two decimals and no grouping', () => {
  const cases = [[0, '$0.00'], [1234.5, '$1234.50'], ['6', '$6.00'], [0.125, '$0.13'], [null, '—'], ['', '—'], ['$5', '—']];
  for (const [input, expected] of cases) assert.equal(cash(input), expected, `cash(${String(input)})`);
});

test('status pills: one colour and text per status, anything else shows as saved', () => {
  const cases = [
    ['saved', '<span class="pill blue">Saved</span>'],
    ['submitted', '<span class="pill gold">Submitted</span>'],
    ['accepted', '<span class="pill green">Accepted</span>'],
    ['declined', '<span class="pill red">Declined</span>'],
    ['followup', '<span class="pill purple">Follow up</span>'],
    ['Accepted', '<span class="pill blue">Saved</span>'],
    ['toString', '<span class="pill blue">Saved</span>'],
    [undefined, '<span class="pill blue">Saved</span>'],
  ];
  for (const [status, expected] of cases) assert.equal(String(statusTag(status)), expected, String(status));
});

test('playlist pills: featured first, else the platform coloured by rate type', () => {
  assert.equal(String(tag({ featured: true, platform: 'Groover', rateType: 'share' })), '<span class="pill green">★ High-acceptance focus</span>');
  assert.equal(String(tag({ featured: false, platform: 'Groover', rateType: 'share' })), '<span class="pill purple">Groover</span>');
  assert.equal(String(tag({ featured: false, platform: '<b>X</b>', rateType: 'unknown' })), '<span class="pill blue">&lt;b&gt;X&lt;/b&gt;</span>');
});

test('stat cards escape label, value and help', () => {
  assert.equal(
    String(statHTML([['Leads', '17', 'Unique'], ['<i>', 5, '"help"']])),
    '<div class="card stat"><small>Leads</small><strong>17</strong><span>Unique</span></div>' +
      '<div class="card stat"><small>&lt;i&gt;</small><strong>5</strong><span>&quot;help&quot;</span></div>',
  );
});

test('html escapes every value it is given and keeps its own markup', () => {
  const cases = [
    ['<b>', '&lt;b&gt;'], ['a & b', 'a &amp; b'], ['"quoted"', '&quot;quoted&quot;'], ["it's", 'it&#39;s'],
    ['&amp;', '&amp;amp;'], ['plain', 'plain'], ['${x}', '${x}'],
    [0, '0'], [1.5, '1.5'], [-2, '-2'], [null, ''], [undefined, ''], [false, 'false'],
    // Text that was markup once is text again: only what html made is markup.
    [String(html`<b>${'x'}</b>`), '&lt;b&gt;x&lt;/b&gt;'],
  ];
  for (const [value, expected] of cases) {
    assert.equal(String(html`<td title="${value}">${value}</td>`), `<td title="${expected}">${expected}</td>`, String(value));
  }
  assert.equal(String(html`<a href="/x?a=1&amp;b=2">&nbsp;</a>`), '<a href="/x?a=1&amp;b=2">&nbsp;</a>');
  assert.equal(String(html``), '');
  assert.equal(String(html`${'<'}${'>'}`), '&lt;&gt;');
});

test('html inserts nested results and arrays of them as markup, escaping plain items', () => {
  const cell = (value) => html`<td>${value}</td>`;
  assert.equal(String(html`<tr>${cell('<1>')}</tr>`), '<tr><td>&lt;1&gt;</td></tr>');
  assert.equal(String(html`<tr>${['a', '<b>'].map(cell)}</tr>`), '<tr><td>a</td><td>&lt;b&gt;</td></tr>');
  assert.equal(String(html`<p>${['<i>', 2, null, [html`<br>`, '&']]}</p>`), '<p>&lt;i&gt;2<br>&amp;</p>');
  assert.equal(String(html`<ul>${[]}</ul>`), '<ul></ul>');
  assert.equal(String(html`<p>${statusTag('declined')}</p>`), '<p><span class="pill red">Declined</span></p>');
  // Results can be given to innerHTML, which takes their text.
  assert.equal(`${html`<i>${'&'}</i>`}`, '<i>&amp;</i>');
  assert.ok(html`x` instanceof SafeHTML);
});

test('trustedHTML is the one way to insert markup html did not build', () => {
  assert.equal(String(html`<p>${trustedHTML('<b>bold</b> &amp;')}</p>`), '<p><b>bold</b> &amp;</p>');
  assert.equal(String(html`<p>${trustedHTML(null)}${trustedHTML(7)}</p>`), '<p>7</p>');
  assert.equal(String(html`<p>${[trustedHTML('<hr>'), '<hr>']}</p>`), '<p><hr>&lt;hr&gt;</p>');
});

test('textDirection: the first letter with a direction decides, as dir="auto" does', () => {
  const cases = [
    ['Night Drive', 'ltr'], ['שיר הלילה', 'rtl'], ['أغنية الليل الطويل', 'rtl'],
    // Digits, blanks, punctuation and emoji have no direction of their own.
    ['2026 — שיר', 'rtl'], ['  (أغنية)', 'rtl'], ['🎵 ליל', 'rtl'], ['🎵 Night', 'ltr'],
    ['Night שיר', 'ltr'], ['Ünïcode', 'ltr'], ['日本の歌', 'ltr'], ['Ελληνικά', 'ltr'],
    // Outside the basic plane: Phoenician reads right to left.
    ['\u{10900}\u{10901}', 'rtl'], ['ﭐﭑ presentation forms', 'rtl'],
    ['', 'ltr'], ['123', 'ltr'], [null, 'ltr'], [undefined, 'ltr'],
  ];
  for (const [text, expected] of cases) assert.equal(textDirection(text), expected, JSON.stringify(text));
});

test('rateKind names only the kinds it knows; anything else is a plain rate', () => {
  const cases = [['approval', 'approval'], ['share', 'share'], ['unknown', 'rate'], ['Share', 'rate'], ['', 'rate'], [undefined, 'rate']];
  for (const [rateType, expected] of cases) assert.equal(rateKind({ rateType }), expected, String(rateType));
});
