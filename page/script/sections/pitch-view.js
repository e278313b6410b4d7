import { ANSWERED_STATUSES, answerHabit, discardReplyQuestion, discardsReply, markEntrySubmitted, pitchWarnings } from "../model/model-campaign.js";
import { calendarDate, dayCount, daysBetween } from "../model/model-dates.js";
import { markSignsChecked, playlistHealth } from "../model/model-health.js";
import { currencyOf } from "../model/model-money.js";
import { assure, entry, playlist, song } from "../model/model-lookups.js";
import { clearField, isArchived, setField } from "../model/model-state.js";
import { emailAddress, safeUrl, textOf, today } from "../model/model-values.js";
import { state } from "../model/store.js";
import { followerHistoryHTML, healthSignsHTML } from "../display/display-health.js";
import { $, clip, focusMark, restoreFocus, toast } from "../display/display-view.js";
import { html, pill, statusTag } from "../display/display.js";
import { change } from "../shell/door.js";
import { activePage, nav } from "../shell/shell.js";
import { markFollowedUp } from "./followup-logic.js";
import { BOT_CHECK_URL, followUpText, holdsOwnFollowUp, holdsOwnPitch, pitchFacts, pitchNoticeText, pitchText, releaseTimingNotice } from "./pitch-logic.js";
import { planPitchNotices } from "./plan-logic.js";
import { initialsOf, noQuickLeadsText, quickPitchLeads, songEntries } from "./scout-logic.js";

// ---- Pitch composer ----

// The entry whose follow-up the text area holds, or null while it holds
// the pitch. Left when another playlist or release comes on screen.
let pitchFollowUpId = null;

// Pitch opens next on the follow-up of this entry.
export function pitchFollowUp(id) {
  pitchFollowUpId = id;
}

// A link without a safe address points nowhere and says so; a click on
// it must not open this page a second time in a new window.
function outsideLink(address, classes, text) {
  if (!address) {
    return html`<a class="${classes} disabled" href="#" aria-disabled="true" target="_blank" rel="noopener noreferrer">${text}</a>`;
  }
  return html`<a class="${classes}" href="${address}" target="_blank" rel="noopener noreferrer">${text}</a>`;
}

function shortlistButton(id, shortlisted, name) {
  return html`<button type="button" class="btn sm${shortlisted ? " on" : ""}" data-save="${id}" aria-pressed="${String(shortlisted)}"
        aria-label="${(shortlisted ? "Shortlisted " : "Shortlist ") + name}">${shortlisted ? "★ Shortlisted" : "☆ Shortlist"}</button>`;
}

function renderPitchTabs(selected) {
  const own = songEntries();
  const leads = quickPitchLeads();
  $("quickTabs").innerHTML = leads.length ? html`${leads.map((record) => {
        const active = record.id === selected;
        return html`<button type="button" class="tab${active ? " active" : ""}" data-pitch="${record.id}"
          aria-pressed="${String(active)}"><bdi>${record.name}</bdi>${own.has(record.id) ? " ✓" : ""}</button>`;
      })}` : html`<p class="muted small">${noQuickLeadsText()}</p>`;
}

// What the chooser lists, one [id, text] per option, what each was read
// from, and the fill under way. A long list is not made at once: every
// option of a select is styled and measured each time its section is
// shown, which for thousands of playlists costs more than the rest of
// the page together. The chosen option comes first, the others follow in
// slices after the page is painted; a redraw that lists the same keeps them.
let chooserRows = [];
let chooserRead = [];
let chooserFill = null;
// Up to this many options are listed at once; past it, this many a slice.
const CHOOSER_AT_ONCE = 400;
const CHOOSER_SLICE = 500;

// An archived playlist is listed only while it is the one on screen.
function chooserLists(record, selected) {
  return !isArchived(record) || record.id === selected;
}

// Whether the playlists read as they did when the list was made: checked
// field by field, with no text made, since most redraws change none.
function chooserReadsSame(selected) {
  let at = 0;
  for (const record of state.playlists) {
    if (!chooserLists(record, selected)) continue;
    if (chooserRead[at] !== record || chooserRead[at + 1] !== record.id || chooserRead[at + 2] !== record.name ||
        chooserRead[at + 3] !== record.platform || chooserRead[at + 4] !== isArchived(record)) return false;
    at += 5;
  }
  return at === chooserRead.length;
}

