import { hubWorkspaceKnown } from "../hub/hub.js";
import { titleOfRelease } from "../model/model-campaign.js";
import { releaseText } from "../model/model-dates.js";
import { entry, numbers, song } from "../model/model-lookups.js";
import { n, textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { $, showMarkup, toast } from "../display/display-view.js";
import { fmt, html, rateKind, statHTML, statusTag } from "../display/display.js";
import { change } from "../shell/door.js";
import { focusPageHeading, nav } from "../shell/shell.js";
import { addressOf } from "./address-logic.js";
import { renderBackupNotice } from "./backup-view.js";
import { bindFollowUps, renderFollowUps } from "./followup-view.js";
import { KEEP_EXAMPLES_QUESTION, exploreSample, isUntouchedSample, startOwnWorkspace } from "./home-logic.js";
import { bindPlan, renderPlan, renderWeek } from "./plan-view.js";
import { noQuickLeadsText, quickPitchLeads } from "./scout-logic.js";

// ---- Overview ----

const AVATAR_TINTS = { heartbreak: " violet", hiphopvox: " teal" };

function featuredRow(record) {
  const own = entry(record.id);
  const rate = n(record.rate);
  // The platform is the artist's text and may read right to left.
  const line = html`${rate === null ? "—" : rate + "%"} ${rateKind(record)} · <bdi>${record.platform}</bdi>`;
  // By characters, so a name that starts with an emoji keeps it whole.
  const initials = Array.from(textOf(record.name)).slice(0, 2).join("").toUpperCase();
  const avatar = html`<span class="avatar${AVATAR_TINTS[record.id] || ""}" aria-hidden="true">${initials}</span>`;
  // Cut at its own end, also when it reads right to left; whole in the tooltip.
  const main = html`<div class="minimain"><strong class="oneline" dir="auto" title="${record.name}">${record.name}</strong><small>${line}</small></div>`;
  const pitch = html`<button type="button" class="btn sm" data-pitch="${record.id}" aria-label="Pitch ${record.name}">Pitch →</button>`;
  return html`<div class="minirow">${avatar}${main}${own ? statusTag(own.status) : ""}${pitch}</div>`;
}

// Shown while the workspace is the untouched sample, and never again
// once the artist has chosen or changed anything; not while the page
// waits for the workspace stored on the PC, which may be anything.
export function renderWelcome() {
  $("homeWelcome").hidden = !(hubWorkspaceKnown() && isUntouchedSample(state));
}

// The active release and where it stands; without a date, the way to set one.
function renderReleaseBar() {
  const release = song();
  const when = releaseText(release.releaseDate, today());
  const title = html`<strong class="oneline" dir="auto" title="${titleOfRelease(release)}">${titleOfRelease(release)}</strong>`;
  showMarkup($("homeRelease"), when
    ? html`<span class="caption">This release</span>${title}<span class="pill blue">${when}</span><small class="muted">${release.releaseDate}</small>`
    : html`<span class="caption">This release</span>${title}<small class="muted">No release date yet.</small><button type="button" class="btn sm link" data-nav="settings">Set a release date</button>`);
}

// Each drawing of the Overview counts, so that a part left for after the
// first frame is not drawn over a later drawing.
let homeDrawings = 0;

// { restLater: true }: the parts below the first screen (the follow-ups,
// the plan, the leads) are drawn after the next frame, and the promise
// returned resolves once they are. Start-up asks for it: with a full
// workspace the first screen then comes a dozen milliseconds sooner.
export function renderHome(options) {
  homeDrawings += 1;
  renderWelcome();
  renderBackupNotice();
  renderReleaseBar();
  const counts = numbers();
  showMarkup($("homeStats"), statHTML([
    ["Playlist leads", fmt(state.playlists.length), "Unique curator records", addressOf("scout")],
    ["On your shortlist", fmt(counts.saved), "This release", addressOf("tracker")],
    ["Pitches submitted", fmt(counts.sent), "Pending, placed or declined", addressOf("tracker", "sent")],
    ["Placements", fmt(counts.accepted), "Marked accepted", addressOf("tracker", "accepted")],
  ]));
  renderWeek();
  if (!(options && options.restLater === true)) {
    renderHomeRest();
    return undefined;
  }
  const drawing = homeDrawings;
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
    if (drawing === homeDrawings) renderHomeRest();
    resolve();
  })));
}

function renderHomeRest() {
  renderFollowUps();
  renderPlan();
  const leads = quickPitchLeads();
  showMarkup($("homeFeatured"), leads.length ? html`${leads.map(featuredRow)}` : html`<p class="muted small">${noQuickLeadsText()}</p>`);
}

function startOwn() {
  const keep = confirm(KEEP_EXAMPLES_QUESTION);
  change("start own workspace", (workspace) => startOwnWorkspace(workspace, keep), { redraw: false });
  nav("settings");
  $("artistName").focus();
  toast("Your own workspace: add your artist name and song");
}

function keepSample() {
  change("explore sample", exploreSample, { redraw: false });
  renderHome();
  focusPageHeading("home");
}

export function bindHome() {
  $("startOwn").addEventListener("click", startOwn);
  $("exploreSample").addEventListener("click", keepSample);
  bindFollowUps();
  bindPlan();
}
