
    // ---- Start-up, in order ----

    const seed = JSON.parse($("seed-data").textContent);
    let state = starter();

    hubStartStorage();

    bindShell();
    bindHub();

    // The Results page's value-per-stream field shows state.payout from here
    // once that page has it.
    render();

    initHub();
    // The quiet update check: 3.5 s after start, then every 6 hours.
    startUpdateChecks();

    if (!storageOK) {
      setSaveBadge(UNREADABLE_BADGE, "failed");
      hubShowStorageWarning(hubStorageUnreadable ? "unreadable" : "unavailable");
    }
    // In browser mode the Setup page offers the recovery copy from here, and
    // a legacy migration announces itself, once that page has both.
