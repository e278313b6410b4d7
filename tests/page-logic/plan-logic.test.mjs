// A release plan: the steps a release date makes (today, past, soon, far,
// a leap day), what the artist's ticks, moves, removals and own steps keep,
// a release date moved either way, this week's steps across releases and
// the plan's words on the Pitch page.
import assert from 'node:assert/strict';
import test from 'node:test';

import './support/page_logic.mjs';
import { sanitizeState, starter } from '../../page/script/model/model-state.js';
import { addOwnStep, moveStep, planMoveText, planPitchNotices, releasePlan, removeStep, restoreSteps, stepDueText, tickStep, undatedReleases, weekSteps } from '../../page/script/sections/plan-logic.js';


const DAY = '2027-01-04';

function workspaceWith(songs, fields = {}) {
  return { ...starter(), activeSong: 's0', ...fields, songs: songs.map((song, i) => ({ id: 's' + i, title: 'Song ' + i, url: '', genre: 'Trap', mood: '', about: '', ...song })) };
}

const planOf = (workspace, release, day = DAY) => releasePlan(workspace, release, day).steps.map((step) => [step.key, step.due, step.state]);

test('the plan a release date makes, on a day', () => {
  const cases = [
    ['in 8 weeks', DAY, '2027-03-01', [
      ['editorial', '2027-02-01', 'later'], ['curatorOpen', '2027-02-08', 'later'], ['curatorClose', '2027-02-15', 'later'],
      ['followups', '2027-02-15', 'later'], ['release', '2027-03-01', 'later'], ['week', '2027-03-08', 'later'],
      ['month', '2027-03-29', 'later'],
    ]],
    // Made late: what can no longer be done has passed, not gone overdue.
    ['in 3 days', DAY, '2027-01-07', [
      ['editorial', '2026-12-10', 'passed'], ['curatorOpen', '2026-12-17', 'passed'], ['curatorClose', '2026-12-24', 'passed'],
      ['followups', '2026-12-24', 'overdue'], ['release', '2027-01-07', 'soon'], ['week', '2027-01-14', 'later'],
      ['month', '2027-02-04', 'later'],
    ]],
    ['today', DAY, DAY, [
      ['editorial', '2026-12-07', 'passed'], ['curatorOpen', '2026-12-14', 'passed'], ['curatorClose', '2026-12-21', 'passed'],
      ['followups', '2026-12-21', 'overdue'], ['release', DAY, 'soon'], ['week', '2027-01-11', 'later'],
      ['month', '2027-02-01', 'later'],
    ]],
    ['past', DAY, '2026-10-01', [
      ['editorial', '2026-09-03', 'passed'], ['curatorOpen', '2026-09-10', 'passed'], ['curatorClose', '2026-09-17', 'passed'],
      ['followups', '2026-09-17', 'passed'], ['release', '2026-10-01', 'passed'], ['week', '2026-10-08', 'passed'],
      ['month', '2026-10-29', 'passed'],
    ]],
    ['a leap day', '2028-02-01', '2028-02-29', [
      ['editorial', '2028-02-01', 'soon'], ['curatorOpen', '2028-02-08', 'later'], ['curatorClose', '2028-02-15', 'later'],
      ['followups', '2028-02-15', 'later'], ['release', '2028-02-29', 'later'], ['week', '2028-03-07', 'later'],
      ['month', '2028-03-28', 'later'],
    ]],
    ['a week after release', DAY, '2026-12-28', [
      ['editorial', '2026-11-30', 'passed'], ['curatorOpen', '2026-12-07', 'passed'], ['curatorClose', '2026-12-14', 'passed'],
      ['followups', '2026-12-14', 'passed'], ['release', '2026-12-28', 'passed'], ['week', DAY, 'soon'],
      ['month', '2027-01-25', 'later'],
    ]],
  ];
  for (const [name, day, releaseDate, expected] of cases) {
    const workspace = workspaceWith([{ releaseDate }]);
    assert.deepEqual(planOf(workspace, workspace.songs[0], day), expected, name);
  }
  const none = workspaceWith([{}, { releaseDate: '2027-02-30' }]);
  assert.equal(releasePlan(none, none.songs[0], DAY), null);
  assert.equal(releasePlan(none, none.songs[1], DAY), null, 'a date that names no day makes no plan');
  assert.deepEqual(undatedReleases(none).map((release) => release.id), ['s0', 's1']);
});

