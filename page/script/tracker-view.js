
    // ---- Tracker ----
    // The page shows its frame only until the submission list and the entry
    // dialog are built here.

    function renderTracker() {}
