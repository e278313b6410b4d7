// What the Scout and Pitch tests read from the page, and their screenshots.
import fs from 'node:fs';
import path from 'node:path';

import { buildDir } from './paths.mjs';

export function entryOf(id, songId, playlistId, status, fields = {}) {
  return {
    id, songId, playlistId, status, sent: '', spent: null, streams: null, listeners: null, playlistUrl: '',
    notes: '', customPitch: null, ...fields,
  };
}

/** The playlist ids of the Scout cards, in order. */
export function cardIds(page) {
  return page.locator('#scoutCards [data-save]').evaluateAll((buttons) => buttons.map((button) => button.dataset.save));
}

/** Scout's two counters. */
export async function scoutView(page) {
  return {
    counter: await page.locator('#scoutCounter').textContent(),
    shown: await page.locator('#scoutShown').textContent(),
  };
}

// Where the screenshots go: TRACKWELL_SHOTS, or screenshots/ in the build folder.
export const shotsDir = path.resolve(process.env.TRACKWELL_SHOTS || path.join(buildDir, 'screenshots'));

export const SHOT_WIDTHS = [1400, 1000, 700, 420];

/**
 * Screenshots of the page on screen at each width, whole pages, as
 * NAME-WIDTH.png; also checks that nothing is wider than the window.
 * Resolves to the files written.
 */
export async function saveShots(page, name) {
  fs.mkdirSync(shotsDir, { recursive: true });
  // Cards and review rows far below the window are laid out only as they
  // come near it; a whole-page picture would show them blank.
  await page.addStyleTag({ content: '.plcard, .queuetable tbody tr { content-visibility: visible !important; }' });
  const files = [];
  for (const width of SHOT_WIDTHS) {
    await page.setViewportSize({ width, height: 900 });
    // Past the page's fade-in.
    await page.waitForTimeout(250);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    if (overflow > 0) throw new Error(`${name} at ${width} px is ${overflow} px wider than the window`);
    const file = path.join(shotsDir, `${name}-${width}.png`);
    await page.screenshot({ path: file, fullPage: true });
    files.push(file);
  }
  return files;
}
