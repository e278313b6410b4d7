
    // ---- Tracker ----

    // The playlist id of the entry open in the dialog, always the active
    // release's.
    let editingEntry = null;

    const TRACKER_EMPTY = trustedHTML(
      '<div class="empty"><span class="big" aria-hidden="true">▤</span><p><strong>Nothing to show in this stage.</strong></p>' +
      "<p>Save a playlist in Scout, then use Pitch to contact the curator.</p>" +
      '<button type="button" class="btn primary sm" data-nav="scout">Find playlists →</button></div>');

    function trackerRow(own, record) {
      return html`<tr>
  <td><strong dir="auto">${record.name}</strong><div class="sub" dir="auto">${record.platform}</div></td>
  <td>${statusTag(own.status)}</td>
  <td class="nowrap">${own.sent || "—"}</td>
  <td class="numcol">${cash(own.spent)}</td>
  <td class="numcol">${fmt(own.streams)}</td>
  <td class="numcol">${fmt(own.listeners)}</td>
  <td><div class="rowactions"><button type="button" class="btn sm" data-editentry="${record.id}" aria-label="Update ${record.name}">Update</button>
    <button type="button" class="btn sm outline" data-pitch="${record.id}" aria-label="Pitch ${record.name}">Pitch</button></div></td>
</tr>`;
    }

    function renderTracker() {
      const counts = numbers();
      $("trackerStats").innerHTML = statHTML([
        ["On shortlist", fmt(counts.saved), "Saved or contacted", addressOf("tracker")],
        ["Sent", fmt(counts.sent), "All non-saved statuses", addressOf("tracker", "sent")],
        ["Waiting on reply", fmt(counts.pending), "Submitted or follow-up", addressOf("tracker", "waiting")],
        ["Spent", cash(counts.spent), "Logged review fees", addressOf("tracker", "spent")],
      ]);
      const rows = trackerRows($("trackFilter").value);
      const table = $("trackerTable");
      if (!rows.length) {
        table.innerHTML = TRACKER_EMPTY;
        return;
      }
      const byId = new Map(state.playlists.map((record) => [record.id, record]));
      table.innerHTML = html`<div class="twrap"><table class="data-table">
  <thead><tr><th scope="col">Playlist</th><th scope="col">Status</th><th scope="col" class="nowrap">Date sent</th><th scope="col" class="numcol">Spent</th><th scope="col" class="numcol">Streams</th><th scope="col" class="numcol">Listeners</th><th scope="col">Actions</th></tr></thead>
  <tbody>${rows.map((own) => trackerRow(own, byId.get(own.playlistId)))}</tbody>
</table></div>`;
    }

    // The status filter on screen, which the address and the stat cards
    // name; a value the filter does not know shows every stage. The next
    // render draws the list.
    function trackerFilter() {
      return $("trackFilter").value;
    }

    function trackerSetFilter(value) {
      $("trackFilter").value = TRACK_FILTERS.some(([known]) => known === value) ? value : "";
    }

    // The Update button of a playlist's row, when the list shows the row.
    function trackerEntryButton(playlistId) {
      return [...document.querySelectorAll("#trackerTable [data-editentry]")]
        .find((button) => button.getAttribute("data-editentry") === playlistId);
    }

    function openEdit(id) {
      const record = playlist(id);
      if (!record) return;
      const own = assure(id);
      editingEntry = id;
      $("editTitle").textContent = "Update • " + record.name;
      const values = entryFormValues(own);
      const fields = $("editForm").elements;
      for (const name of Object.keys(values)) fields[name].value = values[name];
      $("editDialog").showModal();
    }

    function saveEdit(event) {
      event.preventDefault();
      const fields = $("editForm").elements;
      const raw = {};
      for (const name of ["status", "sent", "spent", "streams", "listeners", "playlistUrl", "notes"]) raw[name] = fields[name].value;
      const own = assure(editingEntry);
      const values = entryFromForm(raw);
      setEntryStatus(own, values.status, today());
      Object.assign(own, values);
      persist();
      $("editDialog").close();
      render();
      // The button that opened the dialog was drawn anew; the focus goes
      // back to its successor when the row is still shown.
      const again = trackerEntryButton(editingEntry);
      if (again) again.focus();
      toastSaved("Campaign results saved");
    }

    // Takes the submission off the release whatever its status; Undo, not a
    // question, keeps a slip from costing it.
    function deleteTrackedEntry() {
      const own = entry(editingEntry);
      $("editDialog").close();
      if (!own) return;
      undoableChange(() => {
        removeEntries(state, (record) => record === own);
        persist();
        render();
        focusPageHeading(activePage);
        return "Entry deleted";
      });
    }

    function bindTracker() {
      $("trackFilter").addEventListener("change", renderTracker);
      $("exportResults").addEventListener("click", exportEntries);
      $("editForm").addEventListener("submit", saveEdit);
      $("deleteEntry").addEventListener("click", deleteTrackedEntry);
    }
