
    // ---- Start-up, in order ----

    const seed = JSON.parse($("seed-data").textContent);
    let state = starter();

    hubStartStorage();

    bindShell();
    bindHub();

    showPayout();
    render();
    addressStart();

    initHub();
    // The quiet update check: 3.5 s after start, then every 6 hours.
    startUpdateChecks();

    if (!storageOK) {
      setSaveBadge(UNREADABLE_BADGE, "failed");
      hubShowStorageWarning(hubStorageUnreadable ? "unreadable" : "unavailable");
    }
    if (!desktopLocal) {
      offerRecovery();
      announceMigration();
    }
