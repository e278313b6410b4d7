
    // ---- Automation: inbox reconciliation and review queue ----
    // The page shows its frame and the inbox connection status (kept by the
    // sync) until the review queue and the inbox controls are built here.

    function renderAutomation() {}