function chooserOptionsHTML(rows, selected) {
  return html`${rows.map(([id, text]) => html`<option value="${id}"${id === selected ? html` selected` : ""}>${text}</option>`)}`;
}

function renderPitchChooser(selected) {
  const chooser = $("choosePitch");
  const same = chooserReadsSame(selected);
  if (!same) {
    chooserRows = [];
    chooserRead = [];
    for (const record of state.playlists) {
      if (!chooserLists(record, selected)) continue;
      const archived = isArchived(record);
      chooserRows.push([record.id, textOf(record.name) + " • " + textOf(record.platform) + (archived ? " (archived)" : "")]);
      chooserRead.push(record, record.id, record.name, record.platform, archived);
    }
  }
  const rows = chooserRows;
  if (rows.length <= CHOOSER_AT_ONCE) {
    chooserFill = null;
    if (!same || chooser.options.length !== rows.length) chooser.innerHTML = chooserOptionsHTML(rows, selected);
    chooser.value = selected;
    return;
  }
  // Shown again from elsewhere, the page starts from the chosen option
  // alone; a redraw while the artist works on it keeps what is listed.
  const opening = !$("page-pitch").contains(document.activeElement);
  const whole = chooserFill !== null || chooser.options.length === rows.length;
  if (same && !opening && whole && [...chooser.options].some((option) => option.value === selected)) {
    chooser.value = selected;
    return;
  }
  chooserStart(chooser, rows, selected);
}

// The chosen option alone, in a new element in place of the old (thousands
// of options are taken out of a select one by one, but dropped with it at
// once); the others follow after the frame that shows it.
function chooserStart(chooser, rows, selected) {
  const at = Math.max(0, rows.findIndex(([id]) => id === selected));
  const fresh = chooser.cloneNode(false);
  fresh.innerHTML = chooserOptionsHTML([rows[at]], selected);
  chooser.replaceWith(fresh);
  const fill = chooserFillAround(fresh, rows);
  requestAnimationFrame(() => setTimeout(() => fillChooser(fill, true), 0));
}

// The fill of a chooser that holds only its chosen option.
function chooserFillAround(chooser, rows) {
  const at = Math.max(0, rows.findIndex(([id]) => id === chooser.options[0].value));
  return (chooserFill = { rows, option: chooser.options[0], before: 0, chosen: at, after: at + 1 });
}

// A modal dialog makes the rest of the page inert, and so styles every
// element again: thousands of options behind it cost more than the
// dialog. The chosen one stays while it is open; the rest come back after.
function chooserAside(event) {
  if (!(event.target instanceof HTMLDialogElement) || event.newState !== "open" || activePage !== "pitch") return;
  const chooser = $("choosePitch");
  if (chooserRows.length <= CHOOSER_AT_ONCE || chooser.options.length <= 1) return;
  const chosen = chooser.selectedOptions[0];
  if (!chosen) return;
  const fresh = chooser.cloneNode(false);
  fresh.append(chosen.cloneNode(true));
  chooser.replaceWith(fresh);
  chooserFill = null;
}

function chooserBack() {
  const chooser = $("choosePitch");
  if (activePage !== "pitch" || chooserFill || document.querySelector("dialog[open]") ||
      chooserRows.length <= CHOOSER_AT_ONCE || chooser.options.length === chooserRows.length) return;
  chooserStart(chooser, chooserRows, chooser.value);
}

// One slice of the list, or all that is left (when the artist reaches
// for the chooser). A newer fill, another page or a dialog ends this one.
function fillChooser(fill, sliced) {
  if (fill !== chooserFill) return;
  if (sliced && (activePage !== "pitch" || document.querySelector("dialog[open]"))) {
    chooserFill = null;
    return;
  }
  const chooser = $("choosePitch");
  const { rows } = fill;
  let budget = sliced ? CHOOSER_SLICE : rows.length;
  if (fill.before < fill.chosen) {
    const end = Math.min(fill.chosen, fill.before + budget);
    fill.option.insertAdjacentHTML("beforebegin", chooserOptionsHTML(rows.slice(fill.before, end), null).text);
    budget -= end - fill.before;
    fill.before = end;
  }
  if (budget > 0 && fill.after < rows.length) {
    const end = Math.min(rows.length, fill.after + budget);
    chooser.insertAdjacentHTML("beforeend", chooserOptionsHTML(rows.slice(fill.after, end), null).text);
    fill.after = end;
  }
  if (fill.before >= fill.chosen && fill.after >= rows.length) chooserFill = null;
  else setTimeout(() => fillChooser(fill, true), 0);
}

