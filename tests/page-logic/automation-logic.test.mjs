// The update panel's status texts.
import assert from 'node:assert/strict';
import test from 'node:test';

import { loadPageLogic } from './support/page_script.mjs';

loadPageLogic();
const { updateCheckText, updateCheckFailureText } = globalThis;

test('a newer release names its version and notes and asks for trust', () => {
  assert.equal(
    updateCheckText({ available: true, current: '0.2.1', version: '0.3.0', notes: 'Faster sync.' }),
    'Version 0.3.0 is available. Faster sync. Install only if you trust the published release.',
  );
});

test('a newer release without notes', () => {
  assert.equal(
    updateCheckText({ available: true, current: '0.2.1', version: '0.3.0', notes: '' }),
    'Version 0.3.0 is available.  Install only if you trust the published release.',
  );
});

test('no newer release names the running version', () => {
  assert.equal(updateCheckText({ available: false, current: '0.2.1', version: '0.2.1', notes: 'x' }),
    'App is up to date (version 0.2.1).');
});

test('a failed check says why and that work can go on', () => {
  assert.equal(updateCheckFailureText('Connect the Trackwell online service to check updates'),
    'Cannot check updates: Connect the Trackwell online service to check updates. You can continue using Trackwell.');
});
