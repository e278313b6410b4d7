// The Automation page against the real program and the project's fake online
// service: connecting with an invitation, the inbox poll that applies clear
// submission receipts on its own and queues every other reply, the review
// queue with its matching dialog, imports, and the inbox buttons. Every
// acknowledgement must follow the save that stores its reply's outcome, so
// that no reply is applied twice or lost across reloads and failing saves.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { SERVICE_URL, accounts, startOnlineService } from './support/online_service.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { entryOf, saveShots } from './support/scout_pitch.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import {
  eventually, onlyExpectedStatusErrors, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument,
} from './support/workspace.mjs';

const FOG = 'Fog Lights Workout Trap';
const RUN = 'Run It Up: Motivation Trap';
const RAPSTARS = 'Rap Stars After Dark';
const MARKUP = '<img src=x onerror="window.hacked=1"><b>bold</b>';

function workspaceDocument() {
  return {
    ...starterDocument(),
    songs: [
      { id: 'night', title: 'Night Drive', url: '', genre: 'Melodic rap', mood: '', about: '' },
      { id: 'day', title: 'Day Ride', url: '', genre: 'Trap', mood: '', about: '' },
    ],
    activeSong: 'night',
    entries: [
      entryOf('e-sub', 'night', 'run', 'submitted', { sent: '2026-01-05' }),
      entryOf('e-acc', 'day', 'rapstars', 'accepted', { sent: '2026-01-02', notes: 'Placed in January' }),
    ],
  };
}

const fingerprint = (id) => JSON.stringify(['forwarded-email', id]);
const localDay = () => new Date().toLocaleDateString('en-CA');
const text = (page, selector) => page.locator(selector).textContent();

// Every acknowledgement went out after a saved state that holds the outcome
// of each id it acknowledges: the fingerprint handled, or a record queued.
function assertAcksCovered(posts) {
  const saved = [];
  for (const post of posts) {
    if (post.path === '/api/state' && post.status === 200) saved.push(post);
    if (post.path !== '/api/ack') continue;
    const before = saved.filter((state) => state.at <= post.at).at(-1);
    assert.ok(before, 'an acknowledgement before any save');
    const known = new Set([...before.body.state.processedEvents, ...before.body.state.autoQueue.map((record) => record.fingerprint)]);
    for (const id of post.body.ids) assert.ok(known.has(fingerprint(id)), `${id} acknowledged before a save held its outcome`);
  }
}

function answerDialogs(page) {
  const seen = [];
  const answers = [];
  page.on('dialog', (dialog) => {
    seen.push([dialog.type(), dialog.message()]);
    const answer = answers.shift() ?? 'accept';
    dialog[answer]().catch(() => {});
  });
  return { seen, answers };
}

// Answers to the inbox poll that pages of the browser received.
let inboxAnswers = 0;

// Opens the page on Automation once its start-up poll has been answered, so
// mail sent afterwards waits for the next poll.
async function openAutomation(t, browser, url) {
  const before = inboxAnswers;
  const opened = await openWorkspace(t, browser, url);
  await opened.page.click('[data-page="automation"]');
  await opened.page.locator('#liveAutoCard').waitFor();
  await eventually(() => inboxAnswers > before, { what: 'the start-up poll' });
  await opened.page.waitForTimeout(200);
  return opened;
}

async function stored(url) {
  return (await readStored(url)).state;
}

// The queue as the page shows it: source, match line, decision, approvable.
function queueView(page) {
  return page.locator('#autoQueue tbody tr').evaluateAll((rows) => rows.map((row) => {
    const cells = row.querySelectorAll('td');
    return {
      source: cells[0].querySelector('strong').textContent,
      match: cells[0].querySelector('small').textContent,
      issue: cells[0].querySelector('.issue')?.textContent ?? '',
      decision: cells[1].textContent.trim(),
      preview: cells[2].querySelector('span').textContent,
      approvable: !cells[3].querySelector('[data-autoapprove]').disabled,
    };
  }));
}

async function refreshInbox(page) {
  await page.click('#inboxRefresh');
  await eventually(async () => (await text(page, '#toast')) === 'Inbox checked', { what: 'the inbox check' });
}

const stateFolder = (trackwell) => path.join(trackwell.env.LOCALAPPDATA, 'Trackwell');

