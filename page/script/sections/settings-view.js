import { desktopLocal } from "../hub/hub.js";
import { followUpDays } from "../model/model-campaign.js";
import { dayCount } from "../model/model-dates.js";
import { song } from "../model/model-lookups.js";
import { RECOVERY_KEY, clearField, setField, starter, wholeFollowUpDays } from "../model/model-state.js";
import { today } from "../model/model-values.js";
import { CURRENCIES, currencyOf, knownCurrency } from "../model/model-money.js";
import { state } from "../model/store.js";
import { $, download, toast } from "../display/display-view.js";
import { html } from "../display/display.js";
import { change, replaceWorkspace } from "../shell/door.js";
import { WHOLE_DOCUMENT } from "../shell/undo-logic.js";
import { createSong, nav } from "../shell/shell.js";
import { backupBeforeImport, backupShow } from "./backup-view.js";
import { importText, mappingPlan } from "./import-mapping-logic.js";
import { bindMapping, mappingAsk } from "./import-mapping-view.js";
import { planMoveText } from "./plan-logic.js";
import { showPayout } from "./reports-view.js";
import { BACKUP_TYPE, CSV_TYPE, IMPORT_FAILED_PREFIX, RESTORE_QUESTION, UNREADABLE_FILE_TEXT, applySong, backupFileName, storageSentence, systemOf, importReport, importReportText, backupText, campaignFileName, campaignRows, csvFile, genreSuggestions, mergeLegacy, playlistRows, playlistsFileName, removeRelease, removeReleaseAlters, songDetailsPending, songDraftOf, songFormValues, songFromForm } from "./settings-logic.js";
import { renderSizeMeter, sizeCheckImport, sizeFileRefused } from "./size-view.js";

// ---- Setup & Data ----

// The song form's fields by the name of the value each holds.
const SONG_FIELDS = {
  artist: "artistName", title: "songTitle", genre: "songGenre", url: "songUrl", mood: "songMood", about: "songAbout",
  releaseDate: "songRelease",
};

// What the song form was last filled with. A redraw while the values
// are unchanged keeps what the artist is typing; once they change (a
// save, an import, another release) the form shows them.
let settingsShown = "";

function readSongForm() {
  const raw = {};
  for (const [name, id] of Object.entries(SONG_FIELDS)) raw[name] = $(id).value;
  return raw;
}

export function renderSettings() {
  const release = song();
  const values = songFormValues(release, state.artist);
  $("songDraftNotice").hidden = !release.draft;
  $("followUpDays").value = String(followUpDays(state));
  renderCurrencyChoice();
  renderSizeMeter();
  backupShow();
  const shown = JSON.stringify([release.id, values]);
  if (shown === settingsShown) return;
  settingsShown = shown;
  for (const [name, id] of Object.entries(SONG_FIELDS)) $(id).value = values[name];
}

// The genres suggested while the field is in use: read then, since a
// database of thousands of playlists takes a moment to go through.
function fillGenreSuggestions() {
  $("songGenres").innerHTML = html`${genreSuggestions(state).map((genre) => html`<option value="${genre}"></option>`)}`;
}

// Every keystroke is kept as the release's draft, saved with the
// workspace, until the artist saves or discards it; a form back to what
// is stored holds no draft.
function keepSongDraft() {
  const release = song();
  const draft = songDraftOf(readSongForm(), release, state.artist);
  const kept = change("song draft", () => {
    if (draft) setField(release, "draft", draft);
    else if (release.draft) clearField(release, "draft");
    else return false;
  }, { redraw: false });
  if (!kept) return;
  settingsShown = JSON.stringify([release.id, songFormValues(release, state.artist)]);
  $("songDraftNotice").hidden = !draft;
}

function saveSong() {
  const values = songFromForm(readSongForm());
  if (!values) {
    toast("Use a valid HTTPS song URL");
    return;
  }
  const release = song();
  const before = release.releaseDate || "";
  change("save song", (workspace) => {
    applySong(workspace, release, values);
    const moved = planMoveText(release, before, values.releaseDate);
    return "Song and artist saved" + (moved ? ". " + moved : "");
  }, { saved: true });
}

function discardSong() {
  change("discard song changes", () => {
    clearField(song(), "draft");
    return "Changes discarded";
  });
  $("artistName").focus();
}

export function songDetailsUnsaved() {
  return songDetailsPending(state);
}

function renderCurrencyChoice() {
  const chosen = currencyOf(state);
  const select = $("workspaceCurrency");
  if (!select.options.length) {
    select.innerHTML = html`${Object.entries(CURRENCIES).map(([code, { symbol, name }]) =>
      html`<option value="${code}">${code} · ${name} (${symbol})</option>`)}`;
  }
  select.value = chosen;
}

