
    // ---- Scout: the research desk ----
    // The live playlist search panel takes its place above the filters once
    // it is built; nothing stands in for it meanwhile.

    // The playlist open in the dialog, or null while a new one is added.
    let editingPlaylist = null;

    // The fourteen filter controls, by id.
    const SCOUT_CONTROLS = Object.keys(SCOUT_START);

    // Cards built before, by playlist id: the line of what each showed and
    // its node. A keystroke in the filters mostly shows cards seen a moment
    // ago, so those go back as they are instead of being built again; a card
    // whose content changed is built anew.
    const scoutCardCache = new Map();

    const SCOUT_EMPTY = trustedHTML(
      '<div class="empty scoutempty"><span class="big" aria-hidden="true">⌕</span>' +
      "<p>No playlists match these filters.</p>" +
      '<button type="button" class="btn sm" id="resetEmpty">Clear filters</button></div>');

    // Buttons that a rendering replaces; the focus follows to the new one.
    const FOCUS_MARKS = ["data-save", "data-pitch", "data-details", "data-editplaylist"];

    function focusMark() {
      const focused = document.activeElement;
      if (!focused || !focused.getAttribute) return null;
      for (const attribute of FOCUS_MARKS) {
        const value = focused.getAttribute(attribute);
        if (value) return { attribute, value, element: focused };
      }
      return null;
    }

    function restoreFocus(mark, scope) {
      if (!mark || (mark.element.isConnected && mark.element === document.activeElement)) return;
      const again = [...scope.querySelectorAll("[" + mark.attribute + "]")]
        .find((element) => element.getAttribute(mark.attribute) === mark.value);
      if (again) again.focus();
    }

    function scoutControlValues() {
      const raw = {};
      for (const id of SCOUT_CONTROLS) {
        const control = $(id);
        raw[id] = control.type === "checkbox" ? control.checked : control.value;
      }
      return raw;
    }

    function filters() {
      return scoutResults(scoutCriteria(scoutControlValues())).map((result) => result.record);
    }

    function scoutCardHTML(f) {
      const label = (verb) => verb + " " + f.name;
      const platformTag = tag({ featured: f.featured, platform: f.platform, rateType: f.share ? "share" : "" });
      const forecast = f.forecast ?
        html`<div class="pltags">${pill("blue", f.forecast)} ${f.roi ? pill(f.roi.colour, f.roi.text) : ""}</div>` : "";
      return html`<article class="card plcard">
  <div class="plhead">
    <span class="avatar${f.featured ? " violet" : ""}" aria-hidden="true">${f.initials}</span>
    <div class="minimain"><h3 dir="auto">${f.name}</h3><small><bdi>${f.who}</bdi> · <bdi>${f.platform}</bdi></small></div>
    <span class="pill blue" title="Heuristic fit score, not placement probability">${f.score}</span>
  </div>
  <div class="pltags">${platformTag} ${f.flagged ? pill("red", "⚠ Flagged") : ""} ${f.status ? statusTag(f.status) : ""}</div>
  <p class="pldesc" dir="auto">${f.description}</p>
  <div class="metrics">
    <div><strong>${f.followers}</strong><small>${f.reachLabel}</small></div>
    <div><strong>${f.rate}</strong><small>${f.rateCaption}</small></div>
    <div><strong>${f.fee}</strong><small>Review fee</small></div>
  </div>
  ${forecast}
  <div class="plfoot">
    <button type="button" class="btn sm${f.shortlisted ? " on" : ""}" data-save="${f.id}" aria-pressed="${String(f.shortlisted)}"
      aria-label="${label(f.shortlisted ? "Shortlisted" : "Shortlist")}">${f.shortlisted ? "★ Shortlisted" : "☆ Shortlist"}</button>
    <button type="button" class="btn sm outline" data-details="${f.id}" aria-label="${label("Review")}">Review</button>
    <button type="button" class="btn sm primary" data-pitch="${f.id}" aria-label="${label("Pitch")}">Pitch →</button>
  </div>
</article>`;
    }

    // The card nodes of the results, in order: cached ones where nothing
    // they show has changed, the others parsed together in one go.
    function scoutCardNodes(results) {
      const nodes = new Array(results.length);
      const missing = [];
      for (let i = 0; i < results.length; i += 1) {
        const facts = scoutCardFacts(results[i]);
        const key = scoutCardKey(facts);
        const cached = scoutCardCache.get(facts.id);
        if (cached && cached.key === key) nodes[i] = cached.node;
        else missing.push({ i, facts, key });
      }
      if (missing.length) {
        const holder = document.createElement("template");
        holder.innerHTML = missing.map((miss) => scoutCardHTML(miss.facts)).join("");
        const built = holder.content.children;
        missing.forEach((miss, j) => {
          nodes[miss.i] = built[j];
          scoutCardCache.set(miss.facts.id, { key: miss.key, node: built[j] });
        });
      }
      // Cards of playlists that are gone are dropped once they outnumber
      // the database.
      if (scoutCardCache.size > state.playlists.length) {
        const ids = new Set(state.playlists.map((record) => record.id));
        for (const id of scoutCardCache.keys()) if (!ids.has(id)) scoutCardCache.delete(id);
      }
      return nodes;
    }

    function showsExactly(box, nodes) {
      const shown = box.children;
      if (shown.length !== nodes.length) return false;
      for (let i = 0; i < nodes.length; i += 1) if (shown[i] !== nodes[i]) return false;
      return true;
    }

    function renderScout() {
      const results = scoutResults(scoutCriteria(scoutControlValues()));
      $("scoutCounter").textContent = scoutCounterText(results.length, state.playlists.length);
      $("scoutShown").textContent = results.length + " results";
      const box = $("scoutCards");
      if (!results.length) {
        box.innerHTML = SCOUT_EMPTY;
        return;
      }
      const nodes = scoutCardNodes(results);
      if (!showsExactly(box, nodes)) box.replaceChildren(...nodes);
    }

    function resetFilters() {
      for (const id of SCOUT_CONTROLS) {
        const control = $(id);
        if (control.type === "checkbox") control.checked = SCOUT_START[id];
        else control.value = SCOUT_START[id];
      }
      renderScout();
    }

    // Whether taking the entry off the shortlist would delete something the
    // artist wrote.
    function holdsOwnWork(record) {
      return (record.customPitch !== null && record.customPitch !== undefined && record.customPitch !== "") ||
        textOf(record.notes) !== "";
    }

    function shortlist(id) {
      const own = entry(id);
      if (own && own.status !== "saved") {
        toast("Already in tracker — use Tracker to update the result.");
        return;
      }
      if (own) {
        // A typed pitch goes with the entry; it is not dropped unasked.
        if (holdsOwnWork(own) &&
            !confirm("Remove this playlist from the shortlist? The pitch and notes you wrote for it will be deleted.")) return;
        state.entries.splice(state.entries.indexOf(own), 1);
        toast("Removed from shortlist");
      } else {
        assure(id);
        toast("Added to shortlist");
      }
      const mark = focusMark();
      persist();
      render();
      const page = $("page-" + activePage);
      if (page) restoreFocus(mark, page);
    }

    const PLAYLIST_FIELDS = ["name", "curator", "url", "spotify", "platform", "genres", "followers", "rate", "rateType",
      "cost", "country", "researchConfidence", "scenarioStreams", "note", "redFlag"];

    function showPlaylist(id) {
      const form = $("playlistForm");
      editingPlaylist = id || null;
      // Every field empty, the lists on their first choice, the flag off.
      form.reset();
      if (editingPlaylist !== null) {
        const record = playlist(editingPlaylist);
        if (!record) return;
        const values = playlistFormValues(record);
        for (const field of PLAYLIST_FIELDS) {
          const control = form.elements[field];
          if (control.type === "checkbox") control.checked = values[field];
          // A platform outside the four choices leaves the list without one.
          else control.value = values[field];
        }
      }
      $("playlistDialog").showModal();
    }

    function savePlaylist(event) {
      event.preventDefault();
      const fields = $("playlistForm").elements;
      const raw = {};
      for (const field of PLAYLIST_FIELDS) {
        raw[field] = fields[field].type === "checkbox" ? fields[field].checked : fields[field].value;
      }
      const data = playlistFromForm(raw);
      const stored = editingPlaylist === null ? undefined : playlist(editingPlaylist);
      let duplicate = false;
      if (stored) {
        // The id, the audience caption, the featured mark and the source stay.
        Object.assign(stored, data);
      } else {
        const known = state.playlists.find((record) => equivalent(record, data));
        duplicate = Boolean(known);
        state.selection = known ? known.id : addResearch(data).id;
      }
      persist();
      $("playlistDialog").close();
      render();
      toast(duplicate ? "That playlist already exists — opened its details instead" : "Playlist saved");
    }

    function bindScout() {
      // Every filter redraws at once, on each keystroke and each change.
      $("scoutFilters").addEventListener("input", (event) => {
        if (SCOUT_CONTROLS.includes(event.target.id)) renderScout();
      });
      $("clearFilters").addEventListener("click", resetFilters);
      $("scoutCards").addEventListener("click", (event) => {
        if (!(event.target instanceof Element) || !event.target.closest("#resetEmpty")) return;
        resetFilters();
        // The button is gone with the empty box; the search field takes over.
        $("q").focus();
      });
      $("addPlaylist").addEventListener("click", () => showPlaylist(null));
      $("playlistForm").addEventListener("submit", savePlaylist);
    }
