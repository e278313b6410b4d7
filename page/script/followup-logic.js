
    // ---- Follow-ups: which curators have waited long enough for a nudge ----
    // Every release's entries, so nothing waiting is missed for being filed
    // under another release.

    const SNOOZE_DAYS = 3;
    // An entry in follow-up this long after the nudge is offered to be
    // closed as no reply.
    const CLOSE_AFTER_DAYS = 14;
    // The rows the Overview shows before it is asked for all.
    const FOLLOW_UP_ROWS_SHOWN = 8;
    const FOLLOW_UP_ROWS_MAX = 250;

    // The entries due on a day, oldest submission first: submitted at least
    // followUpDays ago with no reply ("due"), or in follow-up for 14 more
    // days ("close"); not those snoozed past the day. Each row: { entry,
    // playlist, song, kind, waited, followedUp } (days, or null when unknown).
    function dueFollowUps(workspace, day) {
      const today = dayNumber(day);
      if (today === null) return [];
      const wait = followUpDays(workspace);
      let playlists = null;
      let songs = null;
      const rows = [];
      for (const own of workspace.entries) {
        const submitted = own.status === "submitted";
        if (!submitted && own.status !== "followup") continue;
        const sent = dayNumber(own.sent);
        const followedUp = submitted ? null : dayNumber(own.followedUp);
        const since = submitted ? sent : followedUp ?? sent;
        if (since === null || today - since < (submitted ? wait : CLOSE_AFTER_DAYS)) continue;
        const snoozed = dayNumber(own.snoozed);
        if (snoozed !== null && snoozed > today) continue;
        if (!playlists) {
          playlists = playlistsById(workspace);
          songs = new Map(workspace.songs.map((record) => [record.id, record]));
        }
        const playlist = playlists.get(own.playlistId);
        const song = songs.get(own.songId);
        if (!playlist || !song) continue;
        rows.push({
          entry: own, playlist, song, kind: submitted ? "due" : "close", oldest: sent ?? since,
          waited: sent === null ? null : today - sent,
          followedUp: followedUp === null ? null : today - followedUp,
        });
      }
      // Stable: rows of one day keep the entries' order.
      rows.sort((a, b) => a.oldest - b.oldest);
      return rows;
    }

    // The small line of a row: how long it has waited.
    function followUpLine(row) {
      const parts = [titleOfRelease(row.song)];
      if (row.waited !== null) parts.push(dayCount(row.waited) + " waiting");
      if (row.followedUp !== null) parts.push("followed up " + agoText(row.followedUp));
      return parts.join(" · ");
    }

    function markFollowedUp(own, day) {
      own.status = "followup";
      setField(own, "followedUp", day);
      clearField(own, "snoozed");
    }

    function snoozeFollowUp(own, day) {
      setField(own, "snoozed", addDays(day, SNOOZE_DAYS));
    }

    function closeNoReply(own, day) {
      setEntryStatus(own, "declined", day);
      clearField(own, "snoozed");
      own.notes = appendNote(own.notes, "Closed as no reply on " + day);
    }

    // The first pitch's greeting when it has one of its own (a short first
    // line ending in a comma), else the template's.
    function followUpGreeting(record, firstPitch) {
      const first = textOf(firstPitch).split("\n")[0].trim();
      return first.length <= 80 && first.endsWith(",") ? first : pitchGreeting(record);
    }

    // A short nudge built from the song and the first pitch: its greeting,
    // the song, when it was sent and its link, signed as the first was.
    function makeFollowUp(record, own) {
      const current = state.songs.find((item) => item.id === own.songId) || song() || {};
      const firstPitch = own.customPitch !== null && own.customPitch !== undefined ? textOf(own.customPitch) : makePitch(record);
      const name = textOf(state.artist).trim() || "[Artist name]";
      const track = textOf(current.title).trim() || "[Song title]";
      const link = pitchLink(current.url) || "[Spotify song URL]";
      const lastLine = firstPitch.trim().split("\n").pop().trim();
      const sent = calendarDate(own.sent);
      return [
        followUpGreeting(record, firstPitch),
        "I'm following up on my song “" + track + "”, which I sent you" + (sent ? " on " + sent : "") +
          ". I know you hear a lot of music, so I wanted to make sure it reached you.",
        "Listen: " + link,
        "If it isn't the right fit, a short reply helps me too. Thanks for your time!",
        lastLine.startsWith("—") ? lastLine : "— " + name,
      ].join("\n\n");
    }
