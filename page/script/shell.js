
    // ---- Shell: pages, navigation, the header and the one click listener ----

    let activePage = "home";

    // Sidebar order; each section's id is "page-" and the name.
    const PAGES = [
      { name: "home", crumb: "Overview", render: () => renderHome() },
      { name: "scout", crumb: "Scout", render: () => renderScout() },
      { name: "pitch", crumb: "Pitch", render: () => renderPitch() },
      { name: "tracker", crumb: "Tracker", render: () => renderTracker() },
      { name: "automation", crumb: "Automation", render: () => renderAutomation() },
      { name: "reports", crumb: "Results", render: () => renderReports() },
      { name: "settings", crumb: "Setup & Data", render: () => renderSettings() },
    ];

    function pageNamed(name) {
      return PAGES.find((page) => page.name === name);
    }

    function nav(name) {
      if (!pageNamed(name)) return;
      activePage = name;
      for (const section of document.querySelectorAll("#workspace > .page")) {
        section.classList.toggle("active", section.id === "page-" + name);
      }
      for (const button of document.querySelectorAll("[data-page]")) {
        const current = button.getAttribute("data-page") === name;
        button.classList.toggle("active", current);
        button.setAttribute("aria-current", current ? "page" : "false");
      }
      render();
      window.scrollTo({ top: 0, left: 0, behavior: "instant" });
    }

    function render() {
      renderHeader();
      pageNamed(activePage).render();
    }

    function renderHeader() {
      $("crumbPage").textContent = pageNamed(activePage).crumb;
      $("activeSong").innerHTML = html`${state.songs.map((record) =>
        html`<option value="${record.id}"${record.id === state.activeSong ? html` selected` : ""}>${record.title || "Untitled release"}</option>`)}`;
    }

    function createSong() {
      const id = "song_" + mkid();
      state.songs.push({ id, title: "", url: "", genre: DEFAULT_GENRE, mood: "", about: "" });
      state.activeSong = id;
      persist();
      nav("settings");
      // The Setup page's song form takes the focus here once that page has it.
    }

    function switchRelease(event) {
      state.activeSong = event.target.value;
      persist();
      render();
      toast("Switched release");
    }

    // Buttons anywhere in the pages say what they do through one of these
    // attributes; the first that is set on the nearest such element wins.
    // "data-editentry" joins before "data-editplaylist" with the Tracker.
    const CLICK_ACTIONS = [
      ["data-page", nav],
      ["data-nav", nav],
      ["data-pitch", (id) => pickPitch(id)],
      ["data-save", (id) => shortlist(id)],
      ["data-details", (id) => {
        state.selection = id;
        persist();
        pickPitch(id);
      }],
      ["data-editplaylist", (id) => showPlaylist(id)],
    ];
    const CLICK_TARGETS = CLICK_ACTIONS.map(([attribute]) => "[" + attribute + "]").join(",");

    function delegateClick(event) {
      const target = event.target instanceof Element ? event.target.closest(CLICK_TARGETS) : null;
      if (!target) return;
      for (const [attribute, action] of CLICK_ACTIONS) {
        const value = target.getAttribute(attribute);
        if (value) {
          action(value);
          return;
        }
      }
    }

    // Each dialog's "×" and "Cancel" close it without saving; Escape is the
    // browser's own.
    const DIALOG_CLOSERS = ["closeEdit", "cancelEdit", "closePlaylist", "cancelPlaylist", "autoMatchCancelTop", "autoMatchCancel"];

    function bindShell() {
      document.addEventListener("click", delegateClick);
      $("activeSong").addEventListener("change", switchRelease);
      $("newSongTop").addEventListener("click", createSong);
      for (const id of DIALOG_CLOSERS) {
        const button = $(id);
        button.addEventListener("click", () => button.closest("dialog").close());
      }
      bindScout();
      bindPitch();
    }
