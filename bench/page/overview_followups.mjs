// Benchmark, not a test: the Overview with its follow-up list, and a Pitch
// notice (the release's timing, a playlist that declined the release, a
// curator pitched within 30 days), drawn for a largest workspace (500 songs,
// 7,000 playlists, 15,000 entries, thousands of them waiting for a reply),
// in headless Chromium at 1400 × 900. Aim: each under 30 ms at the median.
//
//   TRACKWELL_BUILD_DIR=build node bench/page/overview_followups.mjs [rounds]
//
// Needs the page builder of that build folder, not the executable or its
// port: the page is joined with one more piece that loads the workspace in
// browser mode and times, inside the page, from the start of the work to
// the first task after the next frame (the frame that shows it has been
// painted):
//   overview  the oldest follow-up snoozed and the Overview drawn again in
//             place, as a click on "Snooze 3 days" does (its save aside):
//             the follow-up list of every release (all entries read, the
//             oldest rows drawn), and the release, the stat cards and the
//             leads, which stay as they were
//   open      opening the Overview from another page: the same, with the
//             header and the whole section laid out anew
//   notice    the notices of Pitch for the playlist on screen (every entry
//             read once), for a new playlist each round
//   pitch     opening Pitch as a whole, for comparison: it also lists every
//             playlist in its chooser
// "Script" is the page's own work before layout and paint.
import os from 'node:os';

import { IN_PAGE_TIMING, benchRounds, loadavg, median, ms, percentile } from './support/in_page.mjs';

const ROUNDS = Number(process.argv[2] || 15);

// Runs in the page once start-up is done, importing what it uses. The
// workspace is made with a fixed pseudo-random sequence, with dates counted
// back from the day the page runs, so every run sees as many entries due.
const BENCH_PIECE = String.raw`
    (function benchOverviewFollowUps() {
      let seedValue = 13;
      const random = () => ((seedValue = (seedValue * 48271) % 2147483647) / 2147483647);
      const pick = (list) => list[Math.floor(random() * list.length)];
      const words = ["dark", "melodic", "late", "night", "trap", "drill", "cloud", "emo", "heavy", "street", "neon", "echo"];
      const phrase = (count) => Array.from({ length: count }, () => pick(words)).join(" ");
      const day = today();
      const songs = Array.from({ length: 500 }, (_, i) => ({
        id: "song_" + i, title: "Song " + i + " " + phrase(2), url: "https://open.spotify.com/track/" + i + "?si=" + i,
        genre: pick(["Melodic rap", "Trap", "R&B", "Hip-hop"]), mood: phrase(2), about: phrase(8),
        releaseDate: addDays(day, Math.floor(random() * 120) - 60),
      }));
      songs[0].releaseDate = addDays(day, 3);
      const playlists = Array.from({ length: 7000 }, (_, i) => ({
        id: "pl_" + i, name: "Playlist " + i + " " + phrase(2), curator: "Curator " + (i % 900),
        platform: pick(["Groover", "One Submit", "Direct"]), followers: Math.floor(random() * 200000),
        reachLabel: "Playlist followers", rate: Math.floor(random() * 80), rateType: pick(["approval", "share"]),
        cost: random() < 0.5 ? null : 6, genres: [phrase(2)], focus: phrase(4), url: "https://submit.example.com/c/" + i,
        spotify: "", country: "", note: phrase(5), featured: false, researchConfidence: null, scenarioStreams: null,
        redFlag: false, source: "import",
      }));
      const entries = Array.from({ length: 15000 }, (_, i) => {
        const status = pick(["saved", "submitted", "submitted", "submitted", "followup", "accepted", "declined"]);
        const record = {
          id: "entry_" + i, songId: "song_" + (i % 500), playlistId: "pl_" + ((Math.floor(i / 500) * 233 + (i % 500)) % 7000),
          status, sent: status === "saved" ? "" : addDays(day, -Math.floor(random() * 60)), spent: null, streams: null,
          listeners: null, playlistUrl: "", notes: "", customPitch: null,
        };
        if (status === "followup" && random() < 0.5) record.followedUp = addDays(day, -Math.floor(random() * 30));
        if (status === "submitted" && random() < 0.1) record.snoozed = addDays(day, 2);
        if (status === "declined") record.replied = addDays(day, -Math.floor(random() * 20));
        return record;
      });
      storeReplace(sanitizeState({
        schema: 2, artist: "Bench Artist", songs, activeSong: "song_0", playlists, entries, payout: 0.003,
        selection: entries[0].playlistId, autoQueue: [], processedEvents: [], autoEndpoint: "",
      }));

      // The playlists of the active release's entries: each has a curator
      // pitched for other releases, and some declined the release.
      const targets = state.entries.filter((record) => record.songId === "song_0").map((record) => record.playlistId);

${IN_PAGE_TIMING}

      window.benchRound = async function benchRound(round) {
        nav("pitch");
        await painted();
        const pitch = await timed(() => nav("pitch"));
        state.selection = targets[round % targets.length];
        renderPitch();
        await painted();
        const record = playlist(state.selection);
        const notice = await timed(() => renderPitchNotices(record, false));
        const notices = [...$("pitchNotices").querySelectorAll(".notice")].map((element) => element.textContent);
        nav("scout");
        await painted();
        const open = await timed(() => nav("home"));
        await painted();
        // Drawn again in place after the oldest follow-up is snoozed, as a
        // click on "Snooze 3 days" does (its save aside).
        const oldest = $("followList").querySelector("[data-followsnooze]").getAttribute("data-followsnooze");
        const overview = await timed(() => {
          snoozeFollowUp(state.entries.find((record) => record.id === oldest), day);
          renderHome();
        });
        return {
          overview, open, notice, pitch, notices,
          due: $("followCount").textContent, rows: $("followList").querySelectorAll("[data-followrow]").length,
        };
      };
      void document.body.offsetHeight;
      window.benchReady = true;
    })();
`;

