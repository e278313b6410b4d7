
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
    // The quiet update check starts here: 3.5 s after start, then every 6 hours.

    if (!storageOK) {
      setSaveBadge("Stored data unreadable or storage unavailable — export backups");
      $("storageWarning").hidden = false;
    }
    // In browser mode the Setup page offers the recovery copy from here, and
    // a legacy migration announces itself, once that page has both.
