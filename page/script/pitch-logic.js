
    // ---- Pitch logic ----
    // The pitch template filled with the song's and the playlist's details
    // goes here.
