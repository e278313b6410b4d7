import { $ } from "../display/display-view.js";
import { PAGES, activePage, nav } from "../shell/shell.js";
import { ADDRESS_FILTERED_PAGE, addressOf, addressParse } from "./address-logic.js";
import { TRACK_FILTERS } from "./tracker-logic.js";
import { trackerFilter, trackerSetFilter } from "./tracker-view.js";

// ---- Addresses: the browser's history follows the sections ----

const ADDRESS_PAGES = PAGES.map((page) => page.name);
const ADDRESS_FILTERS = TRACK_FILTERS.map(([value]) => value);

function addressHere() {
  return addressParse(location.hash, ADDRESS_PAGES, ADDRESS_FILTERS);
}

// After a page or filter change. Another section is a new step in the
// history, so Back returns; another filter of the same list replaces
// the step, so Back does not walk through every choice of the list.
export function addressFollow() {
  const wanted = { page: activePage, status: activePage === ADDRESS_FILTERED_PAGE ? trackerFilter() : "" };
  const here = addressHere();
  if (here.page === wanted.page && here.status === wanted.status) return;
  const address = addressOf(wanted.page, wanted.status);
  if (here.page === wanted.page) history.replaceState(null, "", address);
  else history.pushState(null, "", address);
}

// An address the browser went to: a stat card's link, Back or Forward,
// an address typed in.
function addressApply() {
  // Back with a dialog open closes the dialog, as Escape does, and the
  // section stays: its address is put back as the latest step.
  const open = [...document.querySelectorAll("dialog[open]")];
  if (open.length) {
    for (const dialog of open.reverse()) dialog.close();
    const status = activePage === ADDRESS_FILTERED_PAGE ? trackerFilter() : "";
    history.pushState(null, "", addressOf(activePage, status));
    return;
  }
  const here = addressHere();
  if (here.page === ADDRESS_FILTERED_PAGE) trackerSetFilter(here.status);
  nav(here.page);
}

// A reload, or a window opened at an address, shows its section; the
// launch address arrives without one and stays on the Overview.
export function addressStart() {
  const here = addressHere();
  const address = addressOf(here.page, here.status);
  if (location.hash && location.hash !== address) history.replaceState(null, "", address);
  if (here.page !== "home") addressApply();
}

export function bindAddress() {
  window.addEventListener("hashchange", addressApply);
  $("trackFilter").addEventListener("change", addressFollow);
}
