
    // ---- Setup & Data ----

    // What the song form was last filled with. A redraw while the stored
    // values are unchanged keeps what the artist is typing; once they change
    // (a save, an import, another release) the form shows them.
    let settingsShown = "";

    function renderSettings() {
      const release = song();
      const values = {
        artistName: textOf(state.artist), songTitle: textOf(release.title), songUrl: textOf(release.url),
        songMood: textOf(release.mood), songAbout: textOf(release.about), songGenre: textOf(release.genre),
      };
      const shown = JSON.stringify([release.id, values]);
      if (shown === settingsShown) return;
      settingsShown = shown;
      for (const id of ["artistName", "songTitle", "songUrl", "songMood", "songAbout"]) $(id).value = values[id];
      // A genre outside the choices joins them (as text), so it is shown and
      // kept on the next save rather than changed.
      const picker = $("songGenre");
      if (![...picker.options].some((option) => option.value === values.songGenre)) {
        picker.append(new Option(values.songGenre, values.songGenre));
      }
      picker.value = values.songGenre;
    }

    function saveSong() {
      const values = songFromForm({
        artist: $("artistName").value, title: $("songTitle").value, url: $("songUrl").value, genre: $("songGenre").value,
        mood: $("songMood").value, about: $("songAbout").value,
      });
      if (!values) {
        toast("Use a valid HTTPS song URL");
        return;
      }
      const release = song();
      state.artist = values.artist;
      release.title = values.title;
      release.url = values.url;
      release.genre = values.genre;
      release.mood = values.mood;
      release.about = values.about;
      persist();
      render();
      toast("Song and artist saved");
    }

    function deleteSong() {
      if (state.songs.length <= 1) {
        toast("Keep at least one release.");
        return;
      }
      if (!confirm("Remove this release and all its submission records?")) return;
      removeRelease();
      persist();
      render();
      toast("Release removed");
    }

    function exportEntries() {
      download(CAMPAIGN_FILE, toCSV(campaignRows()), CSV_TYPE);
    }

    function exportPlaylistCSV() {
      download(PLAYLISTS_FILE, toCSV(playlistRows()), CSV_TYPE);
    }

    // All or nothing: a file too large or unreadable is refused before
    // anything changes; any later failure leaves the state as it was, with
    // nothing saved.
    async function importFile(file) {
      if (file.size > IMPORT_MAX_BYTES) {
        alert(TOO_LARGE_TEXT);
        return;
      }
      let text;
      try {
        text = await file.text();
      } catch {
        alert(UNREADABLE_FILE_TEXT);
        return;
      }
      let added;
      try {
        added = importText(file.name, text, () => confirm(RESTORE_QUESTION));
      } catch (error) {
        alert(IMPORT_FAILED_PREFIX + (error && error.message ? error.message : String(error)));
        return;
      }
      if (added === null) return;
      persist();
      showPayout();
      render();
      toast(`Imported ${added} records`);
    }

    // The number of records the start-up merged from the earlier apps.
    let legacyMigrated = 0;

    function migrateLegacy() {
      legacyMigrated = mergeLegacy((key) => localStorage.getItem(key));
      return legacyMigrated;
    }

    // Said only where the merged records are the ones kept: in browser mode
    // at the end of start-up; in desktop mode once the PC turns out to hold
    // no workspace yet, since a stored one replaces what was merged.
    function announceMigration() {
      if (legacyMigrated > 0) toast(`Migrated ${legacyMigrated} legacy records`);
    }

    function clearData() {
      if (!confirm("Reset the combined app? This permanently removes all local songs, playlists and results. Export a backup first.")) return;
      state = starter();
      persist();
      showPayout();
      nav("home");
      toast("App reset");
    }

    const RECOVERY_FILE = "trackwell_recovery_original.txt";

    // Browser mode keeps unreadable stored text aside; offered only there.
    function offerRecovery() {
      try {
        if (localStorage.getItem(RECOVERY_KEY) !== null) $("downloadRecovery").hidden = false;
      } catch {
        // Storage out of reach: there is nothing to offer.
      }
    }

    function downloadRecovery() {
      let text;
      try {
        text = localStorage.getItem(RECOVERY_KEY);
      } catch {
        toast("Storage access unavailable");
        return;
      }
      if (text === null) toast("No recovery copy available");
      else download(RECOVERY_FILE, text, "text/plain;charset=utf-8");
    }

    function bindSettings() {
      $("saveSong").addEventListener("click", saveSong);
      $("newSong").addEventListener("click", createSong);
      $("deleteSong").addEventListener("click", deleteSong);
      $("backup").addEventListener("click", () => download(BACKUP_FILE, backupText(state), BACKUP_TYPE));
      $("loadBackup").addEventListener("click", () => $("importFile").click());
      $("importFile").addEventListener("change", async (event) => {
        const input = event.target;
        const file = input.files && input.files[0];
        // Cleared first, so the same file can be chosen again.
        input.value = "";
        if (file) await importFile(file);
      });
      $("exportPlaylists").addEventListener("click", exportPlaylistCSV);
      $("clearData").addEventListener("click", clearData);
      $("downloadRecovery").addEventListener("click", downloadRecovery);
    }
