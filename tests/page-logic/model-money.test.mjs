// The workspace's currency in every amount, and numbers read the way the
// artist types them, with a decimal comma or a decimal point.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { CURRENCIES, currencyOf, currencySymbol, knownCurrency, moneyText, typedNumber } from '../../page/script/model/model-money.js';
import { cash } from '../../page/script/display/display.js';
import { starter } from '../../page/script/model/model-state.js';
import { state, storeReplace } from '../../page/script/model/store.js';

test('each currency with its symbol on its side; none and unknown codes count in dollars', () => {
  const cases = [
    ['USD', 1234.5, '$1234.50'], ['EUR', 4.5, '€4.50'], ['GBP', 0, '£0.00'], ['CAD', 12, 'CA$12.00'],
    ['AUD', 12, 'A$12.00'], ['SEK', 450, '450.00 kr'], ['NOK', 9.99, '9.99 kr'], ['CHF', 20, 'CHF 20.00'],
    ['XYZ', 3, '$3.00'], [undefined, 3, '$3.00'], ['EUR', -25, '-€25.00'], ['SEK', -0.001, '0.00 kr'],
    ['EUR', null, '—'], ['EUR', Number.NaN, '—'],
  ];
  for (const [code, amount, expected] of cases) assert.equal(moneyText(amount, code), expected, `${code} ${amount}`);
  for (const code of ['USD', 'EUR', 'GBP', 'CAD', 'AUD', 'SEK']) assert.ok(Object.hasOwn(CURRENCIES, code), code);
  assert.deepEqual([knownCurrency('EUR'), knownCurrency('eur'), knownCurrency('__proto__')], ['EUR', '', '']);
  assert.deepEqual([currencyOf({}), currencyOf({ currency: 'GBP' }), currencyOf(null)], ['USD', 'GBP', 'USD']);
  assert.equal(currencySymbol('SEK'), 'kr');
});

test('every money text of the page follows the workspace currency', () => {
  storeReplace(starter());
  assert.equal(cash(4.5), '$4.50', 'a workspace without a currency, as earlier ones');
  state.currency = 'EUR';
  assert.equal(cash('4.5'), '€4.50');
  assert.equal(cash(null), '—');
  storeReplace(starter());
});

test('typed amounts: a decimal comma or point, grouped thousands, signs and codes; nothing unreadable becomes a number', () => {
  const cases = [
    ['4,50', 4.5], ['4.50', 4.5], ['4,5', 4.5], ['0,125', 0.125], ['0.003', 0.003], [',5', 0.5],
    ['1,234', 1234], ['1.234', 1234], ['12,345,678', 12345678], ['1.234.567', 1234567],
    ['1,234.50', 1234.5], ['1.234,50', 1234.5], ['1 234,50', 1234.5], ['1\u00a0234,50', 1234.5], ["1'234.50", 1234.5],
    ['€4,50', 4.5], ['4,50 €', 4.5], ['$ 12', 12], ['12 kr', 12], ['EUR 9', 9], ['-3,5', -3.5],
    ['  ', null], ['', null], [null, null], [7, 7],
    ['abc', Number.NaN], ['4,50,1', Number.NaN], ['1.2.3,4', Number.NaN], ['12,34.5', Number.NaN], ['1,2 Mio', Number.NaN],
    ['5K+', Number.NaN], ['~8000', Number.NaN], ['.', Number.NaN], ['1e5', Number.NaN],
  ];
  for (const [text, expected] of cases) {
    const got = typedNumber(text);
    if (Number.isNaN(expected)) assert.ok(Number.isNaN(got), `${text} is no number, got ${got}`);
    else assert.equal(got, expected, String(text));
  }
});
