
    // ---- Start-up: the reads the page needs, asked for first ----

    // Served by the desktop host (any port): save through the local API.
    // Opened any other way, e.g. as a saved file: keep the data in the browser.
    const desktopLocal = location.protocol === "http:" &&
      (location.hostname === "127.0.0.1" || location.hostname === "localhost");

    // Every request to the local API: never from a cache, with the session.
    function hubFetch(path, options = {}) {
      return fetch(path, { cache: "no-store", credentials: "same-origin", ...options });
    }

    // The token and the stored workspace are asked for together, before the
    // rest of the script sets itself up: the program reads and sends a
    // workspace of tens of megabytes meanwhile. initHub takes the answers;
    // what goes wrong is said there, not before.
    const hubFirstReads = desktopLocal ? { status: hubFetch("/api/status"), state: hubFetch("/api/state") } : null;
    if (hubFirstReads) {
      hubFirstReads.status.catch(() => {});
      hubFirstReads.state.catch(() => {});
    }