test("the follow-up step comes when the Follow-ups card first has one of the release's pitches due", () => {
  const entry = (id, songId, status, sent, fields = {}) => ({ id, songId, playlistId: 'fog', status, sent, spent: null, streams: null, listeners: null, playlistUrl: '', notes: '', customPitch: null, ...fields });
  const followUpStep = (workspace, release = workspace.songs[0]) => planOf(workspace, release).find(([key]) => key === 'followups');
  // Nothing sent yet: the card's days after the curator window opens.
  assert.deepEqual(followUpStep(workspaceWith([{ releaseDate: '2027-03-01' }], { followUpDays: 10 })), ['followups', '2027-02-18', 'later']);
  const cases = [
    // [entries, followUpDays, due]
    [[entry('a', 's0', 'submitted', '2027-01-02'), entry('b', 's0', 'submitted', '2026-12-31')], undefined, '2027-01-07'],
    [[entry('a', 's0', 'submitted', '2027-01-02'), entry('b', 's0', 'submitted', '2026-12-31', { snoozed: '2027-01-12' })], undefined, '2027-01-09'],
    [[entry('a', 's0', 'submitted', '2027-01-02')], 14, '2027-01-16'],
    // Answered, only shortlisted, or for another release: the plan's own day.
    [[entry('a', 's0', 'accepted', '2027-01-02'), entry('b', 's0', 'saved', ''), entry('c', 's1', 'submitted', '2026-12-01')], undefined, '2027-02-15'],
  ];
  for (const [entries, followUpDays, due] of cases) {
    const workspace = workspaceWith([{ releaseDate: '2027-03-01' }, { releaseDate: '2027-04-01' }], { entries, followUpDays });
    assert.equal(followUpStep(workspace)[1], due, JSON.stringify(entries));
  }
});

test('ticks, moves, removals and own steps: kept as changes, read back through a load byte for byte', () => {
  const workspace = workspaceWith([{ releaseDate: '2027-01-20' }]);
  const release = workspace.songs[0];
  assert.equal(tickStep(release, 'editorial', true, DAY), true);
  assert.equal(moveStep(workspace, release, 'curatorOpen', '2027-01-05'), true);
  assert.equal(removeStep(release, 'week'), true);
  assert.equal(addOwnStep(release, '  Shoot the video  ', '2027-01-08', 'own_video'), true);
  assert.equal(addOwnStep(release, '   ', '2027-01-08'), false, 'a step without a name');
  assert.equal(addOwnStep(release, 'Party', 'soon'), false, 'a step without a day');
  assert.equal(moveStep(workspace, release, 'release', '2029-01-01'), false, 'more than a year from release day');
  assert.equal(tickStep(release, 'nothing', true, DAY), false);
  assert.deepEqual(release.plan, [
    { step: 'editorial', done: DAY }, { step: 'curatorOpen', offset: -15 }, { step: 'week', removed: true },
    { step: 'own', id: 'own_video', title: 'Shoot the video', due: '2027-01-08' },
  ]);
  const steps = releasePlan(workspace, release, DAY).steps;
  assert.deepEqual(steps.map((step) => [step.key, step.due, stepDueText(step)]), [
    ['editorial', '2026-12-23', 'Done ' + DAY], ['curatorClose', '2027-01-06', 'Due in 2 days'],
    ['followups', '2027-01-06', 'Due in 2 days'], ['curatorOpen', '2027-01-05', 'Due tomorrow'],
    ['own_video', '2027-01-08', 'Due in 4 days'], ['release', '2027-01-20', 'Due in 16 days'],
    ['month', '2027-02-17', 'Due in 44 days'],
  ].sort((a, b) => a[1].localeCompare(b[1])));
  assert.equal(releasePlan(workspace, release, DAY).removed, 1);

  const backup = JSON.stringify(workspace);
  assert.equal(JSON.stringify(sanitizeState(JSON.parse(backup))), backup);

  // Back to how the plan makes it: nothing is kept, and the field goes.
  assert.equal(moveStep(workspace, release, 'curatorOpen', '2026-12-30'), true);
  assert.equal(restoreSteps(release), true);
  assert.equal(restoreSteps(release), false);
  assert.equal(tickStep(release, 'editorial', false, DAY), true);
  assert.equal(removeStep(release, 'own_video'), true);
  assert.equal(Object.hasOwn(release, 'plan'), false);
  assert.equal(JSON.stringify(sanitizeState(JSON.parse(JSON.stringify(workspace)))), JSON.stringify(workspace));
});