test('Automation against the real program and the online service', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const { info, control } = await startOnlineService(t);
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  browser.context.on('response', (response) => {
    if (new URL(response.url()).pathname === '/api/events') inboxAnswers += 1;
  });
  await storeDocument(trackwell.url, workspaceDocument());
  await control('POST', '/invites', { codes: ['invite-code-0001', 'invite-code-0002'] });
  let relay = '';
  const mail = async (mails) => (await control('POST', '/mail', { email: relay, mails })).ids;
  const waiting = async () => (await accounts(control)).find((account) => account.email === relay).events.map((event) => event.id);

  await t.test('connect with an invitation code', async (t) => {
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    const dialogs = answerDialogs(page);
    await eventually(async () => (await text(page, '#liveBadge')) === 'Needs setup', { what: 'the set-up state' });
    assert.equal(await page.locator('#inboxSetup').isVisible(), true);
    assert.equal(await page.locator('#inboxConnected').isVisible(), false);
    assert.equal(await page.locator('#inboxInvite').getAttribute('type'), 'password');

    await page.fill('#inboxEndpoint', SERVICE_URL);
    await page.fill('#inboxInvite', 'not-an-invitation');
    await page.click('#inboxConnect');
    await eventually(() => dialogs.seen.length === 1, { what: 'the refusal' });
    assert.deepEqual(dialogs.seen[0], ['alert', 'Could not connect: Connection failed: service returned HTTP 403']);
    assert.equal(await page.locator('#inboxSetup').isVisible(), true);

    await page.fill('#inboxEndpoint', ` ${SERVICE_URL.toUpperCase()} `);
    await page.fill('#inboxInvite', ' invite-code-0001 ');
    await page.click('#inboxConnect');
    await eventually(async () => (await text(page, '#toast')) === 'Secure inbox connected', { what: 'the connection' });
    [{ email: relay }] = await accounts(control);
    assert.equal(await text(page, '#liveBadge'), '✓ Connected');
    assert.equal(await text(page, '#inboxAddress'), relay);
    assert.equal(await page.inputValue('#inboxInvite'), '');
    assert.equal(await page.locator('#inboxSetup').isVisible(), false);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'inboxCopy');

    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: trackwell.url.replace(/\/$/, '') });
    await page.click('#inboxCopy');
    await eventually(async () => (await text(page, '#toast')) === 'Forwarding address copied', { what: 'the copy' });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), relay);
    assert.equal(dialogs.seen.length, 1);
    assert.deepEqual(onlyExpectedStatusErrors(problems, 400), []);
  });

  const ids = {};

  await t.test('one poll applies a trusted receipt on its own and queues every other reply; acknowledged after the save', async (t) => {
    const { page, posts, problems } = await openAutomation(t, browser, trackwell.url);
    [ids.receipt, ids.accepted, ids.finalReceipt, ids.confirmation, ids.unmatched] = await mail([
      { sender: 'noreply@groover.co', subject: 'Submission received: Night Drive', snippet: `Your track was sent to ${FOG}.`, category: 'curator' },
      { sender: 'curator@fogline.example', subject: 'Good news', snippet: `We added your song Night Drive to ${RUN}`, category: 'curator' },
      { sender: 'team@submithub.com', subject: 'We received your submission', snippet: `Day Ride for ${RAPSTARS}`, category: 'curator' },
      { sender: 'forwarding-noreply@google.com', subject: 'Gmail Forwarding Confirmation', snippet: `Click to confirm ${MARKUP}`, category: 'verification' },
      { sender: 'someone@example.com', subject: 'Placement', snippet: 'We placed your song in rotation', category: 'curator' },
    ]);
    await refreshInbox(page);
    await eventually(async () => (await waiting()).length === 0, { what: 'every event acknowledged', timeoutMs: 8_000 });

    const state = await stored(trackwell.url);
    const made = state.entries.find((entry) => entry.songId === 'night' && entry.playlistId === 'fog');
    assert.deepEqual({ ...made, id: 'x' }, entryOf('x', 'night', 'fog', 'submitted', {
      sent: localDay(), notes: `[Forwarded email] Submission received: Night Drive — Your track was sent to ${FOG}.`,
    }));
    assert.deepEqual(state.processedEvents, [fingerprint(ids.receipt)]);
    assert.deepEqual(state.autoQueue.map((record) => [record.eventId, record.entryId, record.status, record.issue]), [
      [ids.accepted, 'e-sub', 'accepted', ''],
      [ids.finalReceipt, 'e-acc', 'submitted', ''],
      [ids.confirmation, '', '', 'No matching submission'],
      [ids.unmatched, '', 'accepted', 'No matching submission'],
    ]);
    assert.equal(state.entries.find((entry) => entry.id === 'e-acc').status, 'accepted', 'a final decision waits for review');
    assertAcksCovered(posts);
    assert.deepEqual(posts.filter((post) => post.path === '/api/ack').flatMap((post) => post.body.ids).sort(),
      [ids.receipt, ids.accepted, ids.finalReceipt, ids.confirmation, ids.unmatched].sort());

    const rows = await queueView(page);
    assert.deepEqual(rows.map((row) => [row.source, row.match, row.issue, row.decision, row.approvable]), [
      ['forwarded-email', `${RUN} · Night Drive`, '', 'Accepted', true],
      ['forwarded-email', `${RAPSTARS} · Day Ride`, '', 'Submitted', true],
      ['forwarded-email', 'Unknown playlist', 'No matching submission', 'Unknown', false],
      ['forwarded-email', 'Unknown playlist', 'No matching submission', 'Accepted', false],
    ]);
    // Outside text stays text.
    assert.equal(rows[2].preview, `Gmail Forwarding Confirmation — Click to confirm ${MARKUP}`);
    assert.equal(await page.locator('#autoQueue img, #autoQueue b').count(), 0);
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    assert.equal(await text(page, '#autoQueueCount'), '4 updates');
    const stats = await page.locator('#automationStats .stat').evaluateAll((cards) => cards.map((card) => [card.querySelector('small').textContent, card.querySelector('strong').textContent]));
    assert.deepEqual(stats, [['Pending review', '4'], ['Needs matching', '2'], ['Processed', '1'], ['Awaiting replies', '2']]);

    // The next poll finds nothing new and saves nothing.
    const before = posts.length;
    await refreshInbox(page);
    await page.waitForTimeout(800);
    assert.equal(posts.length, before);
    assert.deepEqual(problems, []);
  });

  await t.test('review: approve, the final-decision question, dismiss, and matching through the dialog', async (t) => {
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    const dialogs = answerDialogs(page);
    const keys = new Map((await stored(trackwell.url)).autoQueue.map((record) => [record.eventId, record.key]));
    const button = async (kind, id) => page.locator(`[${kind}="${keys.get(id)}"]`);
    const saved = (check, what) => eventually(async () => check(await stored(trackwell.url)), { what });
    const statusOf = (doc, id) => doc.entries.find((entry) => entry.id === id).status;

    await (await button('data-autoapprove', ids.accepted)).click();
    assert.equal(await text(page, '#undoToast .undotext'), 'Tracker updated');
    let state = await saved((doc) => statusOf(doc, 'e-sub') === 'accepted' && doc, 'the approval saved');
    assert.equal(state.entries.find((entry) => entry.id === 'e-sub').notes.split('\n').at(-1).replace(/ \d{4}-\d\d-\d\dT[\d:]+Z/, ' T'),
      `[forwarded-email T] Good news — We added your song Night Drive to ${RUN}`);
    // The focus goes on to the row now in its place.
    assert.equal(await page.evaluate(() => document.activeElement.dataset.automatch), keys.get(ids.finalReceipt));

    // A pending status over a final decision asks first; cancelling changes nothing.
    dialogs.answers.push('dismiss');
    await (await button('data-autoapprove', ids.finalReceipt)).click();
    assert.deepEqual(dialogs.seen.at(-1), ['confirm', 'This update would replace a final decision with a pending status. Continue?']);
    assert.equal((await queueView(page)).length, 3);
    await (await button('data-autoapprove', ids.finalReceipt)).click();
    assert.equal(dialogs.seen.length, 2);
    assert.equal((await queueView(page)).length, 2);
    await saved((doc) => statusOf(doc, 'e-acc') === 'submitted', 'the final decision replaced');

    // A forwarding confirmation can only be dismissed.
    assert.equal(await (await button('data-autoapprove', ids.confirmation)).isDisabled(), true);
    await (await button('data-autodismiss', ids.confirmation)).click();
    assert.equal(await text(page, '#undoToast .undotext'), 'Update dismissed');

    // The unmatched acceptance: choose its submission, then approve.
    await (await button('data-automatch', ids.unmatched)).click();
    await page.locator('#autoMatchDialog').waitFor({ state: 'visible' });
    const options = await page.locator('#autoMatchSelect option').evaluateAll((all) => all.map((option) => option.textContent));
    assert.deepEqual(options, ['Choose a submission', `Night Drive → ${RUN} (accepted)`, `Day Ride → ${RAPSTARS} (submitted)`, `Night Drive → ${FOG} (submitted)`]);
    const made = (await stored(trackwell.url)).entries.find((entry) => entry.playlistId === 'fog').id;
    await page.selectOption('#autoMatchSelect', made);
    await page.click('#autoMatchForm [type="submit"]');
    assert.equal(await text(page, '#toast'), 'Reply matched. Click Approve to update Tracker.');
    assert.equal(await page.locator('#autoMatchDialog').isVisible(), false);
    const approve = await button('data-autoapprove', ids.unmatched);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.autoapprove), keys.get(ids.unmatched));
    await approve.click();
    // The match's toast gives way to the approval's offer of Undo: it is no longer true.
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Tracker updated');
    assert.equal(await page.locator('#toast').evaluate((box) => box.classList.contains('show')), false);

    await eventually(async () => (await stored(trackwell.url)).autoQueue.length === 0, { what: 'the saved review' });
    state = await stored(trackwell.url);
    assert.deepEqual(state.entries.map((entry) => [entry.id === made ? 'made' : entry.id, entry.status]), [['e-sub', 'accepted'], ['e-acc', 'submitted'], ['made', 'accepted']]);
    assert.deepEqual(state.processedEvents, [ids.receipt, ids.accepted, ids.finalReceipt, ids.confirmation, ids.unmatched].map(fingerprint));
    assert.equal(await page.locator('#autoQueue .empty p').textContent(), 'Nothing needs your attention. Automatically matched replies update the Tracker without approval.');
    assert.equal(await text(page, '#autoQueueCount'), '0 updates');
    assert.deepEqual(problems, []);
  });

  await t.test('a poll keeps the rows already shown, with an opened preview; the columns line up across rows', async (t) => {
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    await page.setViewportSize({ width: 1400, height: 900 });
    const [first] = await mail([{ sender: 'curator@fogline.example', subject: 'Good news', snippet: `We added your song Night Drive to ${RUN}`, category: 'curator' }]);
    // A poll waits while the last one's outcome is being saved.
    const polled = async () => {
      await refreshInbox(page);
      await eventually(async () => (await waiting()).length === 0, { what: 'the reply acknowledged', timeoutMs: 8_000 });
    };
    await polled();
    await page.click('#autoQueue details summary');
    await page.locator('#autoQueue tbody tr').evaluate((row) => (window.shownRow = row));

    const [second] = await mail([{ sender: 'team@submithub.com', subject: 'Declined', snippet: `Day Ride is not a fit for ${RAPSTARS}`, category: 'curator' }]);
    await polled();
    assert.deepEqual((await queueView(page)).map((row) => row.preview), [
      `Good news — We added your song Night Drive to ${RUN}`, `Declined — Day Ride is not a fit for ${RAPSTARS}`,
    ]);
    const kept = await page.evaluate(() => {
      const row = document.querySelector('#autoQueue tbody tr');
      return { same: row === window.shownRow, open: row.querySelector('details').open };
    });
    assert.deepEqual(kept, { same: true, open: true });
    // A row whose match changes is made again in its place; the other stays.
    await page.locator('#autoQueue tbody tr').nth(1).evaluate((row) => (window.shownRow = row));
    await page.locator('[data-automatch]').first().click();
    await page.selectOption('#autoMatchSelect', 'e-acc');
    await page.click('#autoMatchForm [type="submit"]');
    assert.equal((await queueView(page))[0].match, `${RAPSTARS} · Day Ride`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#autoQueue tbody tr')[1] === window.shownRow), true);
    // The rows are laid out one by one; their cells still stand under the headings.
    const offsets = await page.locator('#autoQueue tr').evaluateAll((rows) => rows.map((row) =>
      [...row.children].map((cell) => Math.round(cell.getBoundingClientRect().left))));
    for (const row of offsets.slice(1)) assert.deepEqual(row, offsets[0]);

    const keys = new Map((await stored(trackwell.url)).autoQueue.map((record) => [record.eventId, record.key]));
    for (const id of [first, second]) await page.click(`[data-autodismiss="${keys.get(id)}"]`);
    await eventually(async () => (await stored(trackwell.url)).autoQueue.length === 0, { what: 'the dismissals saved' });
    assert.deepEqual(problems, []);
  });

  await t.test('the manual form and imports: the same report twice stages nothing the second time', async (t) => {
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    const dialogs = answerDialogs(page);
    // The list of submissions is built once the form comes into view.
    assert.equal(await page.locator('#autoSimpleSubmission option').count(), 0);
    await page.click('.manualtools summary');
    await eventually(async () => (await page.locator('#autoSimpleSubmission option').count()) > 0, { what: 'the list of submissions' });
    // The form lists submissions still waiting first.
    const choices = await page.locator('#autoSimpleSubmission option').evaluateAll((all) => all.map((option) => option.textContent));
    assert.deepEqual(choices, ['Choose a submission', `Day Ride → ${RAPSTARS} (submitted)`, `Night Drive → ${RUN} (accepted)`, `Night Drive → ${FOG} (accepted)`]);
    await page.selectOption('#autoSimpleSubmission', 'e-acc');
    await page.selectOption('#autoSimpleStatus', 'followup');
    await page.selectOption('#autoSimpleSource', 'SubmitHub');
    await page.fill('#autoSimpleMessage', 'Ping me\nin two weeks');
    await page.fill('#autoSimpleUrl', 'http://not-secure.example');
    await page.click('#autoSimpleSubmit');
    assert.equal(await text(page, '#toast'), 'Enter a valid HTTPS playlist URL or leave it blank');
    await page.fill('#autoSimpleUrl', '');
    await page.click('#autoSimpleSubmit');
    assert.equal(await text(page, '#toast'), '1 staged · 0 duplicates · 0 skipped');
    assert.deepEqual(await Promise.all(['#autoSimpleStatus', '#autoSimpleMessage', '#autoSimpleUrl', '#autoSimpleSubmission'].map((id) => page.inputValue(id))),
      ['', '', '', 'e-acc']);
    const savedQueue = (length) => eventually(async () => {
      const doc = await stored(trackwell.url);
      return doc.autoQueue.length === length && doc;
    }, { what: `a saved queue of ${length}` });
    let queue = (await savedQueue(1)).autoQueue;
    assert.deepEqual([queue[0].entryId, queue[0].status, queue[0].source, queue[0].message], ['e-acc', 'followup', 'SubmitHub', 'Ping me\nin two weeks']);
    assert.match(queue[0].eventId, /^manual-[0-9a-z]+$/);

    // Tabs, by keyboard too.
    await page.focus('#autoTabEasy');
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await page.evaluate(() => [document.activeElement.id, ...['Easy', 'Help', 'Import'].map((tab) => document.getElementById('autoPanel' + tab).hidden)]),
      ['autoTabHelp', true, false, true]);
    await page.click('[data-autoopen="easy"]');
    assert.equal(await page.locator('#autoPanelEasy').isVisible(), true);
    await page.click('#autoTabImport');
    assert.equal(await page.locator('#autoTabImport').getAttribute('aria-selected'), 'true');

    const report = JSON.stringify({ events: [
      { event_id: 'sheet-1', submission_id: 'e-sub', status: 'declined', source: 'Groover' },
      { song: 'night drive', playlist: FOG.toUpperCase(), status: 'placed', message: 'Added on Friday' },
    ] });
    await page.click('.pastebox summary');
    await page.fill('#autoPaste', report);
    await page.click('#autoParse');
    assert.equal(await text(page, '#toast'), '2 staged · 0 duplicates · 0 skipped');
    await page.click('#autoParse');
    assert.equal(await text(page, '#toast'), '0 staged · 2 duplicates · 0 skipped');
    await page.fill('#autoPaste', '{"rows": []}');
    await page.click('#autoParse');
    assert.deepEqual(dialogs.seen.at(-1), ['alert', 'Invalid response data: Expected a JSON array or {"events":[...]}']);

    const csv = (name, content) => ({ name, mimeType: 'text/csv', buffer: Buffer.from(content) });
    await page.setInputFiles('#autoFile', csv('replies.CSV', 'song,playlist\nNight Drive,Fog'));
    await eventually(() => dialogs.seen.length === 2, { what: 'the refused CSV' });
    assert.deepEqual(dialogs.seen.at(-1), ['alert', 'Import failed: Expected a status or decision column in the response CSV']);
    assert.equal(await page.inputValue('#autoFile'), '');
    await page.setInputFiles('#autoFile', csv('replies.csv', `"event_id","submission_id","status","source"\r\n"sheet-1","e-sub","declined","Groover"\r\n"sheet-2","e-sub","declined","Groover"`));
    await eventually(async () => (await text(page, '#toast')) === '1 staged · 1 duplicates · 0 skipped', { what: 'the CSV import' });
    await page.setInputFiles('#autoFile', { name: 'big.json', mimeType: 'application/json', buffer: Buffer.alloc(2 * 1024 * 1024 + 1, 0x20) });
    await eventually(() => dialogs.seen.length === 3, { what: 'the refused file' });
    assert.deepEqual(dialogs.seen.at(-1), ['alert', 'Import failed: File exceeds 2 MB']);

    // Clearing the queue records nothing as handled, so the report stages again.
    const handled = (await savedQueue(4)).processedEvents;
    dialogs.answers.push('dismiss');
    await page.click('#autoClear');
    assert.equal((await queueView(page)).length, 4);
    await page.click('#autoClear');
    assert.deepEqual(dialogs.seen.at(-1), ['confirm', 'Discard all staged updates without changing Tracker?']);
    assert.equal((await queueView(page)).length, 0);
    assert.deepEqual((await savedQueue(0)).processedEvents, handled);
    await page.fill('#autoPaste', report);
    await page.click('#autoParse');
    assert.equal(await text(page, '#toast'), '2 staged · 0 duplicates · 0 skipped');
    const doc = await savedQueue(2);
    const fogEntry = doc.entries.find((entry) => entry.playlistId === 'fog').id;
    assert.deepEqual(doc.autoQueue.map((record) => [record.entryId, record.label]), [['e-sub', 'e-sub'], [fogEntry, FOG.toUpperCase()]]);

    // The two files it offers.
    const [example] = await Promise.all([page.waitForEvent('download'), page.click('#automationTemplate')]);
    assert.equal(example.suggestedFilename(), 'trackwell_response_example.json');
    assert.equal(JSON.parse(fs.readFileSync(await example.path(), 'utf8')).events[0].submission_id, 'REPLACE_WITH_TRACKER_ENTRY_ID');
    const [reference] = await Promise.all([page.waitForEvent('download'), page.click('#autoIDs')]);
    assert.equal(reference.suggestedFilename(), `trackwell-submission-ids-${new Date().toLocaleDateString('en-CA')}.csv`);
    const referenceText = fs.readFileSync(await reference.path(), 'utf8');
    assert.ok(referenceText.startsWith('\uFEFF'), 'the byte-order mark first');
    const lines = referenceText.slice(1).split('\r\n');
    assert.equal(lines[0], '"submission_id","song_id","song","playlist_id","playlist","curator","platform","status"');
    assert.equal(lines[1], `"e-sub","night","Night Drive","run","${RUN}","${seedPlaylists().find((p) => p.id === 'run').curator}","Groover","accepted"`);
    await page.click('#autoClear');
    await eventually(async () => (await stored(trackwell.url)).autoQueue.length === 0, { what: 'the cleared queue saved' });
    assert.deepEqual(problems, []);
  });

  await t.test('a reload before the acknowledgement went out applies nothing twice', async (t) => {
    const { page, posts, problems } = await openAutomation(t, browser, trackwell.url);
    [ids.lostAckReceipt, ids.lostAckReply] = await mail([
      { sender: 'noreply@one-submit.com', subject: 'Your track is under review', snippet: `Day Ride — ${FOG}`, category: 'curator' },
      { sender: 'curator@example.com', subject: 'Sorry', snippet: `We passed on Day Ride for ${RUN}`, category: 'curator' },
    ]);
    // The acknowledgement never reaches the program.
    await page.route('**/api/ack', (route) => route.abort());
    await refreshInbox(page);
    await eventually(() => posts.some((post) => post.path === '/api/ack'), { what: 'the acknowledgement attempt' });
    await page.unroute('**/api/ack');
    const saved = await stored(trackwell.url);
    assert.equal(saved.entries.find((entry) => entry.songId === 'day' && entry.playlistId === 'fog').status, 'submitted');
    assert.deepEqual(saved.autoQueue.map((record) => [record.eventId, record.status, record.entryId]), [[ids.lostAckReply, 'declined', '']]);
    assert.deepEqual((await waiting()).sort(), [ids.lostAckReceipt, ids.lostAckReply].sort());

    const reopened = await openAutomation(t, browser, trackwell.url);
    await page.close();
    // The start-up poll recognises both and only acknowledges them again.
    await eventually(async () => (await waiting()).length === 0, { what: 'the late acknowledgement', timeoutMs: 8_000 });
    const state = await stored(trackwell.url);
    const entry = state.entries.find((item) => item.songId === 'day' && item.playlistId === 'fog');
    assert.equal(entry.notes, `[Forwarded email] Your track is under review — Day Ride — ${FOG}`);
    assert.equal(state.entries.filter((item) => item.songId === 'day' && item.playlistId === 'fog').length, 1);
    assert.deepEqual(state.autoQueue.map((record) => record.eventId), [ids.lostAckReply]);
    assert.equal(await text(reopened.page, '#toast'), '0 staged · 1 duplicates · 0 skipped');
    assertAcksCovered(reopened.posts);
    assert.deepEqual(reopened.problems, []);
    assert.deepEqual(problems.filter((problem) => !problem.includes('net::ERR_FAILED')), []);
  });

  await t.test('a failing save sends no acknowledgement; the reply is applied once when saving works again, or after a reload', async (t) => {
    const { page, posts, problems } = await openAutomation(t, browser, trackwell.url);
    const dialogs = answerDialogs(page);
    // A folder where the program writes its temporary file makes every save fail.
    const blocker = path.join(stateFolder(trackwell), 'secure-state.bin.tmp');
    fs.mkdirSync(blocker);
    [ids.failingSave] = await mail([{ sender: 'noreply@groover.co', subject: 'Submission received', snippet: `Night Drive to ${RAPSTARS}`, category: 'curator' }]);
    await refreshInbox(page);
    await eventually(() => posts.filter((post) => post.path === '/api/state').length >= 2, { what: 'a failed save and its retry', timeoutMs: 6_000 });
    await Promise.all(posts.map((post) => post.answered));
    assert.deepEqual([...new Set(posts.map((post) => `${post.path} ${post.status}`))], ['/api/state 500']);
    assert.match(await text(page, '#liveMiniStats'), /^Save problem: /);
    assert.deepEqual(await waiting(), [ids.failingSave]);

    fs.rmdirSync(blocker);
    await eventually(async () => (await waiting()).length === 0, { what: 'the acknowledgement after the save', timeoutMs: 6_000 });
    const state = await stored(trackwell.url);
    const entry = state.entries.find((item) => item.songId === 'night' && item.playlistId === 'rapstars');
    assert.equal(entry.notes, `[Forwarded email] Submission received — Night Drive to ${RAPSTARS}`);
    assertAcksCovered(posts);

    // Failing again, then reloaded before any save: nothing of it was stored,
    // so the reopened page applies it, once.
    fs.mkdirSync(blocker);
    [ids.reloaded] = await mail([{ sender: 'noreply@groover.co', subject: 'Submission received', snippet: `Day Ride to ${RUN}`, category: 'curator' }]);
    await refreshInbox(page);
    await eventually(() => posts.some((post) => post.path === '/api/state' && post.body && post.body.state.entries.some((item) => item.songId === 'day' && item.playlistId === 'run')),
      { what: 'a save of the reply applied in memory' });
    await page.close({ runBeforeUnload: true });
    await eventually(() => dialogs.seen.some(([type]) => type === 'beforeunload'), { what: 'the leave-page question' });
    fs.rmdirSync(blocker);
    assert.equal((await stored(trackwell.url)).entries.some((item) => item.songId === 'day' && item.playlistId === 'run'), false);
    const reopened = await openAutomation(t, browser, trackwell.url);
    await eventually(async () => (await waiting()).length === 0, { what: 'the reply applied after the reload', timeoutMs: 8_000 });
    const after = (await stored(trackwell.url)).entries.filter((item) => item.songId === 'day' && item.playlistId === 'run');
    assert.deepEqual(after.map((item) => [item.status, item.notes]), [['submitted', `[Forwarded email] Submission received — Day Ride to ${RUN}`]]);
    assertAcksCovered(reopened.posts);
    assert.deepEqual(onlyExpectedStatusErrors(problems, 500), []);
    assert.deepEqual(reopened.problems, []);
  });

  await t.test('an inbox answer that arrives while a save is on its way is acknowledged only after the next save', async (t) => {
    const { page, posts, problems } = await openAutomation(t, browser, trackwell.url);
    [ids.race] = await mail([{ sender: 'noreply@groover.co', subject: 'Submission received', snippet: `Day Ride to ${RAPSTARS} again`, category: 'curator' }]);
    await control('POST', '/fault', { path: '/v1/events', times: 1, answer: { delayMs: 1500, json: { events: (await accounts(control)).find((a) => a.email === relay).events } } });
    await page.click('#inboxRefresh');
    // A change while the program waits for the service: its save goes out
    // before the answer is applied, and is stored after it.
    await page.waitForTimeout(300);
    await page.click('#newSongTop');
    await eventually(async () => (await waiting()).length === 0, { what: 'the acknowledgement', timeoutMs: 10_000 });
    assertAcksCovered(posts);
    const saves = posts.filter((post) => post.path === '/api/state');
    assert.ok(saves.length >= 2, 'the change was saved, then the reply');
    assert.equal(saves[0].body.state.processedEvents.includes(fingerprint(ids.race)), false, 'the first save went out before the answer');
    assert.deepEqual(problems, []);
  });

  await t.test('a poll that fails says so, on the line and in the check\'s own message, and changes nothing', async (t) => {
    const { page, posts, problems } = await openAutomation(t, browser, trackwell.url);
    await mail([{ sender: 'noreply@groover.co', subject: 'Submission received', snippet: `Night Drive to ${RUN}`, category: 'curator' }]);
    await control('POST', '/fault', { path: '/v1/events', times: 1, answer: { status: 500, json: { error: 'down' } } });
    await page.click('#inboxRefresh');
    const failure = 'Inbox sync issue: Cannot reach secure email inbox: service returned HTTP 500';
    await eventually(async () => (await text(page, '#toast')) === failure, { what: 'the failed check' });
    assert.equal(await text(page, '#liveMiniStats'), failure);
    assert.deepEqual(posts, []);
    assert.equal((await waiting()).length, 1);
    // The next check brings it.
    await refreshInbox(page);
    await eventually(async () => (await waiting()).length === 0, { what: 'the reply on the next check' });
    assert.deepEqual(onlyExpectedStatusErrors(problems, 502), []);
  });

  await t.test('a service that refuses the stored account: the card says so and how to reconnect, never Connected', async (t) => {
    await control('POST', '/fault', { path: '/v1/events', answer: { status: 401, json: { error: 'unknown token' } } });
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    await eventually(async () => (await text(page, '#liveBadge')) === 'Refused by the service', { what: 'the refused state' });
    assert.equal(await page.locator('#liveBadge').getAttribute('class'), 'pill red');
    assert.equal(await text(page, '#liveDescription'),
      'The online service refused this computer\'s stored account (HTTP 401), so no curator replies arrive. ' +
      'To reconnect, choose Disconnect this computer below, then connect again with your connection link and a new invitation code.');
    assert.equal(await page.locator('#inboxDisconnect').isVisible(), true, 'the way to reconnect is at hand');
    assert.equal(await page.locator('#inboxSetup').isVisible(), false);
    // The next status still reads the refusal from the program, not "Connected".
    await page.click('#inboxRefresh');
    await eventually(async () => (await text(page, '#toast')).startsWith('Inbox sync issue: '), { what: 'the failed check' });
    assert.equal(await text(page, '#liveBadge'), 'Refused by the service');
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      assert.deepEqual(await axeViolations(page), [], `the refused card at ${width} px`);
    }
    await saveShots(page, 'automation-refused');

    // Accepted again: Connected again, at the next check.
    await control('POST', '/clear-faults');
    await refreshInbox(page);
    assert.equal(await text(page, '#liveBadge'), '✓ Connected');
    assert.deepEqual(onlyExpectedStatusErrors(problems, 502), []);
  });

  await t.test('disconnect and delete, each after its question', async (t) => {
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    const dialogs = answerDialogs(page);
    await eventually(async () => (await text(page, '#liveBadge')) === '✓ Connected', { what: 'the connected state' });
    dialogs.answers.push('dismiss');
    await page.click('#inboxDisconnect');
    assert.deepEqual(dialogs.seen.at(-1), ['confirm', 'Disconnect this computer? Your forwarding inbox may continue receiving mail until forwarding is turned off in Gmail.']);
    assert.equal(await text(page, '#liveBadge'), '✓ Connected');
    await page.click('#inboxDisconnect');
    await eventually(async () => (await text(page, '#liveBadge')) === 'Needs setup', { what: 'the disconnection' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'inboxEndpoint');
    assert.equal((await accounts(control)).length, 1, 'the online inbox stays');

    await page.fill('#inboxEndpoint', SERVICE_URL);
    await page.fill('#inboxInvite', 'invite-code-0002');
    await page.click('#inboxConnect');
    await eventually(async () => (await text(page, '#liveBadge')) === '✓ Connected', { what: 'the new connection' });
    assert.equal((await accounts(control)).length, 2);
    dialogs.answers.push('dismiss');
    await page.click('#inboxDelete');
    assert.deepEqual(dialogs.seen.at(-1), ['confirm', 'Delete your online Trackwell inbox and all stored email previews? This cannot be undone. Turn off Gmail forwarding afterward.']);
    assert.equal((await accounts(control)).length, 2);
    await page.click('#inboxDelete');
    await eventually(async () => (await text(page, '#toast')) === 'Online inbox deleted', { what: 'the deletion' });
    assert.deepEqual((await accounts(control)).map((account) => account.email), [relay]);
    assert.equal(await text(page, '#liveBadge'), 'Needs setup');
    assert.equal(dialogs.seen.filter(([type]) => type === 'alert').length, 0);
    assert.deepEqual(problems, []);
  });

  await t.test('past a thousand submissions the matching dialog lists one release at a time', async (t) => {
    const document = workspaceDocument();
    const [model] = seedPlaylists();
    document.playlists = seedPlaylists();
    for (let i = 0; i < 1000; i += 1) {
      document.playlists.push({ ...model, id: `p${i}`, name: `Playlist ${i}` });
      document.entries.push(entryOf(`n${i}`, 'night', `p${i}`, 'saved'));
    }
    document.autoQueue = [{ key: 'q1', fingerprint: 'f1', eventId: 'a', entryId: '', issue: 'Missing match', status: 'accepted', source: 'forwarded-email', message: 'Added!', playlistUrl: '', timestamp: '', label: RAPSTARS }];
    await storeDocument(trackwell.url, document);
    const { page, problems } = await openWorkspace(t, browser, trackwell.url);
    await page.click('[data-page="automation"]');
    await page.click('[data-automatch="q1"]');
    await page.locator('#autoMatchDialog').waitFor({ state: 'visible' });
    const listed = () => page.locator('#autoMatchSelect option').evaluateAll((all) => all.map((option) => option.textContent));
    // The active release first; the list of releases names those with submissions.
    assert.equal(await page.locator('#autoMatchRelease').inputValue(), 'night');
    assert.deepEqual(await page.locator('#autoMatchRelease option').allTextContents(), ['All releases', 'Night Drive', 'Day Ride']);
    assert.equal((await listed()).length, 1 + 1001);
    await page.selectOption('#autoMatchRelease', 'day');
    assert.deepEqual(await listed(), ['Choose a submission', `Day Ride → ${RAPSTARS} (accepted)`]);
    await page.selectOption('#autoMatchSelect', 'e-acc');
    await page.click('#autoMatchForm [type="submit"]');
    assert.equal(await text(page, '#toast'), 'Reply matched. Click Approve to update Tracker.');
    await eventually(async () => (await stored(trackwell.url)).autoQueue[0].entryId === 'e-acc', { what: 'the match saved' });
    // Opened again, on the release of its match; "All releases" lists every one.
    await page.click('[data-automatch="q1"]');
    assert.equal(await page.locator('#autoMatchRelease').inputValue(), 'day');
    await page.selectOption('#autoMatchRelease', '');
    assert.equal((await listed()).length, 1 + 1002);
    assert.equal(await page.locator('#autoMatchSelect').inputValue(), 'e-acc');
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
  });

  await t.test('axe and screenshots with replies waiting', async (t) => {
    await storeDocument(trackwell.url, {
      ...workspaceDocument(),
      autoQueue: [
        { key: 'q1', fingerprint: 'f1', eventId: 'a', entryId: 'e-sub', issue: '', status: 'accepted', source: 'forwarded-email', message: `We added your song Night Drive to ${RUN}. `.repeat(12), playlistUrl: '', timestamp: '2026-03-01T10:00:00Z', label: 'Unknown playlist' },
        { key: 'q2', fingerprint: 'f2', eventId: 'b', entryId: '', issue: 'Ambiguous match', status: '', source: 'قائمة أغاني الليل', message: 'Gmail Forwarding Confirmation — https://mail.google.com/mail/vf-%5Babc%5D-0123456789abcdef0123456789abcdef', playlistUrl: '', timestamp: '', label: 'Unknown playlist' },
      ],
      processedEvents: ['x'],
    });
    const { page, problems } = await openAutomation(t, browser, trackwell.url);
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
      assert.deepEqual(await axeViolations(page), [], `Automation at ${width} px`);
      await page.click('[data-automatch="q2"]');
      assert.deepEqual(await axeViolations(page), [], `the matching dialog at ${width} px`);
      await page.keyboard.press('Escape');
    }
    await page.click('.manualtools summary');
    for (const tab of ['help', 'import', 'easy']) {
      await page.click(`[data-autotab="${tab}"]`);
      assert.deepEqual(await axeViolations(page), [], `the ${tab} tab`);
    }
    await page.click('#autoQueue details summary');
    await saveShots(page, 'automation');
    await page.click('#autoTabHelp');
    await saveShots(page, 'automation-help');
    await page.click('#autoTabImport');
    await saveShots(page, 'automation-import');
    assert.deepEqual(problems, []);
  });
});

