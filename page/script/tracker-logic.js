
    // ---- Tracker logic ----
    // The submission list's status filter and the entry dialog's reading of
    // its fields go here.
