
    // ---- Tracker logic ----
    // The submission list's status filter and the entry dialog's reading of
    // its fields.

    // The status filter's choices: a value and its text; empty shows all.
    // After the statuses, the groups the stat cards count (ENTRY_GROUPS).
    const TRACK_FILTERS = [
      ["", "All stages"], ["saved", "Saved"], ["submitted", "Submitted"], ["accepted", "Accepted"],
      ["declined", "Declined"], ["followup", "Follow up"],
      ["sent", "All sent"], ["waiting", "Waiting on reply"], ["spent", "Spend logged"],
      ["streams", "Streams logged"], ["listeners", "Listeners logged"],
    ];

    // The entry dialog's status choices, in the words of the dialog.
    const EDIT_STATUSES = [
      ["saved", "Saved for later"], ["submitted", "Submitted"], ["accepted", "Accepted / placed"],
      ["declined", "Declined"], ["followup", "Follow up"],
    ];

    // The active release's entries in their stored order; with a filter, only
    // those of that group, or whose status is exactly it.
    function trackerRows(filter) {
      const rows = entriesForSong();
      if (!filter) return rows;
      return rows.filter(Object.hasOwn(ENTRY_GROUPS, filter) ? ENTRY_GROUPS[filter] : (own) => own.status === filter);
    }

    // An emptied number field is unknown (null), not zero.
    function formNumber(value, max) {
      return textOf(value).trim() === "" ? null : finite(value, 0, max);
    }

    // The dialog's seven fields as the entry stores them. A link that is not
    // a valid https address is stored as empty, without a message.
    function entryFromForm(raw) {
      const sent = textOf(raw.sent);
      return {
        status: onlyStatus(raw.status),
        sent: SENT_DATE.test(sent) ? sent : "",
        spent: formNumber(raw.spent, 1000000),
        streams: formNumber(raw.streams, 1000000000),
        listeners: formNumber(raw.listeners, 1000000000),
        playlistUrl: safeUrl(raw.playlistUrl),
        notes: limited(raw.notes, 10000),
      };
    }

    // What the dialog shows of an entry: null and missing values as empty.
    function entryFormValues(own) {
      const shown = (value) => (value === null || value === undefined ? "" : String(value));
      return {
        status: onlyStatus(own.status), sent: shown(own.sent), spent: shown(own.spent), streams: shown(own.streams),
        listeners: shown(own.listeners), playlistUrl: shown(own.playlistUrl), notes: shown(own.notes),
      };
    }