test('the matching dialog lists every submission as it now stands, with the reply\'s own chosen', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const reply = (key, entryId) => ({
    key, fingerprint: `fp-${key}`, eventId: `ev-${key}`, entryId, issue: '', status: 'accepted', source: 'Groover',
    message: `We added your song (${key})`, playlistUrl: '', timestamp: '2026-01-06T10:00:00Z', label: 'Accepted',
  });
  await storeDocument(trackwell.url, { ...workspaceDocument(), autoQueue: [reply('matched', 'e-sub'), reply('unmatched', '')] });
  const { page, problems } = await openWorkspace(t, browser, trackwell.url);
  await page.click('[data-page="automation"]');
  const choices = async (key) => {
    await page.click(`[data-automatch="${key}"]`);
    await page.locator('#autoMatchDialog').waitFor({ state: 'visible' });
    const shown = await page.locator('#autoMatchSelect').evaluate((select) => ({
      options: [...select.options].map((option) => option.textContent), chosen: select.value,
    }));
    return shown;
  };
  const cancel = async () => {
    await page.click('#autoMatchCancel');
    await page.locator('#autoMatchDialog').waitFor({ state: 'hidden' });
  };
  const before = ['Choose a submission', `Night Drive → ${RUN} (submitted)`, `Day Ride → ${RAPSTARS} (accepted)`];
  assert.deepEqual(await choices('matched'), { options: before, chosen: 'e-sub' });
  await cancel();
  // Another reply's dialog chooses its own, not what was chosen last.
  assert.deepEqual(await choices('unmatched'), { options: before, chosen: '' });
  await page.selectOption('#autoMatchSelect', 'e-acc');
  await cancel();
  assert.deepEqual(await choices('unmatched'), { options: before, chosen: '' });
  await cancel();
  assert.deepEqual(await choices('matched'), { options: before, chosen: 'e-sub' });
  await cancel();
  // Approving the matched reply changes a status the list names.
  await page.click('[data-autoapprove="matched"]');
  await eventually(async () => (await page.locator('[data-automatch]').count()) === 1, { what: 'the approved reply gone from the queue' });
  assert.deepEqual(await choices('unmatched'), {
    options: ['Choose a submission', `Night Drive → ${RUN} (accepted)`, `Day Ride → ${RAPSTARS} (accepted)`], chosen: '',
  });
  await cancel();
  assert.deepEqual(problems, []);
});
