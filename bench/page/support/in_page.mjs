// What the page benchmarks that time inside the page share: the real page
// bundled with one more module of the benchmark's own, run once start-up is
// done, opened from a file in headless Chromium at 1400 × 900, and the
// figures they print.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchBrowser } from '../../../tests/browser/support/browser.mjs';
import { pageBuilder } from '../../../tests/browser/support/paths.mjs';
import { builderArguments, bundlePage, pageDir } from '../../../tests/page-logic/support/page_pieces.mjs';

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
export const ms = (value) => `${value.toFixed(1)} ms`;
export const loadavg = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// For a benchmark's piece, inside its own function: painted() resolves at
// the first task after the next frame, the frame that shows the work
// painted; timed(work) resolves to the work's own time ("script") and the
// time to that frame ("painted").
export const IN_PAGE_TIMING = String.raw`
      const painted = () => new Promise((resolve) => requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(performance.now());
        channel.port2.postMessage(null);
      }));

      async function timed(work) {
        const start = performance.now();
        work();
        const script = performance.now();
        const end = await painted();
        return { script: script - start, painted: end - start };
      }
`;

// Every name the page's modules export, with the module that exports it.
function exportedNames() {
  const scriptDir = path.join(pageDir, 'script');
  const names = new Map();
  for (const name of fs.readdirSync(scriptDir, { recursive: true }).filter((file) => file.endsWith('.js'))) {
    const file = path.join(scriptDir, name);
    for (const match of fs.readFileSync(file, 'utf8').matchAll(/^export (?:async )?(?:function\*?|const|let|class) ([A-Za-z_$][\w$]*)/gm)) {
      names.set(match[1], file);
    }
  }
  return names;
}

// The benchmark's piece as a module run after the page's own start-up: it
// imports every exported name its text mentions.
export function benchModule(piece) {
  const byFile = new Map();
  for (const [name, file] of exportedNames()) {
    const word = new RegExp(`(^|[^\\w$.])${name.replace(/\$/g, '\\$')}(?![\\w$])`);
    if (!word.test(piece)) continue;
    if (!byFile.has(file)) byFile.set(file, []);
    byFile.get(file).push(name);
  }
  const imports = [...byFile].map(([file, names]) => `import { ${names.join(', ')} } from ${JSON.stringify(file)};`);
  return [`import ${JSON.stringify(path.join(pageDir, 'script', 'main.js'))};`, ...imports, piece].join('\n');
}

// The page with `piece` run once start-up is done, as a file URL.
export function buildBenchPage(dir, piece) {
  const entry = path.join(dir, 'bench-entry.js');
  fs.writeFileSync(entry, benchModule(piece));
  const script = bundlePage(entry, path.join(dir, 'bench.js'));
  const html = path.join(dir, 'bench.html');
  execFileSync(pageBuilder, builderArguments({ script, html, source: path.join(dir, 'bench.cc') }));
  return pathToFileURL(html).href;
}

/**
 * Opens the page with `piece`, which sets window.benchReady once its
 * workspace is made and defines window.benchRound(round, argument); runs one
 * round to warm up and then `rounds` counted ones. Resolves to the counted
 * rounds' results; an error of the page fails the run.
 */
export async function benchRounds(piece, rounds, argument = null) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-bench-'));
  const browser = await launchBrowser();
  try {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    await page.goto(buildBenchPage(dir, piece));
    await page.waitForFunction(() => window.benchReady === true, null, { timeout: 120_000 });
    const results = [];
    for (let round = 0; round <= rounds; round += 1) {
      const result = await page.evaluate(([i, given]) => window.benchRound(i, given), [round, argument]);
      if (round > 0) results.push(result);
    }
    await page.close();
    if (errors.length) throw new Error(errors.join('\n'));
    return results;
  } finally {
    await browser.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