// The list left at its choice alone (behind a dialog) fills here too.
function finishChooser() {
  const chooser = $("choosePitch");
  if (!chooserFill && chooserRows.length > CHOOSER_AT_ONCE && chooser.options.length === 1) chooserFillAround(chooser, chooserRows);
  if (chooserFill) fillChooser(chooserFill, false);
}

function renderPitchInfo(record, following) {
  const own = entry(record.id);
  const waiting = own && (own.status === "submitted" || own.status === "followup") && !following;
  const facts = pitchFacts(record).map(([caption, value]) => html`<div class="fact"><small>${caption}</small><strong>${value}</strong></div>`);
  const status = own ? statusTag(own.status) : html`<span class="pill grey">Not contacted</span>`;
  const spotify = safeUrl(record.spotify);
  const signs = playlistHealth(state).signs(record);
  $("pitchInfo").innerHTML = html`
        <div class="cardhead"><span class="caption">Selected curator</span>${record.featured === true ? pill("green", "Featured") : ""}</div>
        <div class="pitchwho">
          <span class="avatar violet" aria-hidden="true">${initialsOf(record.name)}</span>
          <div class="minimain"><h2 dir="auto" id="pitchName" tabindex="-1">${record.name}</h2><small><button type="button" class="btn link curatorlink" data-curator="${record.id}" aria-label="Curator's record: ${textOf(record.curator) || record.name}"><bdi>${textOf(record.curator) || "Independent curator"}</bdi></button> · <bdi>${record.platform}</bdi></small></div>
        </div>
        <p dir="auto">${textOf(record.focus) || textOf(record.note) || "Check the curator requirements before submitting."}</p>
        <div class="facts">${facts}<div class="fact"><small>Your status</small><strong>${status}</strong></div></div>
        ${contactHTML(record)}
        ${healthSignsHTML(signs, record.id)}
        ${followerHistoryHTML(record, signs)}
        <div class="actions">
          ${outsideLink(safeUrl(record.url), "btn sm outline", "Curator profile ↗")}
          ${spotify ? outsideLink(spotify, "btn sm outline", "Spotify playlist ↗") : ""}
          ${outsideLink(BOT_CHECK_URL, "btn sm outline", "Check bot risk ↗")}
        </div>
        <p class="notice" dir="auto">${pitchNoticeText(record)}</p>
        <div class="actions">
          <button type="button" class="btn sm" data-editplaylist="${record.id}">Edit research</button>
          ${shortlistButton(record.id, Boolean(own), textOf(record.name))}
          ${waiting ? html`<button type="button" class="btn sm outline" data-followdraft="${own.id}">Draft follow-up</button>` : ""}
        </div>`;
}

// How to reach the curator, as kept on the playlist; an address opens
// the artist's mail program.
export function contactHTML(record) {
  const email = emailAddress(record.email);
  const website = safeUrl(record.website);
  const socials = textOf(record.socials);
  if (!email && !website && !socials) return "";
  return html`<p class="contactline">${email ? html`<a href="mailto:${email}" dir="ltr">${email}</a>` : ""}${email && website ? " · " : ""}${website ? html`<a href="${website}" target="_blank" rel="noopener noreferrer">Website ↗</a>` : ""}${socials ? html`${email || website ? " · " : ""}<bdi>${socials}</bdi>` : ""}</p>`;
}

// What to know before this pitch goes out: the release's timing, and a
// curator pitched or a playlist that declined before. Notices only.
export function renderPitchNotices(record, following) {
  const box = $("pitchNotices");
  const notices = following ? [] : [
    releaseTimingNotice(song(), today()),
    ...pitchWarnings(state, record.id, state.activeSong, today()),
    ...planPitchNotices(state, song(), today()),
    answerHabit(state, record.id, state.activeSong),
  ].filter(Boolean);
  box.hidden = notices.length === 0;
  box.innerHTML = html`${notices.map((text) => html`<p class="notice warn" dir="auto">${text}</p>`)}`;
}

