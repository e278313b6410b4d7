// Benchmark, not a test: how long Scout takes from one keystroke to the
// next painted frame on a full database (7,000 playlists, 500 songs), for
// typing in the search field and for a change of the sort, in headless
// Chromium. Aim: under 50 ms at the median.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/scout_typing.mjs [rounds]
//
// Three ways of drawing the cards are measured on the same page and input:
//   kept    the page as it ships: the first cards of the results (more come
//           as the list is scrolled), and cards whose content did not change
//           are put back as they are
//   plain   every card of the results rebuilt from markup on every key
//           (innerHTML), laid out only near the window (content-visibility)
//   plain+  the same, with every card laid out
// After each key the counters and the ids of the cards in order are
// recorded: the counters must agree exactly and the cards kept shows must be
// the first cards plain shows; at the end kept is scrolled to its last card
// and must then show exactly what plain shows.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { launchBrowser } from '../../tests/browser/support/browser.mjs';
import { buildBenchPage, loadavg, median, ms, percentile } from './support/in_page.mjs';

const ROUNDS = Number(process.argv[2] || 3);
const MODES = ['kept', 'plain', 'plain+'];
// Typed and then taken back, one key at a time: "melodic" narrows step by
// step; the backspaces widen again.
const WORD = 'melodic';

// Runs in the page once start-up is done, importing what it uses. The
// document is made with a fixed pseudo-random sequence, so every load and
// every mode sees the same input.
const BENCH_PIECE = String.raw`
    (function benchScoutTyping() {
      let seedValue = 11;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "trap", "drill", "cloud", "emo", "heavy", "street", "neon", "echo", "lofi", "soul"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const songs = Array.from({ length: 500 }, (_, i) => ({
        id: "song_" + i, title: "Song " + phrase(2), url: "https://open.spotify.com/track/" + i,
        genre: pick(["Melodic rap", "Trap", "Emo hip-hop", "Underground rap"]), mood: phrase(3), about: phrase(12),
      }));
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: "Playlist " + i + " " + phrase(2), curator: "Curator " + (i % 900),
        platform: pick(["Groover", "One Submit", "Direct", "Spotify"]), followers: random() < 0.1 ? null : Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: random() < 0.2 ? null : Math.floor(random() * 80),
        rateType: pick(["approval", "share", "unknown"]), cost: random() < 0.5 ? null : Math.floor(random() * 20),
        genres: [phrase(2), phrase(1)], focus: phrase(6), url: "https://submit.example.com/curators/" + i, spotify: "",
        country: pick(["", "US", "DE", "UK"]), note: phrase(10), featured: false,
        researchConfidence: random() < 0.7 ? null : Math.floor(random() * 100),
        scenarioStreams: random() < 0.7 ? null : Math.floor(random() * 10000), redFlag: random() < 0.05, source: "import",
      }));
      const entries = Array.from({ length: 3000 }, (_, i) => ({
        id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000),
        status: pick(["saved", "submitted", "accepted"]), sent: "", spent: null, streams: null, listeners: null,
        playlistUrl: "", notes: "", customPitch: null,
      }));
      storeReplace(sanitizeState({
        schema: 2, artist: "Bench Artist", songs, activeSong: "song_0", playlists, entries, payout: 0.003, selection: "pl_0",
      }));

      const mode = new URLSearchParams(location.search).get("mode") || "kept";
      if (mode !== "kept") {
        // The plain way: filter, sort and build every card's markup again,
        // in place of the page's own redraw of a filter's input.
        const plainRenderScout = () => {
          const results = scoutResults(scoutCriteria(scoutControlValues()));
          $("scoutCounter").textContent = scoutCounterText(results.length, state.playlists.length);
          $("scoutShown").textContent = results.length + " results";
          $("scoutCards").innerHTML = results.length ? html${"`"}${"$"}{results.map((result) => scoutCardHTML(scoutCardFacts(result)))}${"`"} : SCOUT_EMPTY;
        };
        document.addEventListener("input", (event) => {
          if (!(event.target instanceof Element) || !event.target.closest("#scoutFilters")) return;
          event.stopPropagation();
          plainRenderScout();
        }, true);
      }
      if (mode === "plain+") {
        const style = document.createElement("style");
        style.textContent = ".plcard { content-visibility: visible !important; }";
        document.head.append(style);
      }

      // From the key's own time stamp to the first task after the next
      // frame: the frame that shows what the key changed has been painted.
      window.benchLatencies = [];
      window.benchSeen = [];
      window.addEventListener("keydown", (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            window.benchLatencies.push(performance.now() - start);
            const ids = [...document.querySelectorAll("#scoutCards [data-save]")].map((button) => button.dataset.save);
            window.benchSeen.push($("scoutCounter").textContent + "|" + $("scoutShown").textContent + "|" + ids.join(","));
          };
          channel.port2.postMessage(null);
        });
      }, true);

      nav("scout");
      void document.body.offsetHeight;
      window.benchReady = true;
    })();
`;


