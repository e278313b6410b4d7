// axe-core in the page under test. The page's policy runs only its own
// script, so axe goes in through the browser's own evaluation, which the
// policy does not govern, as an extension or the developer tools would.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Runs axe on what the page shows once its transitions have settled and
 * resolves to its violations, each as { id, impact, nodes: [{ target, summary }] }.
 * A section still fading in blends its text with the background, which axe
 * would report as contrast the artist never sees at rest.
 */
export async function axeViolations(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const ending = document.getAnimations().filter((animation) => Number.isFinite(animation.effect?.getComputedTiming().endTime));
    await Promise.all(ending.map((animation) => animation.finished.catch(() => {})));
    const results = await window.axe.run(document, { resultTypes: ['violations'] });
    return results.violations.map((violation) => ({
      id: violation.id,
      impact: violation.impact,
      nodes: violation.nodes.map((node) => ({ target: node.target.join(' '), summary: node.failureSummary })),
    }));
  });
}

const violationLines = (violations) => violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(', ')}`).join('\n');

/**
 * Fails, naming each violation and `what` was checked, unless axe finds
 * nothing at 1400 and at 420 px; leaves the page at 1400 × 900.
 */
export async function assertNoViolationsAtBothWidths(page, what) {
  for (const width of [1400, 420]) {
    await page.setViewportSize({ width, height: 900 });
    const violations = await axeViolations(page);
    assert.deepEqual(violations, [], `${what} at ${width} px:\n${violationLines(violations)}`);
  }
  await page.setViewportSize({ width: 1400, height: 900 });
}
