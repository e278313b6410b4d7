
    // ---- Sync: browser storage, or the local server's protected store ----

    // Served by the desktop host (any port): save through the local API.
    // Opened any other way, e.g. as a saved file: keep the data in the browser.
    const desktopLocal = location.protocol === "http:" &&
      (location.hostname === "127.0.0.1" || location.hostname === "localhost");
    // What the pages that need the local server (live search, updates) ask.
    const hubSupported = desktopLocal;

    const SAVE_DELAY_MS = 500;
    const SAVE_RETRY_MS = 2000;
    const POLL_MS = 60000;
    // The local server refuses larger acknowledgements.
    const ACK_BATCH = 200;

    const NOT_SAVED_BADGE = "NOT SAVED — make a backup";
    const SECOND_TAB_TEXT = "A second app tab changed the database. Your local work is preserved; close other tabs and reload to reconcile.";

    let hubReady = false;
    let hubRevision = 0;
    let hubBusy = false;
    let hubDirty = false;
    let hubSaveTimer = null;
    let hubToken = "";
    let hubInFlight = false;
    const hubPendingIds = new Set();
    let storageOK = true;
    // Syncing has ended for this page load (a revision conflict, or a failed
    // start): changes stay in memory only, and the badge must not say saving.
    let hubStopped = false;

    function setSaveBadge(text) {
      $("saveState").textContent = text;
    }

    function persist() {
      if (desktopLocal) {
        storageOK = true;
        setSaveBadge(hubStopped ? NOT_SAVED_BADGE : "Saving securely…");
      } else {
        try {
          localStorage.setItem(KEY, JSON.stringify(state));
          storageOK = true;
        } catch {
          storageOK = false;
        }
        setSaveBadge(storageOK ? "Saved locally" : NOT_SAVED_BADGE);
        $("storageWarning").hidden = storageOK;
      }
      if (hubReady) scheduleHubSave();
    }

    // The one door to the local API. A POST carries the token of the last
    // status call; a failing reply becomes an error with the server's text.
    async function hubReq(path, body) {
      const options = { cache: "no-store", credentials: "same-origin" };
      if (body !== undefined) {
        options.method = "POST";
        options.headers = { "Content-Type": "application/json", "X-Trackwell-CSRF": hubToken };
        options.body = JSON.stringify(body);
      }
      const response = await fetch(path, options);
      const reply = await response.json();
      if (!response.ok) {
        const message = reply && typeof reply.error === "string" && reply.error ? reply.error : "";
        throw new Error(message || "Request failed (" + response.status + ")");
      }
      return reply;
    }

    function scheduleHubSave() {
      hubDirty = true;
      clearTimeout(hubSaveTimer);
      hubSaveTimer = setTimeout(hubSave, SAVE_DELAY_MS);
    }

    // Acknowledged only after the state that records the events was saved,
    // and removed only once the server took them; ids added meanwhile stay.
    async function hubAckPending() {
      const ids = [...hubPendingIds];
      for (let start = 0; start < ids.length; start += ACK_BATCH) {
        const batch = ids.slice(start, start + ACK_BATCH);
        await hubReq("/api/ack", { ids: batch });
        for (const id of batch) hubPendingIds.delete(id);
      }
    }

    async function hubSave() {
      if (!hubReady || !hubDirty || hubInFlight) return;
      hubInFlight = true;
      hubDirty = false;
      try {
        const reply = await hubReq("/api/state", { state, rev: hubRevision });
        hubRevision = reply.rev;
        // A change made while this save ran is not in it yet.
        if (!hubDirty) setSaveBadge("Saved securely on this PC");
        if (hubPendingIds.size) await hubAckPending();
      } catch (error) {
        const message = error && error.message ? error.message : String(error);
        if (message.includes("Another tab updated")) {
          // The other tab's document is now the stored one; saving over it
          // would lose its work, so this tab stops and keeps its own in memory.
          hubReady = false;
          hubDirty = false;
          hubStopped = true;
          setSaveBadge(NOT_SAVED_BADGE);
          hubShow("offline", SECOND_TAB_TEXT);
        } else {
          hubDirty = true;
        }
        $("liveMiniStats").textContent = "Save problem: " + message +
          " — recent changes are NOT confirmed saved. Keep the app open; export a backup if the error continues.";
      } finally {
        hubInFlight = false;
      }
      if (hubDirty && hubReady) {
        clearTimeout(hubSaveTimer);
        hubSaveTimer = setTimeout(hubSave, SAVE_RETRY_MS);
      }
    }

    const HUB_MODES = {
      on: { badge: "✓ Connected", colour: "green", setup: false, connected: true },
      setup: { badge: "Needs setup", colour: "gold", setup: true, connected: false },
      offline: { badge: "Unavailable", colour: "red", setup: false, connected: false },
    };

    function hubShow(mode, detail) {
      const look = HUB_MODES[mode];
      const badge = $("liveBadge");
      badge.textContent = look.badge;
      badge.className = "pill " + look.colour;
      $("inboxSetup").hidden = !look.setup;
      $("inboxConnected").hidden = !look.connected;
      $("liveDescription").textContent = detail;
    }

    async function hubStatus() {
      if (!hubReady) return;
      try {
        const status = await hubReq("/api/status");
        hubToken = status.csrf;
        if (status.connected === true) {
          hubShow("on", "Your inbox collects forwarded emails 24/7, including while this app is closed. Open Trackwell to sync new results.");
          $("inboxAddress").textContent = status.alias || "";
        } else {
          hubShow("setup", "Connect a forwarding inbox once to receive future curator notifications automatically.");
        }
        let news = "No live inbox sync yet.";
        if (status.last_success) news = "Last inbox sync: " + new Date(status.last_success).toLocaleString();
        else if (status.last_error) news = "Connection issue: " + status.last_error;
        $("liveMiniStats").textContent = news;
      } catch (error) {
        hubShow("offline", "Cannot reach the local app engine: " + error.message);
      }
    }

    async function hubTick() {
      if (!hubReady || hubBusy) return;
      hubBusy = true;
      try {
        await hubStatus();
        // The inbox events step runs here, after the status, once the
        // Automation page's reconciliation exists.
      } finally {
        hubBusy = false;
      }
    }

    async function initHub() {
      if (!desktopLocal) {
        hubShow("offline", "Open Trackwell.exe to enable protected storage and automatic syncing.");
        return;
      }
      try {
        const status = await hubReq("/api/status");
        hubToken = status.csrf;
        const stored = await hubReq("/api/state");
        hubRevision = stored.rev;
        if (stored.state !== null) {
          // A stored document this page cannot read stops here, before
          // syncing starts, so it is never saved over.
          state = sanitizeState(stored.state);
          // The Results page's value-per-stream field shows the loaded payout
          // here once that page has it.
          render();
          // What is on screen is what the PC holds; nothing waits to be saved.
          setSaveBadge("Saved securely on this PC");
        }
        hubReady = true;
        // A first start: the page's own start state becomes the stored one.
        if (stored.state === null) scheduleHubSave();
        await hubTick();
        setInterval(hubTick, POLL_MS);
      } catch (error) {
        if (!hubReady) {
          hubStopped = true;
          setSaveBadge(NOT_SAVED_BADGE);
        }
        hubShow("offline", "App engine error: " + error.message);
      }
    }

    // Browser mode reads the workspace kept under KEY. Unreadable text is
    // copied once to the recovery key before anything can overwrite it, and
    // the page starts from the starter with a visible warning.
    function hubStartStorage() {
      try {
        const stored = desktopLocal ? null : localStorage.getItem(KEY);
        if (stored !== null) {
          const parsed = JSON.parse(stored);
          if (!validData(parsed)) throw new Error("Invalid saved data");
          state = sanitizeState(parsed);
        } else {
          state = starter();
          // The earlier apps' data is migrated here once the Setup & Data
          // page's import exists.
          persist();
        }
      } catch {
        storageOK = false;
        try {
          const unreadable = localStorage.getItem(KEY);
          if (unreadable !== null && localStorage.getItem(RECOVERY_KEY) === null) {
            localStorage.setItem(RECOVERY_KEY, unreadable);
          }
        } catch {
          // Storage itself is out of reach; the warning says so.
        }
      }
    }

    async function hubQuit() {
      if (hubDirty || hubInFlight) {
        try {
          await hubSave();
        } catch {
          // What matters is whether anything is still unsaved, checked next.
        }
      }
      if (hubDirty || hubInFlight) {
        alert("Some changes are still saving. Wait for Saved securely before quitting.");
        return;
      }
      try {
        await hubReq("/api/quit", {});
      } catch (error) {
        alert("Could not close the app: " + error.message);
        return;
      }
      // Nothing is left to save to or poll; the process is ending.
      hubReady = false;
      document.body.textContent = "Trackwell has stopped. You can close this window.";
    }

    function hubGuardLeaving(event) {
      if (hubReady && (hubDirty || hubInFlight)) {
        event.preventDefault();
        event.returnValue = "";
      }
    }

    function bindHub() {
      window.addEventListener("beforeunload", hubGuardLeaving);
      $("quitApp").addEventListener("click", hubQuit);
    }
