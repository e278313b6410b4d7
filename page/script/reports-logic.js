
    // ---- Results logic ----
    // The measured totals, cost per listener and the return calculator's
    // arithmetic go here.
