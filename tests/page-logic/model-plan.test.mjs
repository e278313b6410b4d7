// A release plan as the workspace keeps it: what a load keeps of each
// record, in the one order every writer uses, and what it drops.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { cleanPlan, planRecord } from '../../page/script/model/model-plan.js';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';


test('each record is read field by field, in one order', () => {
  const cases = [
    [{ removed: true, done: '2027-01-04', offset: -20, step: 'editorial' }, { step: 'editorial', offset: -20, done: '2027-01-04', removed: true }],
    [{ step: 'editorial' }, null],
    [{ step: 'editorial', offset: -20.5, done: '2027-02-30', removed: 'yes' }, null],
    [{ step: 'week', offset: 400 }, null],
    [{ step: 'week', offset: -366 }, { step: 'week', offset: -366 }],
    [{ step: 'launch party', offset: 3 }, null],
    [{ step: 'own', id: 'own_1', title: '  Video  ', due: '2027-01-05', offset: 9, removed: true }, { step: 'own', id: 'own_1', title: 'Video', due: '2027-01-05' }],
    [{ step: 'own', id: 'own_1', title: 'x'.repeat(200), due: '2027-01-05', done: '2027-01-05' }, { step: 'own', id: 'own_1', title: 'x'.repeat(160), due: '2027-01-05', done: '2027-01-05' }],
    [{ step: 'own', id: '', title: 'Video', due: '2027-01-05' }, null],
    [{ step: 'own', id: 'own_1', title: ' ', due: '2027-01-05' }, null],
    [{ step: 'own', id: 'own_1', title: 'Video', due: '' }, null],
    ['editorial', null],
  ];
  for (const [input, expected] of cases) assert.deepEqual(planRecord(input), expected, JSON.stringify(input));
});

test('a plan keeps one record a step, the first winning, and nothing when nothing is left', () => {
  assert.deepEqual(cleanPlan([
    { step: 'week', done: '2027-01-04' }, { step: 'week', removed: true },
    { step: 'own', id: 'a', title: 'A', due: '2027-01-05' }, { step: 'own', id: 'a', title: 'B', due: '2027-01-06' },
    { step: 'own', id: 'month', title: 'Takes a step key', due: '2027-01-06' },
  ]), [{ step: 'week', done: '2027-01-04' }, { step: 'own', id: 'a', title: 'A', due: '2027-01-05' }]);
  assert.equal(cleanPlan([]), undefined);
  assert.equal(cleanPlan([{ step: 'week' }]), undefined);
  assert.equal(cleanPlan({ week: {} }), undefined);
  const many = Array.from({ length: 80 }, (_, i) => ({ step: 'own', id: 'o' + i, title: 'T', due: '2027-01-05' }));
  assert.equal(cleanPlan(many).length, 60);
});

test('a song keeps its plan through a load; one without stays without', () => {
  const input = starter();
  input.songs.push({ ...input.songs[0], id: 's2', releaseDate: '2027-02-01', plan: [{ step: 'release', done: '2027-02-01' }] });
  input.songs.push({ ...input.songs[0], id: 's3', releaseDate: '2027-02-01', plan: [{ step: 'release' }] });
  const loaded = sanitizeState(input);
  assert.deepEqual(loaded.songs[1].plan, [{ step: 'release', done: '2027-02-01' }]);
  assert.equal(Object.hasOwn(loaded.songs[2], 'plan'), false);
  assert.equal(Object.hasOwn(loaded.songs[0], 'plan'), false);
});
