
    // ---- Scout: playlist research and fit scoring ----
    // The page shows its frame only until the research desk is built here,
    // with the live playlist search panel at its top.

    function renderScout() {}