test('a release date moved later and earlier moves the steps that hang on it, and says so', () => {
  const workspace = workspaceWith([{ releaseDate: '2027-03-01' }]);
  const release = workspace.songs[0];
  tickStep(release, 'editorial', true, DAY);
  moveStep(workspace, release, 'curatorOpen', '2027-02-05');
  addOwnStep(release, 'Order vinyl', '2027-02-10', 'own_vinyl');
  const before = Object.fromEntries(planOf(workspace, release).map(([key, due]) => [key, due]));
  const cases = [
    ['2027-03-08', 'Release date 7 days later: 6 plan steps moved with it; your own steps keep their days.', 7],
    ['2027-02-22', 'Release date 14 days earlier: 6 plan steps moved with it; your own steps keep their days.', -7],
  ];
  let last = '2027-03-01';
  for (const [date, said, shift] of cases) {
    assert.equal(planMoveText(release, last, date), said);
    release.releaseDate = date;
    last = date;
    const after = Object.fromEntries(planOf(workspace, release).map(([key, due]) => [key, due]));
    for (const key of Object.keys(before)) {
      const expected = key === 'own_vinyl' ? before[key] : addDaysText(before[key], shift);
      assert.equal(after[key], expected, key + ' after the move to ' + date);
    }
  }
  assert.equal(planMoveText(release, '2027-02-22', '2027-02-22'), '');
  assert.equal(planMoveText(release, '2027-02-22', ''), 'Without a release date its plan rests until it has one.');
  assert.equal(planMoveText({ id: 'x' }, '', '2027-02-22'), 'Its release plan is on the Overview.');
  assert.equal(planMoveText({ id: 'x' }, '2027-02-22', '2027-02-23'), 'Release date 1 day later: 7 plan steps moved with it.');
});

function addDaysText(day, count) {
  const date = new Date(day + 'T00:00:00Z');
  date.setUTCDate(date.getUTCDate() + count);
  return date.toISOString().slice(0, 10);
}

test("this week: every release's steps due in seven days, overdue first, nothing done or passed", () => {
  const workspace = workspaceWith([
    { releaseDate: '2027-01-07' }, // release day in 3 days, follow-ups 11 days overdue
    { releaseDate: '2027-01-30' }, // editorial 2 days overdue, curator window opens in 5 days
    { releaseDate: '2026-12-29' }, // release day 6 days ago, results after a week in 1 day
    {},
    { releaseDate: '2027-06-01' },
  ]);
  tickStep(workspace.songs[0], 'followups', true, DAY);
  addOwnStep(workspace.songs[2], 'Thank the curators', '2027-01-03', 'own_thanks');
  const rows = weekSteps(workspace, DAY).map(({ release, step }) => [release.id, step.key, stepDueText(step)]);
  assert.deepEqual(rows, [
    ['s2', 'release', '6 days overdue'],
    ['s1', 'editorial', '2 days overdue'],
    ['s2', 'own_thanks', '1 day overdue'],
    ['s2', 'week', 'Due tomorrow'],
    ['s0', 'release', 'Due in 3 days'],
    ['s1', 'curatorOpen', 'Due in 5 days'],
  ]);
  assert.deepEqual(undatedReleases(workspace).map((release) => release.id), ['s3']);
});

test("Pitch says when the plan's curator window closed, and when an editorial pitch comes too late", () => {
  const closed = "The curator window of this release's plan closed on 2027-01-07: curators may have filled their lists for release day already.";
  const late = "Too late for an editorial pitch: the streaming service's editors need the song at least 7 days before release day, by 2027-01-14.";
  const cases = [
    // [day, change to the plan, notices]
    ['2026-12-20', null, []],
    ['2027-01-07', null, []],
    ['2027-01-08', null, [closed]],
    ['2027-01-14', null, [closed]],
    ['2027-01-15', null, [late]],
    ['2027-01-21', null, [late]],
    ['2027-01-22', null, []],
    ['2027-01-10', (release) => removeStep(release, 'curatorClose'), []],
    ['2027-01-18', (release) => tickStep(release, 'editorial', true, '2026-12-20'), []],
    ['2027-01-18', (release) => removeStep(release, 'editorial'), []],
  ];
  for (const [day, edit, expected] of cases) {
    const workspace = workspaceWith([{ releaseDate: '2027-01-21' }]);
    if (edit) edit(workspace.songs[0]);
    assert.deepEqual(planPitchNotices(workspace, workspace.songs[0], day), expected, day);
  }
  assert.deepEqual(planPitchNotices(workspaceWith([{}]), workspaceWith([{}]).songs[0], DAY), []);
});
