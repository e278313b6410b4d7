
    // ---- Setup & Data ----
    // The page shows its frame and the quit button (kept by the sync) until
    // the song form, backups, imports and exports are built here.

    function renderSettings() {}
