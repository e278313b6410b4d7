
    // ---- Automation: inbox reconciliation and review queue ----
    // The page shows its frame and the inbox connection status (kept by the
    // sync) until the review queue and the inbox controls are built here.

    function renderAutomation() {}

    // ---- Update panel ----
    // The artist decides when the program replaces itself: checks only say
    // what is published, and an install needs a confirmation and a saved
    // workspace first, since the program ends once the new one takes over.
    const UPDATE_FIRST_CHECK_MS = 3500;
    const UPDATE_CHECK_EVERY_MS = 6 * 60 * 60 * 1000;
    const UPDATE_SAVE_WAIT_MS = 30000;
    let availableUpdate = false;

    function updateShowInstall(shown) {
      $("updateInstall").hidden = !shown;
    }

    async function checkTrackwellUpdate(quiet = false) {
      if (!hubReady) return;
      if (!quiet) $("updateStatus").textContent = "Checking signed release feed…";
      try {
        const answer = await hubReq("/api/update-check");
        availableUpdate = Boolean(answer.available);
        updateShowInstall(availableUpdate);
        $("updateStatus").textContent = updateCheckText(answer);
      } catch (error) {
        // A quiet check that fails changes nothing: the artist did not ask.
        if (!quiet) $("updateStatus").textContent = updateCheckFailureText(error.message);
      }
    }

    // A save already under way is waited for (the local server may be busy
    // with another request for a while); one still pending is sent at once.
    async function updateSaveFirst() {
      clearTimeout(hubSaveTimer);
      const until = Date.now() + UPDATE_SAVE_WAIT_MS;
      while (hubInFlight && Date.now() < until) await new Promise((resolve) => setTimeout(resolve, 50));
      if (hubDirty && !hubInFlight) await hubSave();
    }

    async function installTrackwellUpdate() {
      if (!availableUpdate) return;
      if (!confirm("Install the signed update and restart Trackwell now? Save or export work first.")) return;
      // The program ends after the hand-off: the last edits must be on the PC first.
      if (hubDirty || hubInFlight) {
        await updateSaveFirst();
        if (hubDirty || hubInFlight) {
          alert("Save is still in progress. Try again once it finishes.");
          return;
        }
      }
      const button = $("updateInstall");
      button.disabled = true;
      $("updateStatus").textContent = "Downloading and verifying signed update…";
      try {
        await hubReq("/api/update-install", {});
        $("updateStatus").textContent = "Verified update downloaded. Trackwell is restarting…";
      } catch (error) {
        $("updateStatus").textContent = "Update cancelled: " + error.message;
        button.disabled = false;
      }
    }

    function bindUpdatePanel() {
      $("updateCheck").addEventListener("click", () => checkTrackwellUpdate(false));
      $("updateInstall").addEventListener("click", installTrackwellUpdate);
    }

    // Called once the sync with the local server has been started.
    function startUpdateChecks() {
      bindUpdatePanel();
      setTimeout(() => checkTrackwellUpdate(true), UPDATE_FIRST_CHECK_MS);
      setInterval(() => checkTrackwellUpdate(true), UPDATE_CHECK_EVERY_MS);
    }