// Waits until the page has measured `count` keys.
async function measured(page, count) {
  await page.waitForFunction((n) => window.benchLatencies.length >= n, count, { timeout: 30_000 });
}

async function runMode(browser, url, mode) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
  await page.goto(`${url}?mode=${encodeURIComponent(mode)}`);
  await page.waitForFunction(() => window.benchReady === true, null, { timeout: 60_000 });

  const typing = [];
  const sorting = [];
  let keys = 0;
  const press = async (key, into) => {
    await page.keyboard.press(key);
    keys += 1;
    await measured(page, keys);
    into.push(await page.evaluate((i) => window.benchLatencies[i], keys - 1));
    // A typist's pause between keys; the page is idle again.
    await page.waitForTimeout(40);
  };
  for (let round = 0; round < ROUNDS; round += 1) {
    await page.focus('#q');
    for (const letter of WORD) await press(letter, typing);
    for (let i = 0; i < WORD.length; i += 1) await press('Backspace', typing);
    await page.focus('#sortScout');
    for (let i = 0; i < 4; i += 1) await press('ArrowDown', sorting);
    for (let i = 0; i < 4; i += 1) await press('ArrowUp', sorting);
  }
  const seen = await page.evaluate(() => window.benchSeen);
  // Scrolled to the end, as far as the list goes.
  let all = null;
  if (mode === 'kept') {
    await page.focus('#q');
    for (let i = 0; i < 2000 && (await page.locator('#scoutMoreButton').count()) > 0; i += 1) {
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      await page.waitForTimeout(20);
    }
  }
  all = await page.locator('#scoutCards [data-save]').evaluateAll((buttons) => buttons.map((button) => button.dataset.save).join(','));
  await page.close();
  if (errors.length) throw new Error(`${mode}: ${errors.join('\n')}`);
  return { typing, sorting, seen, all };
}

const loadBefore = loadavg();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-bench-'));
const browser = await launchBrowser();
try {
  const url = buildBenchPage(dir, BENCH_PIECE);
  const results = {};
  for (const mode of MODES) results[mode] = await runMode(browser, url, mode);

  const reference = results.plain.seen;
  for (const mode of MODES) {
    const seen = results[mode].seen;
    if (seen.length !== reference.length) throw new Error(`${mode} measured ${seen.length} keys, plain ${reference.length}`);
    seen.forEach((text, i) => {
      const [counter, shown, ids] = text.split('|');
      const [plainCounter, plainShown, plainIds] = reference[i].split('|');
      if (counter !== plainCounter || shown !== plainShown || !(`${plainIds},`).startsWith(`${ids},`)) {
        throw new Error(`${mode} shows something else than plain after key ${i + 1}`);
      }
    });
  }
  if (results.kept.all !== results.plain.all) throw new Error('kept, scrolled to its end, shows other cards than plain');
  const sample = reference[0].split('|');
  console.log(`7,000 playlists, 500 songs; ${ROUNDS} rounds of typing "${WORD}" and taking it back, and 8 sort changes each`);
  console.log(`first key shows: ${sample[0]}, ${sample[1]}; same counters and card order in every mode after every key, and the same ${results.plain.all.split(',').length} cards once kept is scrolled to its end`);
  console.log('                     typing median     p90      sort median     p90');
  for (const mode of MODES) {
    const { typing, sorting } = results[mode];
    console.log(`  ${mode.padEnd(8)} ${ms(median(typing)).padStart(17)} ${ms(percentile(typing, 0.9)).padStart(9)} ${ms(median(sorting)).padStart(15)} ${ms(percentile(sorting, 0.9)).padStart(9)}`);
  }
  const loadAfter = loadavg();
  const kept = results.kept;
  console.log(`summary: typing ${ms(median(kept.typing))}, sort ${ms(median(kept.sorting))} at the median (aim: under 50 ms); ` +
    `plain rebuild ${ms(median(results.plain.typing))} / ${ms(median(results.plain.sorting))}; ` +
    `load average before ${loadBefore}, after ${loadAfter}; ${os.cpus().length} cores`);
} finally {
  await browser.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