// In follow-up mode the text area holds the nudge, and marking it sent
// records the follow-up; the pitch itself stays as it was.
function renderPitchMode(own, following) {
  const mode = $("pitchMode");
  mode.hidden = !following;
  // An answered pitch is not sent again by one click: its main action
  // opens the record of the answer, and sending again asks first.
  const answered = Boolean(own) && !following && ANSWERED_STATUSES.includes(own.status);
  const mark = $("markSent");
  mark.textContent = following ? "✓ Mark followed up" : answered ? "Mark as submitted again…" : "✓ Mark as submitted";
  mark.className = answered ? "btn link" : "btn outline";
  const update = $("pitchAnswered");
  update.hidden = !answered;
  if (answered) update.setAttribute("data-editentry", own.playlistId);
  else update.removeAttribute("data-editentry");
  if (!following) return;
  const sent = calendarDate(own.sent);
  const waited = sent ? daysBetween(sent, today()) : null;
  mode.innerHTML = html`<strong>Follow-up</strong> to your pitch${sent ? html` of ${sent}` : ""}${waited !== null && waited >= 0 ? html` (${dayCount(waited)} waiting)` : ""}. <button type="button" class="btn link" id="pitchFirst">Show the first pitch</button>`;
}

function renderPitchNotice() {
  const current = song() || {};
  const notice = $("pitchSongNotice");
  if (textOf(current.url)) {
    const ready = safeUrl(current.url) ? html`✓ Spotify link ready` : html`<span class="checkurl">• Check Spotify URL</span>`;
    notice.innerHTML = html`<strong>Pitching:</strong> <bdi>${state.artist}</bdi> — <bdi>${textOf(current.title) || "Untitled release"}</bdi> ${ready}`;
  } else {
    const setup = html`<button type="button" class="btn link" data-nav="settings">Song Setup</button>`;
    notice.innerHTML = html`<strong>Song link missing.</strong> Add the Spotify track URL in ${setup} before submitting.`;
  }
}

function renderSubmitLink(record) {
  const link = $("submitLink");
  const address = record ? safeUrl(record.url) : "";
  link.setAttribute("href", address || "#");
  link.setAttribute("aria-disabled", address ? "false" : "true");
  link.classList.toggle("disabled", !address);
}

export function renderPitch() {
  const page = $("page-pitch");
  const mark = page.contains(document.activeElement) ? focusMark() : null;
  // Shown, not saved: the next change saves it with the rest.
  if (!playlist(state.selection) && state.playlists.length) {
    change("show first playlist", (workspace) => {
      workspace.selection = (workspace.playlists.find((record) => !isArchived(record)) || workspace.playlists[0]).id;
    }, { redraw: false, save: false });
  }
  const record = playlist(state.selection);
  renderPitchTabs(state.selection);
  renderPitchChooser(state.selection);
  if (!record) {
    $("pitchInfo").innerHTML = html`<div class="empty">Add a playlist to begin.</div>`;
    return;
  }
  const own = entry(record.id);
  const following = Boolean(own) && own.id === pitchFollowUpId;
  if (!following) pitchFollowUpId = null;
  renderPitchInfo(record, following);
  renderPitchNotices(record, following);
  renderPitchMode(own, following);
  const area = $("pitchBody");
  const text = following ? followUpText(record, own) : pitchText(record, own);
  // Left alone when it already holds the text, so the caret stays put.
  if (area.value !== text) area.value = text;
  renderSubmitLink(record);
  renderPitchNotice();
  restoreFocus(mark, page);
}

// Every "Pitch →" of the workspace leads here.
export function pickPitch(id) {
  if (!playlist(id)) return;
  change("choose playlist", (workspace) => {
    workspace.selection = id;
  }, { redraw: false });
  nav("pitch");
}

// Each keystroke is kept: the entry is made if missing (so the playlist
// is shortlisted) and the whole text stored, then saved as every change is.
function keepPitch() {
  const record = playlist(state.selection);
  if (!record) return;
  const made = !entry(record.id);
  change("pitch text", () => {
    const own = assure(record.id);
    if (own.id === pitchFollowUpId) setField(own, "followUpPitch", $("pitchBody").value);
    else own.customPitch = $("pitchBody").value;
  }, { redraw: false });
  // The text area is left as it is; only what the new entry changes
  // elsewhere on the page is redrawn.
  if (made) {
    renderPitchTabs(record.id);
    renderPitchInfo(record);
  }
}

