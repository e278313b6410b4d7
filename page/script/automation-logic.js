
    // ---- Automation logic ----
    // Reading replies into response events, matching them to submissions and
    // the review queue's rules go here.
