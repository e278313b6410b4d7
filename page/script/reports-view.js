
    // ---- Results ----
    // The page shows its frame only until the results and the return
    // calculator, with its value-per-stream field, are built here.

    function renderReports() {}