// "I checked this playlist": the signs shown now stay hidden until a new
// one comes. The button goes with them, so the focus goes to the name.
export function checkPlaylistHealth(id) {
  const record = playlist(id);
  if (!record) return;
  const signs = playlistHealth(state).signs(record);
  if (!signs.length) return;
  change("playlist checked", () => {
    markSignsChecked(record, signs);
    return "Marked as checked. A new warning sign will still show.";
  });
  if (activePage === "pitch" && $("pitchName")) $("pitchName").focus();
}

// The artist's own words are not thrown away unasked.
function resetPitch() {
  const record = playlist(state.selection);
  const own = entry(state.selection);
  if (own && record && own.id === pitchFollowUpId) {
    if (holdsOwnFollowUp(record, own) &&
        !confirm("Reset this follow-up from the song info? The words you wrote in it will be replaced.")) return;
    change("reset follow-up", () => {
      clearField(own, "followUpPitch");
      return "Follow-up reset to template";
    }, { undoable: true, alters: () => [own], redraw: renderPitch });
    return;
  }
  if (own && record && holdsOwnPitch(record, own) &&
      !confirm("Reset this pitch from the song info? The words you wrote in it will be replaced.")) return;
  change("reset pitch", () => {
    if (own) own.customPitch = null;
    return "Pitch reset to template";
  }, { undoable: true, alters: () => [own], redraw: renderPitch });
}

// Either mark overwrites the entry's status and dates, so it offers Undo.
function markSent() {
  const record = playlist(state.selection);
  if (!record) return;
  const known = entry(record.id);
  const following = Boolean(known) && known.id === pitchFollowUpId;
  const current = song();
  if (!following && !safeUrl(current && current.url)) {
    // The playlist goes on the shortlist even when the link is missing,
    // and the new entry is saved now rather than with some later change.
    change("shortlist", () => {
      assure(record.id);
    }, { redraw: false });
    toast("First add a valid Spotify link in Setup");
    nav("settings");
    return;
  }
  if (!following && discardsReply(known, "submitted") && !confirm(discardReplyQuestion(known, "submitted", today()))) return;
  // A playlist not on the shortlist yet gets a new entry.
  change("mark sent", () => {
    const own = assure(record.id);
    if (following) {
      markFollowedUp(own, today());
      return "Marked followed up";
    }
    markEntrySubmitted(own, record, today(), currencyOf(state));
    return "Marked submitted — remember to complete the external form";
  }, { undoable: true, alters: (workspace) => [known || workspace.entries], redraw: renderPitch });
}

function refuseDisabledLink(event) {
  const link = event.target instanceof Element ? event.target.closest("a[aria-disabled='true']") : null;
  if (link) event.preventDefault();
}

export function bindPitch() {
  // The chooser's element is replaced when its list is made anew, so
  // its events are heard on the page.
  const fromChooser = (event) => event.target instanceof Element && event.target.id === "choosePitch";
  $("page-pitch").addEventListener("change", (event) => {
    if (!fromChooser(event)) return;
    change("choose playlist", (workspace) => {
      workspace.selection = event.target.value;
    }, { redraw: renderPitch });
  });
  // Keys and pointers reach the whole list.
  for (const type of ["focusin", "pointerdown", "keydown"]) {
    $("page-pitch").addEventListener(type, (event) => {
      if (fromChooser(event)) finishChooser();
    });
  }
  document.addEventListener("beforetoggle", chooserAside, true);
  document.addEventListener("close", chooserBack, true);
  $("pitchBody").addEventListener("input", keepPitch);
  $("copyPitch").addEventListener("click", () => clip($("pitchBody").value));
  $("copySpotify").addEventListener("click", () => clip((song() || {}).url));
  $("resetPitch").addEventListener("click", resetPitch);
  $("markSent").addEventListener("click", markSent);
  $("page-pitch").addEventListener("click", refuseDisabledLink);
  $("pitchMode").addEventListener("click", (event) => {
    if (!(event.target instanceof Element) || event.target.id !== "pitchFirst") return;
    pitchFollowUpId = null;
    renderPitch();
    $("pitchBody").focus();
  });
}
