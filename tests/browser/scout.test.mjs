// The Scout page against the real program: the filters and their reset,
// the shortlist, the playlist dialog's add, edit and duplicate paths, stored
// markup shown as text, and a full database with odd but clean values.
import assert from 'node:assert/strict';
import test from 'node:test';

import { axeViolations } from './support/axe.mjs';
import { launchBrowser } from './support/browser.mjs';
import { requireBuilt, trackwellExe } from './support/paths.mjs';
import { startTrackwell } from './support/trackwell.mjs';
import { eventually, openWorkspace, readStored, seedPlaylists, starterDocument, storeDocument } from './support/workspace.mjs';
import { cardIds, entryOf, saveShots, scoutView } from './support/scout_pitch.mjs';

async function openScout(t, browser, url) {
  const opened = await openWorkspace(t, browser, url);
  await opened.page.click('[data-page="scout"]');
  return opened;
}

const stored = async (url) => (await readStored(url)).state;

test('Scout against the real program', async (t) => {
  requireBuilt(trackwellExe, 'Trackwell executable');
  const trackwell = await startTrackwell();
  t.after(() => trackwell.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  await t.test('the filters narrow and sort the cards; reset brings the start values back', async (t) => {
    await storeDocument(trackwell.url, starterDocument());
    const { page, problems } = await openScout(t, browser, trackwell.url);
    assert.deepEqual(await scoutView(page), { counter: '17 of 17 playlists', shown: '17 results' });
    assert.deepEqual((await cardIds(page)).slice(0, 6), ['hiphopday', 'heartbreak', 'courtside', 'hiphoprnb', 'hiphopvox', 'rapstars']);
    const first = page.locator('#scoutCards .plcard').first();
    assert.equal(await first.locator('h3').textContent(), seedPlaylists().find((p) => p.id === 'hiphopday').name);
    assert.equal(await first.locator('.plhead .pill').textContent(), '81/100 fit');
    assert.equal(await first.locator('.plhead .pill').getAttribute('title'), 'Heuristic fit score, not placement probability');

    // Keyboard only: each keystroke redraws at once.
    await page.focus('#q');
    await page.keyboard.type('emo');
    const emo = await cardIds(page);
    assert.ok(emo.includes('hiphopday') && emo.includes('heartbreak'), '"emo" finds "Emotional" and "Emo hip-hop"');
    assert.equal((await scoutView(page)).counter, `${emo.length} of 17 playlists`);
    await page.fill('#q', '');
    await page.selectOption('#sortScout', 'cost');
    assert.deepEqual((await cardIds(page)).slice(0, 6), ['workout', 'courtside', 'hiphop2026', 'hiphopday', 'hiphoprnb', 'heartbreak']);
    await page.check('#onlyFeatured');
    assert.deepEqual(await cardIds(page), ['hiphopday', 'heartbreak', 'hiphopvox', 'rizing'], 'known fees first, lowest first');
    await page.uncheck('#avoidFlagged');
    await page.selectOption('#g', 'R&B');
    assert.deepEqual(await cardIds(page), ['hiphopvox', 'rizing'], 'R&B in the tags of two featured playlists');
    await page.click('.advanced summary');
    await page.fill('#minTrust', '1');
    assert.equal((await page.locator('#scoutCards .empty').textContent()).includes('No playlists match these filters.'), true);
    assert.deepEqual(await scoutView(page), { counter: '0 of 17 playlists', shown: '0 results' });

    // The empty state's button resets and hands the focus to the search field.
    await page.click('#resetEmpty');
    assert.deepEqual(await scoutView(page), { counter: '17 of 17 playlists', shown: '17 results' });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'q');
    const controls = await page.evaluate(() => Object.fromEntries(
      ['q', 'g', 'minRate', 'maxCost', 'sortScout', 'minFollowers', 'minStreams', 'minROI', 'minTrust', 'countryFilter']
        .map((id) => [id, document.getElementById(id).value])
        .concat(['onlyFeatured', 'onlySaved', 'approvalOnly', 'avoidFlagged'].map((id) => [id, document.getElementById(id).checked]))));
    assert.deepEqual(controls, {
      q: '', g: '', minRate: '', maxCost: '', sortScout: 'fit', minFollowers: '', minStreams: '', minROI: '', minTrust: '',
      countryFilter: '', onlyFeatured: false, onlySaved: false, approvalOnly: false, avoidFlagged: true,
    });
    assert.equal(await page.locator('.advanced').getAttribute('open'), '', 'the advanced section stays open');

    // "Reset filters" from the keyboard.
    await page.fill('#minRate', '60');
    assert.equal((await scoutView(page)).shown, '3 results');
    await page.focus('#clearFilters');
    await page.keyboard.press('Enter');
    assert.equal((await scoutView(page)).shown, '17 results');
    assert.deepEqual(problems, []);
  });

  await t.test('shortlist on, off, refused once sent, and asked before a written pitch goes', async (t) => {
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      entries: [entryOf('e1', 'song1', 'run', 'submitted'), entryOf('e2', 'song1', 'box', 'saved', { customPitch: 'My words' })],
    });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    const button = (id) => page.locator(`#scoutCards [data-save="${id}"]`);

    await button('fog').focus();
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#toast').textContent(), 'Added to shortlist');
    assert.equal(await button('fog').textContent(), '★ Shortlisted');
    assert.equal(await button('fog').getAttribute('aria-pressed'), 'true');
    assert.equal(await page.evaluate(() => document.activeElement.dataset.save), 'fog', 'the focus stays on the card');
    assert.equal(await page.locator('[data-save="fog"]').locator('xpath=ancestor::article').locator('.pltags .pill.blue', { hasText: 'Saved' }).count(), 1);
    await eventually(async () => (await stored(trackwell.url)).entries.some((e) => e.playlistId === 'fog' && e.status === 'saved'), { what: 'the new entry stored' });

    await page.check('#onlySaved');
    assert.deepEqual((await cardIds(page)).sort(), ['box', 'fog', 'run']);
    await page.uncheck('#onlySaved');

    await button('fog').click();
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Removed from shortlist');
    assert.equal(await button('fog').textContent(), '☆ Shortlist');
    await eventually(async () => !(await stored(trackwell.url)).entries.some((e) => e.playlistId === 'fog'), { what: 'the entry removed' });

    await button('run').click();
    assert.equal(await page.locator('#toast').textContent(), 'Already in tracker — use Tracker to update the result.');
    assert.equal(await button('run').textContent(), '★ Shortlisted');

    // A written pitch is not dropped unasked: declining keeps it.
    const asked = [];
    page.once('dialog', (dialog) => { asked.push(dialog.message()); dialog.dismiss(); });
    await button('box').click();
    assert.equal(asked.length, 1);
    assert.equal(await button('box').textContent(), '★ Shortlisted');
    page.once('dialog', (dialog) => dialog.accept());
    await button('box').click();
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Removed from shortlist');
    await eventually(async () => {
      const entries = (await stored(trackwell.url)).entries;
      return !entries.some((e) => e.playlistId === 'box') && entries.some((e) => e.playlistId === 'run' && e.status === 'submitted');
    }, { what: 'the pitch removed with its entry, the sent one kept' });
    assert.deepEqual(problems, []);
  });

  await t.test('a workspace holding all the submissions it can keep refuses one more and keeps saving', async (t) => {
    // 500 releases, 31 playlists, 30 submissions each: 15,000, none of the
    // first release on "fog".
    const playlists = [...seedPlaylists(), ...Array.from({ length: 14 }, (_, i) => ({ ...seedPlaylists()[0], id: `x${i}`, name: `Extra ${i}` }))];
    const songs = Array.from({ length: 500 }, (_, i) => ({ id: i ? `s${i}` : 'song1', title: `Song ${i}`, url: '', genre: 'Melodic rap', mood: '', about: '' }));
    const entries = songs.flatMap((own) => playlists.filter((record) => record.id !== 'fog' || own.id !== 'song1').slice(0, 30)
      .map((record) => entryOf(`${own.id}-${record.id}`, own.id, record.id, 'saved')));
    assert.equal(entries.length, 15000);
    await storeDocument(trackwell.url, { ...starterDocument(), songs, playlists, entries });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    const button = (id) => page.locator(`#scoutCards [data-save="${id}"]`);
    await button('fog').click();
    assert.equal(await page.locator('#toast').textContent(), 'This workspace holds 15,000 submissions, the most it can keep. Remove submissions you no longer need in the Tracker, then try again.');
    assert.equal(await button('fog').textContent(), '☆ Shortlist');
    // One taken off makes room; the save of the new one is taken.
    await button('run').click();
    assert.equal(await page.locator('#undoToast .undotext').textContent(), 'Removed from shortlist');
    await button('fog').click();
    assert.equal(await button('fog').textContent(), '★ Shortlisted');
    await eventually(async () => {
      const saved = (await stored(trackwell.url)).entries;
      return saved.length === 15000 && saved.some((e) => e.songId === 'song1' && e.playlistId === 'fog');
    }, { what: 'the workspace saved with the new entry', timeoutMs: 15_000 });
    assert.equal(await page.locator('#saveAlert').isVisible(), false);
    assert.deepEqual(problems, []);
  });

  await t.test('the playlist dialog adds, refuses a duplicate, and edits keeping what the artist did not touch', async (t) => {
    const playlists = seedPlaylists();
    playlists.push({ ...playlists[0], id: 'live1', name: 'Live Find', curator: 'Someone', platform: 'Spotify', url: '', source: 'live-search', featured: false, reachLabel: 'Spotify followers' });
    await storeDocument(trackwell.url, { ...starterDocument(), playlists });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    const dialog = page.locator('#playlistDialog');

    // Add: the form opens empty with its first choices, the name focused.
    await page.click('#addPlaylist');
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement.name), 'name');
    assert.deepEqual(await page.evaluate(() => {
      const f = document.getElementById('playlistForm').elements;
      return [f.name.value, f.platform.value, f.rateType.value, f.redFlag.checked];
    }), ['', 'Groover', 'approval', false]);
    // The browser's own checks: no name, an address that is not one, a fee with three decimals.
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await dialog.isVisible(), true, 'an empty name keeps the dialog open');
    await page.fill('[name="name"]', '  Night Bus Radio ');
    await page.fill('[name="url"]', 'not an address');
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await dialog.isVisible(), true, 'a bad address keeps the dialog open');
    await page.fill('[name="url"]', 'http://plain.example/submit');
    await page.fill('[name="cost"]', '1.234');
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await dialog.isVisible(), true, 'a fee with three decimals keeps the dialog open');
    await page.fill('[name="cost"]', '4.50');
    await page.fill('[name="curator"]', 'Ana');
    await page.fill('[name="genres"]', 'trap, , melodic rap');
    await page.fill('[name="followers"]', '1200');
    await page.selectOption('[name="platform"]', 'Direct');
    await page.fill('[name="note"]', 'Wants unreleased songs');
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await dialog.isVisible(), false);
    assert.equal(await page.locator('#toast').textContent(), 'Playlist saved');
    const added = await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.name === 'Night Bus Radio'), { what: 'the new playlist stored' });
    assert.match(added.id, /^added_[0-9a-z]+$/);
    assert.deepEqual(
      { ...added, id: 'x' },
      {
        id: 'x', name: 'Night Bus Radio', curator: 'Ana', platform: 'Direct', followers: 1200, reachLabel: 'Reported audience', rate: null,
        rateType: 'approval', cost: 4.5, genres: ['trap', 'melodic rap'], focus: 'Wants unreleased songs', url: '', spotify: '',
        country: '', note: 'Wants unreleased songs', featured: false, researchConfidence: null, scenarioStreams: null, redFlag: false,
        source: 'manual', followerHistory: [{ date: new Date().toLocaleDateString('en-CA'), followers: 1200, source: 'edit' }],
      },
    );
    assert.equal((await stored(trackwell.url)).selection, added.id);
    assert.equal((await scoutView(page)).counter, '19 of 19 playlists');

    // Add again under another spelling: nothing is added, the stored one is selected.
    await page.click('#addPlaylist');
    await page.fill('[name="name"]', 'night-bus  RADIO');
    await page.fill('[name="curator"]', ' ana ');
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await page.locator('#toast').textContent(), 'That playlist already exists — opened its details instead');
    assert.equal((await scoutView(page)).counter, '19 of 19 playlists');
    await page.click('#addPlaylist');
    await page.fill('[name="name"]', 'Something else');
    await page.fill('[name="url"]', playlists.find((p) => p.id === 'heartbreak').url);
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await page.locator('#toast').textContent(), 'That playlist already exists — opened its details instead');
    await eventually(async () => (await stored(trackwell.url)).selection === 'heartbreak', { what: 'the duplicate selected' });

    // Edit from the Pitch page: "Edit research" goes through the one click listener.
    await page.click('[data-page="pitch"]');
    await page.selectOption('#choosePitch', 'live1');
    await page.click('#pitchInfo [data-editplaylist="live1"]');
    assert.equal(await dialog.isVisible(), true);
    assert.deepEqual(await page.evaluate(() => {
      const f = document.getElementById('playlistForm').elements;
      return [f.name.value, f.platform.selectedIndex, f.genres.value];
    }), ['Live Find', -1, playlists[0].genres.join(', ')]);
    await page.fill('[name="note"]', 'Edited note');
    await page.click('#playlistForm button[type="submit"]');
    assert.equal(await page.locator('#toast').textContent(), 'Playlist saved');
    const edited = await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.id === 'live1' && p.note === 'Edited note'), { what: 'the edit stored' });
    assert.deepEqual([edited.platform, edited.focus, edited.reachLabel, edited.source, edited.featured], ['Other', 'Edited note', 'Spotify followers', 'live-search', false]);
    assert.equal(await page.locator('#pitchInfo h2').textContent(), 'Live Find');

    // A featured seed playlist keeps its mark and caption through an edit; Cancel and Escape change nothing.
    await page.selectOption('#choosePitch', 'heartbreak');
    await page.click('#pitchInfo [data-editplaylist="heartbreak"]');
    await page.fill('[name="rate"]', '75');
    await page.click('#cancelPlaylist');
    await page.click('#pitchInfo [data-editplaylist="heartbreak"]');
    assert.equal(await page.inputValue('[name="rate"]'), '72');
    await page.keyboard.press('Escape');
    assert.equal(await dialog.isVisible(), false);
    await page.click('#pitchInfo [data-editplaylist="heartbreak"]');
    await page.fill('[name="rate"]', '75');
    await page.click('#playlistForm button[type="submit"]');
    const heartbreak = await eventually(async () => (await stored(trackwell.url)).playlists.find((p) => p.id === 'heartbreak' && p.rate === 75), { what: 'the seed edit stored' });
    assert.deepEqual([heartbreak.featured, heartbreak.reachLabel, heartbreak.source], [true, 'Playlist followers', playlists.find((p) => p.id === 'heartbreak').source]);
    assert.deepEqual(problems, []);
  });

  await t.test('names, curators and notes holding markup show as text', async (t) => {
    const playlists = seedPlaylists();
    const hostile = playlists.find((p) => p.id === 'fog');
    hostile.name = '<img src=x onerror="document.title=1">Fog';
    hostile.curator = '<script>alert(1)</script>';
    hostile.focus = '';
    hostile.note = '<b>bold</b> & "quoted"';
    hostile.platform = '"><svg onload=alert(1)>';
    await storeDocument(trackwell.url, { ...starterDocument(), playlists, selection: 'fog' });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    const card = page.locator('#scoutCards .plcard', { has: page.locator('[data-save="fog"]') });
    assert.equal(await card.locator('h3').textContent(), hostile.name);
    assert.equal(await card.locator('.plhead small').textContent(), `${hostile.curator} · ${hostile.platform}`);
    assert.equal(await card.locator('.pldesc').textContent(), hostile.note);
    assert.equal(await card.locator('.avatar').textContent(), '<I');
    assert.equal(await page.locator('#page-scout img, #page-scout svg, #page-scout script, #page-scout b').count(), 0);
    await page.click('[data-page="pitch"]');
    assert.equal(await page.locator('#pitchInfo h2').textContent(), hostile.name);
    assert.equal(await page.locator('#page-pitch img, #page-pitch svg, #page-pitch script, #page-pitch b').count(), 0);
    assert.ok((await page.locator('#pitchBody').inputValue()).startsWith(`Hey ${hostile.curator},`));
    assert.notEqual(await page.title(), '1');
    assert.deepEqual(problems, []);
  });

  await t.test('a full database of odd but clean records renders on both pages', async (t) => {
    const playlists = Array.from({ length: 7000 }, (_, i) => ({
      id: `p${i}`, name: i % 7 === 0 ? `قائمة ${i} الليلية الطويلة جدا` : `List ${i}`, curator: i % 3 ? `Curator ${i}` : '',
      platform: ['Groover', 'One Submit', 'Direct', 'Spotify', 'Other'][i % 5], followers: i % 4 ? i * 10 : null,
      reachLabel: 'Reported audience', rate: i % 5 ? i % 100 : null, rateType: ['approval', 'share', 'unknown'][i % 3],
      cost: i % 6 ? i % 20 : null, genres: i % 2 ? ['trap'] : [], focus: '', url: '', spotify: '', country: '', note: '',
      featured: false, researchConfidence: null, scenarioStreams: i % 9 ? null : 1000, redFlag: i % 50 === 0, source: 'import',
    }));
    await storeDocument(trackwell.url, {
      ...starterDocument(), playlists, selection: 'p3', songs: [{ id: 'song1', title: '', url: '', genre: 'Melodic rap', mood: '', about: '' }],
    });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    assert.deepEqual(await scoutView(page), { counter: '6860 of 7000 playlists', shown: '6860 results' });

    // The first cards, then more in order as the list is scrolled or asked.
    assert.equal((await cardIds(page)).length, 48);
    assert.equal(await page.locator('.scoutmore span').textContent(), 'Showing 48 of 6860 results');
    const firstIds = await cardIds(page);
    await page.locator('#scoutMoreButton').focus();
    await page.keyboard.press('Enter');
    const more = await cardIds(page);
    assert.ok(more.length >= 96);
    assert.deepEqual(more.slice(0, 48), firstIds);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.save), more[48], 'the focus goes to the first new card');
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    const scrolled = await eventually(async () => {
      const ids = await cardIds(page);
      return ids.length > more.length && ids;
    }, { what: 'more cards on scrolling' });
    assert.deepEqual(scrolled.slice(0, more.length), more);
    // A shortlist deep in the list keeps the list as long as it was.
    const deep = scrolled[60];
    await page.locator(`[data-save="${deep}"]`).click();
    assert.equal(await page.locator(`[data-save="${deep}"]`).textContent(), '★ Shortlisted');
    assert.equal((await cardIds(page)).length, scrolled.length);
    assert.equal(await page.evaluate(() => document.activeElement.dataset.save), deep);
    await page.fill('#q', 'list 699');
    assert.equal((await scoutView(page)).shown, '10 results');
    await page.fill('#q', '');
    await page.selectOption('#sortScout', 'followers');
    assert.equal((await cardIds(page))[0], 'p6999');
    await page.click('[data-page="pitch"]');
    assert.equal(await page.locator('#pitchInfo h2').textContent(), 'List 3');
    // Thousands of playlists are listed in slices after the page is shown.
    await eventually(async () => (await page.locator('#choosePitch option').count()) === 7000, { what: 'every playlist in the chooser' });
    assert.deepEqual(problems, []);
  });

  await t.test('axe finds nothing with the advanced filters open, flagged and forecast cards, and the dialog open', async (t) => {
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      entries: [entryOf('e1', 'song1', 'heartbreak', 'followup')],
      playlists: seedPlaylists().map((p) => (p.id === 'fog' ? { ...p, redFlag: true, scenarioStreams: 1000, cost: 6 } : p)),
    });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    await page.uncheck('#avoidFlagged');
    await page.click('.advanced summary');
    for (const width of [1400, 420]) {
      await page.setViewportSize({ width, height: 900 });
      await page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
      assert.deepEqual(await axeViolations(page), [], `Scout at ${width} px`);
      await page.click('#addPlaylist');
      assert.deepEqual(await axeViolations(page), [], `the dialog at ${width} px`);
      await page.keyboard.press('Escape');
    }
    assert.deepEqual(problems, []);
  });

  await t.test('screenshots at four widths', async (t) => {
    await storeDocument(trackwell.url, {
      ...starterDocument(),
      entries: [entryOf('e1', 'song1', 'heartbreak', 'submitted'), entryOf('e2', 'song1', 'fog', 'saved')],
      playlists: seedPlaylists().map((p) => (p.id === 'rapstars' ? { ...p, scenarioStreams: 4000, cost: 6, name: 'ليالي الراب المتأخرة جدا — Rap Stars After Dark' } : p)),
    });
    const { page, problems } = await openScout(t, browser, trackwell.url);
    await saveShots(page, 'scout');
    assert.deepEqual(problems, []);
  });
});
