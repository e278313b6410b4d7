
    // ---- Playlist health: follower history and the warning signs ----

    // Where a follower figure came from, as the history records it.
    const FOLLOWER_SOURCES = ["search", "stats", "import", "edit"];
    // Sixty days of daily figures, or sixty figures over a longer time: the
    // chart's span, and at 7,000 playlists a few MB of the stored document.
    const MAX_FOLLOWER_SNAPSHOTS = 60;
    const MAX_CHECKED_SIGNS = 50;
    const DAY_MS = 86400000;

    // The thresholds of the warning signs, each with the reason it stands
    // where it does. A sign names its figures, so the artist can judge.
    //
    // A jump: a day's rise that is large in followers and in share of the
    // audience, and far above the playlist's own usual daily rise. Real
    // lists grow by word of mouth and editorial luck, rarely by more than a
    // few per cent a day; bought followers arrive in one block.
    const JUMP_MIN_FOLLOWERS_PER_DAY = 1000;  // below this a rise tells little
    const JUMP_MIN_SHARE_PER_DAY = 0.05;      // 5 % of the audience in a day
    const JUMP_TREND_FACTOR = 10;             // ten times its usual daily rise
    // Followers who never listen: a placement that reached fewer than one
    // listener per 1,000 followers. Even a list played in the background
    // reaches several per thousand; bought followers reach none.
    const MIN_LISTENERS_PER_1000_FOLLOWERS = 1;
    // Plays without people: more than four streams per listener over a
    // placement. People rarely play one song that often from a list; bots
    // on repeat do.
    const MAX_STREAMS_PER_LISTENER = 4;

    const HEALTH_TEXTS = {
      jump: "A sudden rise like this usually means bought followers, which never listen.",
      listeners: "Followers who never listen are usually bought.",
      plays: "Many plays from few listeners usually means bots, which streaming services remove along with the song's plays.",
      payment: "Paid placement breaks the streaming service's rules and often brings bot plays.",
    };

    function dayNumber(date) {
      return Date.parse(date + "T00:00:00Z") / DAY_MS;
    }

    function isCalendarDate(text) {
      if (!SENT_DATE.test(text)) return false;
      const day = new Date(text + "T00:00:00Z");
      return !Number.isNaN(day.getTime()) && day.toISOString().slice(0, 10) === text;
    }

    // "2 November" or "2 November 2025" when it is not the year of `than`.
    function dayText(date, than = date) {
      const day = new Date(date + "T00:00:00Z");
      const text = day.getUTCDate() + " " + day.toLocaleString("en-GB", { month: "long", timeZone: "UTC" });
      return date.slice(0, 4) === than.slice(0, 4) ? text : text + " " + date.slice(0, 4);
    }

    // The history as stored: dated figures, one a day, oldest first, none
    // after `upTo`, the last MAX_FOLLOWER_SNAPSHOTS kept. Anything that
    // cannot be read is dropped.
    function cleanFollowerHistory(value, upTo = today()) {
      if (!Array.isArray(value)) return [];
      const byDay = new Map();
      for (const item of value) {
        if (!isRecord(item)) continue;
        const date = textOf(item.date);
        const followers = n(item.followers);
        if (!isCalendarDate(date) || date > upTo) continue;
        if (followers === null || followers < 0 || !Number.isInteger(followers) || followers > 1000000000) continue;
        const source = FOLLOWER_SOURCES.includes(item.source) ? item.source : "import";
        // A later figure of the same day replaces an earlier one.
        byDay.set(date, { date, followers, source });
      }
      return [...byDay.values()].sort((a, b) => (a.date < b.date ? -1 : 1)).slice(-MAX_FOLLOWER_SNAPSHOTS);
    }

    // Keeps a newly learnt figure on the playlist: at most one a day (the
    // later replaces the earlier), the last MAX_FOLLOWER_SNAPSHOTS.
    function recordFollowers(playlist, followers, source, date = today()) {
      const count = n(followers);
      if (count === null || count < 0) return;
      const history = (playlist.followerHistory || []).filter((item) => item.date !== date);
      history.push({ date, followers: Math.round(count), source: FOLLOWER_SOURCES.includes(source) ? source : "edit" });
      playlist.followerHistory = cleanFollowerHistory(history, "9999-12-31");
    }

    // The rise (or fall) per 30 days from the first to the last figure, or
    // null without two figures on different days.
    function followerChangePer30Days(history) {
      if (history.length < 2) return null;
      const first = history[0];
      const last = history[history.length - 1];
      const days = dayNumber(last.date) - dayNumber(first.date);
      return days > 0 ? Math.round(((last.followers - first.followers) / days) * 30) : null;
    }

    // The chart's points in a width × height box: time across, followers up,
    // the lowest figure at the bottom.
    function followerChartPoints(history, width, height) {
      if (!history.length) return [];
      const start = dayNumber(history[0].date);
      const span = Math.max(1, dayNumber(history[history.length - 1].date) - start);
      const counts = history.map((item) => item.followers);
      const low = Math.min(...counts);
      const range = Math.max(1, Math.max(...counts) - low);
      return history.map((item) => ({
        x: Math.round(((dayNumber(item.date) - start) / span) * width * 10) / 10,
        y: Math.round((height - ((item.followers - low) / range) * height) * 10) / 10,
      }));
    }

    function median(values) {
      const sorted = values.slice().sort((a, b) => a - b);
      const middle = sorted.length >> 1;
      return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    // One sign for each step of the history that rose far above the rest.
    function followerJumpSigns(history) {
      const steps = [];
      for (let i = 1; i < history.length; i += 1) {
        const from = history[i - 1];
        const to = history[i];
        const days = dayNumber(to.date) - dayNumber(from.date);
        steps.push({ from, to, perDay: (to.followers - from.followers) / days });
      }
      const signs = [];
      steps.forEach((step, index) => {
        const rise = step.to.followers - step.from.followers;
        if (step.perDay < JUMP_MIN_FOLLOWERS_PER_DAY) return;
        if (step.perDay < JUMP_MIN_SHARE_PER_DAY * Math.max(1, step.from.followers)) return;
        const others = steps.filter((_, other) => other !== index).map((other) => other.perDay);
        const usual = others.length ? Math.max(1, median(others)) : null;
        if (usual !== null && step.perDay < JUMP_TREND_FACTOR * usual) return;
        const when = "between " + dayText(step.from.date, step.to.date) + " and " + dayText(step.to.date);
        const scale = usual !== null
          ? Math.round(step.perDay / usual).toLocaleString("en-US") + " times its usual daily rise"
          : Math.round((rise / Math.max(1, step.from.followers)) * 100).toLocaleString("en-US") + " % of its followers before";
        signs.push({
          key: "jump:" + step.to.date,
          kind: "jump",
          text: "+" + rise.toLocaleString("en-US") + " followers " + when + ", " + scale + ".",
          meaning: HEALTH_TEXTS.jump,
        });
      });
      return signs;
    }

    // Signs from the artist's own placements on the playlist: accepted
    // entries with streams and listeners recorded.
    function placementSigns(playlist, entries, songTitle) {
      const signs = [];
      for (const entry of entries) {
        if (entry.playlistId !== playlist.id || entry.status !== "accepted") continue;
        const streams = n(entry.streams);
        const listeners = n(entry.listeners);
        if (streams === null || listeners === null) continue;
        const song = songTitle(entry.songId) || "your song";
        const followers = n(playlist.followers);
        if (followers && followers > 0 && (listeners / followers) * 1000 < MIN_LISTENERS_PER_1000_FOLLOWERS) {
          signs.push({
            key: "listeners:" + entry.id,
            kind: "listeners",
            text: listeners.toLocaleString("en-US") + " listeners for '" + song + "' from " + followers.toLocaleString("en-US") +
              " followers (" + ((listeners / followers) * 1000).toLocaleString("en-US", { maximumFractionDigits: 2 }) + " per 1,000).",
            meaning: HEALTH_TEXTS.listeners,
          });
        }
        if (listeners > 0 && streams / listeners > MAX_STREAMS_PER_LISTENER) {
          signs.push({
            key: "plays:" + entry.id,
            kind: "plays",
            text: streams.toLocaleString("en-US") + " streams of '" + song + "' from " + listeners.toLocaleString("en-US") +
              " listeners (" + (streams / listeners).toLocaleString("en-US", { maximumFractionDigits: 1 }) + " per listener).",
            meaning: HEALTH_TEXTS.plays,
          });
        }
      }
      return signs;
    }

    // A curator reply that asked for money, recorded on the playlist as the
    // day it came.
    function paymentSigns(playlist) {
      const date = textOf(playlist.paymentAsked);
      if (!isCalendarDate(date)) return [];
      return [{
        key: "payment:" + date,
        kind: "payment",
        text: "The curator asked for payment for a placement on " + dayText(date, today()) + ".",
        meaning: HEALTH_TEXTS.payment,
      }];
    }

    // Every sign of the playlist, the ones the artist marked as checked left out.
    function playlistSigns(playlist, entries, songTitle) {
      const checked = new Set(playlist.checkedSigns || []);
      return [
        ...followerJumpSigns(playlist.followerHistory || []),
        ...placementSigns(playlist, entries, songTitle),
        ...paymentSigns(playlist),
      ].filter((sign) => !checked.has(sign.key));
    }

    // "I checked this playlist": what it shows now stays hidden; a new sign
    // still appears.
    function markSignsChecked(playlist, signs) {
      const keys = [...(playlist.checkedSigns || []), ...signs.map((sign) => sign.key)];
      playlist.checkedSigns = [...new Set(keys)].slice(-MAX_CHECKED_SIGNS);
    }

    // The stored health fields of a playlist, only those it has, so a
    // document without them loads as it did.
    function cleanHealthFields(item, record) {
      const history = cleanFollowerHistory(item.followerHistory);
      if (history.length) record.followerHistory = history;
      if (Array.isArray(item.checkedSigns)) {
        const keys = item.checkedSigns.filter((key) => typeof key === "string").map((key) => key.slice(0, 160));
        if (keys.length) record.checkedSigns = [...new Set(keys)].slice(-MAX_CHECKED_SIGNS);
      }
      const asked = textOf(item.paymentAsked);
      if (isCalendarDate(asked)) record.paymentAsked = asked;
      return record;
    }