const loadBefore = loadavg();
const rounds = await benchRounds(BENCH_PIECE, ROUNDS);
// One row snoozed a round.
const dues = rounds.map((round) => Number.parseInt(round.due, 10));
if (!dues.every((due, i) => i === 0 || due === dues[i - 1] - 1) || !rounds.every((round) => round.rows === 8)) {
  throw new Error(`the follow-up list did not lose one row a round: ${rounds.map((round) => round.due).join(', ')}`);
}
if (!rounds.every((round) => round.notices.length >= 2)) throw new Error('a round showed fewer than two notices');
const withCurator = rounds.filter((round) => round.notices.some((text) => text.startsWith('You pitched this curator'))).length;
const withDecline = rounds.filter((round) => round.notices.some((text) => text.startsWith('This playlist declined'))).length;

console.log(`500 songs, 7,000 playlists, 15,000 entries; ${ROUNDS} rounds`);
console.log(`follow-ups: ${rounds[0].due} at first, 8 rows drawn, one snoozed a round; notices each round: the release's timing, a curator pitched within 30 days in ${withCurator} rounds, a decline in ${withDecline}`);
console.log(`example notices: ${rounds[0].notices.join(' | ')}`);
console.log('              script median   painted median      p90');
for (const name of ['overview', 'open', 'notice', 'pitch']) {
  const script = rounds.map((round) => round[name].script);
  const shown = rounds.map((round) => round[name].painted);
  console.log(`  ${name.padEnd(9)} ${ms(median(script)).padStart(14)} ${ms(median(shown)).padStart(16)} ${ms(percentile(shown, 0.9)).padStart(8)}`);
}
const overview = median(rounds.map((round) => round.overview.painted));
const notice = median(rounds.map((round) => round.notice.painted));
const open = median(rounds.map((round) => round.open.painted));
const pitch = median(rounds.map((round) => round.pitch.painted));
console.log(`summary: Overview with its follow-up list ${ms(overview)}, a Pitch notice ${ms(notice)} to the painted frame at the median (aim: each under 30 ms); ` +
  `opening the Overview ${ms(open)}, the whole Pitch page ${ms(pitch)}; load average before ${loadBefore}, after ${loadavg()}; ${os.cpus().length} cores`);
