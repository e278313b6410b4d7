
    // ---- Pitch composer ----
    // The page shows its frame only until the composer is built here.

    function renderPitch() {}

    // Every "Pitch →" of the workspace leads here.
    function pickPitch(id) {
      if (!playlist(id)) return;
      state.selection = id;
      persist();
      nav("pitch");
    }