function setCurrency() {
  const code = knownCurrency($("workspaceCurrency").value);
  if (!code || code === currencyOf(state)) return;
  change("currency", (workspace) => {
    setField(workspace, "currency", code);
    return "Amounts are shown in " + CURRENCIES[code].name + " (" + CURRENCIES[code].symbol + ")";
  });
}

function setFollowUpDays() {
  const days = wholeFollowUpDays($("followUpDays").value);
  if (days === null) {
    $("followUpDays").value = String(followUpDays(state));
    return;
  }
  $("followUpDays").value = String(days);
  if (days === followUpDays(state) && Object.hasOwn(state, "followUpDays")) return;
  change("follow-up days", (workspace) => {
    setField(workspace, "followUpDays", days);
  }, { redraw: false });
  toast("Follow-ups are due after " + dayCount(days) + " without reply");
}

function deleteSong() {
  if (state.songs.length <= 1) {
    toast("Keep at least one release.");
    return;
  }
  if (!confirm("Remove this release and all its submission records?")) return;
  change("remove release", () => {
    removeRelease();
    return "Release removed";
  }, { undoable: true, alters: removeReleaseAlters });
}

export function exportEntries() {
  download(campaignFileName(today()), csvFile(campaignRows()), CSV_TYPE);
}

function exportPlaylistCSV() {
  download(playlistsFileName(today()), csvFile(playlistRows()), CSV_TYPE);
}

// All or nothing: a file too large or unreadable is refused before
// anything changes; any later failure leaves the state as it was, with
// nothing saved.
async function importFile(file) {
  const refused = sizeFileRefused(file);
  if (refused) {
    alert(refused);
    return;
  }
  let text;
  try {
    text = await file.text();
  } catch {
    alert(UNREADABLE_FILE_TEXT);
    return;
  }
  // A playlist list with columns of its own asks which is which first;
  // a cancel there changes nothing.
  const plan = mappingPlan(file.name, text, state);
  const mapping = plan ? await mappingAsk(plan, file.name) : null;
  if (plan && !mapping) return;
  await backupBeforeImport();
  const report = importReport();
  // The import works on a copy of the document and puts that in place.
  change("import", () => {
    let added;
    try {
      added = importText(file.name, text, () => confirm(RESTORE_QUESTION), mapping, sizeCheckImport, report);
    } catch (error) {
      alert(IMPORT_FAILED_PREFIX + (error && error.message ? error.message : String(error)));
      return null;
    }
    if (added === null) return null;
    showPayout();
    // A playlist list says what each row did; a backup or a Gigboard
    // file how many records it brought.
    const said = report.rows ? importReportText(report) : `Imported ${added} records`;
    $("importResult").textContent = said;
    $("importResult").hidden = false;
    return said;
  }, { undoable: true, alters: WHOLE_DOCUMENT });
}

// The number of records the start-up merged from the earlier apps.
let legacyMigrated = 0;

export function migrateLegacy() {
  legacyMigrated = mergeLegacy((key) => localStorage.getItem(key));
  return legacyMigrated;
}

// Said only where the merged records are the ones kept: in browser mode
// at the end of start-up; in desktop mode once the PC turns out to hold
// no workspace yet, since a stored one replaces what was merged.
export function announceMigration() {
  if (legacyMigrated > 0) toast(`Migrated ${legacyMigrated} legacy records`);
}

function clearData() {
  if (!confirm("Reset the combined app? This permanently removes all local songs, playlists and results. Export a backup first.")) return;
  replaceWorkspace("reset", starter(), { undoable: true, redraw: () => nav("home"), said: "App reset" });
}

const RECOVERY_FILE = "trackwell_recovery_original.txt";

// Browser mode keeps unreadable stored text aside; offered only there.
export function offerRecovery() {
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

// The sentences that say where the workspace is kept, true of this window.
function showStorageSentences() {
  const platform = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform;
  const words = storageSentence(desktopLocal, systemOf(platform));
  for (const element of document.querySelectorAll(".storagesentence")) element.textContent = words;
}

export function bindSettings() {
  showStorageSentences();
  $("saveSong").addEventListener("click", saveSong);
  $("discardSong").addEventListener("click", discardSong);
  for (const id of Object.values(SONG_FIELDS)) $(id).addEventListener("input", keepSongDraft);
  $("songGenre").addEventListener("focus", fillGenreSuggestions);
  $("followUpDays").addEventListener("change", setFollowUpDays);
  $("workspaceCurrency").addEventListener("change", setCurrency);
  $("newSong").addEventListener("click", createSong);
  $("deleteSong").addEventListener("click", deleteSong);
  $("backup").addEventListener("click", () => download(backupFileName(today()), backupText(state), BACKUP_TYPE));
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
  bindMapping();
}
