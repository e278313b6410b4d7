import { desktopLocal } from "./hub/hub.js";
import { starter } from "./model/model-state.js";
import { storeReplace, storeSeed } from "./model/store.js";
import { $ } from "./display/display-view.js";
import { change, doorConnect } from "./shell/door.js";
import { bindShell, nav, render, shellConnect } from "./shell/shell.js";
import { undoOffer } from "./shell/undo-view.js";
import { addressFollow, addressStart, bindAddress } from "./sections/address-view.js";
import { backupConnect, bindBackups } from "./sections/backup-view.js";
import { bindCurator, showCurator } from "./sections/curator-view.js";
import { bindFinder } from "./sections/finder-view.js";
import { bindHome, renderHome } from "./sections/home-view.js";
import { bindPitch, checkPlaylistHealth, pickPitch, renderPitch } from "./sections/pitch-view.js";
import { bindReports, renderReports, showPayout } from "./sections/reports-view.js";
import { bindScout, renderScout, shortlist, showPlaylist } from "./sections/scout-view.js";
import { bindLiveScout } from "./sections/search-view.js";
import { announceMigration, bindSettings, offerRecovery, renderSettings } from "./sections/settings-view.js";
import { bindTracker, openEdit, renderTracker } from "./sections/tracker-view.js";
import { bindAutomation, hubEvents, renderAutomation, startUpdateChecks } from "./sync/automation-view.js";
import { UNREADABLE_BADGE, bindHub, hubConnect, hubSavingFails, hubSettle, hubShowStorageWarning, hubStartStorage, hubStorageUnreadable, hubTakeStored, initHub, persist, setSaveBadge, storageOK } from "./sync/sync-view.js";

// ---- Start-up: the page's entry, which connects the modules and starts them ----

// Shown from the first paint, so a browser that cannot run this script
// leaves the user with advice instead of an empty page.
const startupStatus = document.getElementById("startupStatus");

function showStartupFailure(error) {
  const name = error && typeof error.name === "string" && error.name ? error.name : "startup error";
  console.error("Trackwell startup error:", error);
  if (!startupStatus) return;
  startupStatus.textContent = "Trackwell could not finish starting (" + name + "). " +
    "Open Trackwell.exe from the extracted folder. " +
    "If the problem continues, report what the launcher shows. " +
    "If the problem continues, report which browser you use and what you clicked.";
  startupStatus.hidden = false;
}

// Buttons anywhere in the pages say what they do through one of these
// attributes; the first that is set on the nearest such element wins.
const CLICK_ACTIONS = [
  ["data-page", nav],
  ["data-nav", nav],
  ["data-pitch", (id) => pickPitch(id)],
  ["data-save", (id) => shortlist(id)],
  ["data-details", (id) => {
    change("choose playlist", (workspace) => {
      workspace.selection = id;
    }, { redraw: false });
    pickPitch(id);
  }],
  ["data-editentry", (id) => openEdit(id)],
  ["data-editplaylist", (id) => showPlaylist(id)],
  ["data-checkhealth", (id) => checkPlaylistHealth(id)],
  ["data-curator", (id) => showCurator(id)],
];

// What the shell, the door and the sync code call into: each named here
// once, so that none of them reaches up into what is built on it.
function connectPieces() {
  shellConnect({
    renders: {
      home: renderHome,
      scout: renderScout,
      pitch: renderPitch,
      tracker: renderTracker,
      automation: renderAutomation,
      reports: renderReports,
      settings: renderSettings,
    },
    clickActions: CLICK_ACTIONS,
    navigated: addressFollow,
  });
  doorConnect({
    persist,
    render,
    replaced: showPayout,
    savingFails: hubSavingFails,
    offerUndo: undoOffer,
  });
  hubConnect({ readInbox: hubEvents });
  backupConnect({ settle: hubSettle, takeStored: hubTakeStored });
}

function bindSections() {
  bindShell();
  bindHome();
  bindScout();
  bindLiveScout();
  bindPitch();
  bindAutomation();
  bindTracker();
  bindReports();
  bindSettings();
  bindBackups();
  bindAddress();
  bindFinder();
  bindCurator();
  bindHub();
}

// Any exception during start-up ends it on the error screen, and the
// page stays as far as it got.
try {
  connectPieces();
  storeSeed(JSON.parse($("seed-data").textContent));
  storeReplace(starter());

  hubStartStorage();

  bindSections();

  showPayout();
  render();
  addressStart();

  initHub();
  // The quiet update check: 3.5 s after start, then every 6 hours.
  startUpdateChecks();

  if (!storageOK) {
    setSaveBadge(UNREADABLE_BADGE, "failed");
    hubShowStorageWarning(hubStorageUnreadable ? "unreadable" : "unavailable");
  }
  if (!desktopLocal) {
    offerRecovery();
    announceMigration();
  }
  startupStatus.hidden = true;
} catch (error) {
  showStartupFailure(error);
}
