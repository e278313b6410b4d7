import { MAPPING_FIELDS } from "../model/model-mappings.js";
import { limited, textOf } from "../model/model-values.js";
import { $, download } from "../display/display-view.js";
import { fmt, html, trustedHTML } from "../display/display.js";
import { MAPPING_PREVIEW_ROWS, MAPPING_TEMPLATE_FILE, mappingClashes, mappingLabel, mappingTemplate, mappingUsable } from "./import-mapping-logic.js";
import { CSV_BOM, CSV_TYPE } from "./settings-logic.js";

// ---- The mapping step of a playlist list ----

// The step on screen: its plan, the choice so far and the answer to give.
let mappingOpen = null;

function mappingSelect({ field, label, required }, plan, mapping) {
  const chosen = mapping[field];
  const empty = required
    ? (chosen === null ? html`<option value="" selected>Choose a column</option>` : "")
    : html`<option value=""${chosen === null ? trustedHTML(" selected") : ""}>— none —</option>`;
  const options = plan.labels.map((column, i) =>
    html`<option value="${i}"${chosen === i ? trustedHTML(" selected") : ""}>${column}</option>`);
  return html`<label>${label}${required ? " *" : ""}
        <select id="mappingField_${field}" data-mapping-field="${field}" dir="auto"${required ? trustedHTML(" required") : ""}>${empty}${options}</select>
      </label>`;
}

// The file's first rows; each column's head says which field it fills.
function mappingPreviewHTML(plan, mapping) {
  const fills = new Map();
  for (const { field, label } of MAPPING_FIELDS) {
    if (mapping[field] !== null) fills.set(mapping[field], [...(fills.get(mapping[field]) || []), label]);
  }
  const rows = plan.table.rows.slice(0, MAPPING_PREVIEW_ROWS);
  const cell = (text) => limited(text, 160) + (textOf(text).length > 160 ? "…" : "");
  return html`<table class="data-table mappingtable">
        <thead><tr>${plan.labels.map((column, i) => html`<th scope="col"><span dir="auto">${column}</span>
          <span class="mappingfills ${fills.has(i) ? "" : "none"}">${fills.has(i) ? "→ " + fills.get(i).join(", ") : "not imported"}</span></th>`)}</tr></thead>
        <tbody>${rows.map((fields) => html`<tr>${plan.labels.map((_, i) => html`<td dir="auto">${cell(fields[i] ?? "")}</td>`)}</tr>`)}</tbody>
      </table>`;
}

function renderMapping() {
  const { plan, mapping } = mappingOpen;
  $("mappingFields").innerHTML = html`${MAPPING_FIELDS.map((field) => mappingSelect(field, plan, mapping))}`;
  mappingRefresh();
}

// What follows a change of one select: the preview's heads, the count,
// and a refusal on each select whose column another field has.
function mappingRefresh() {
  const { plan, mapping } = mappingOpen;
  const clashes = mappingClashes(mapping);
  for (const { field } of MAPPING_FIELDS) {
    const select = $("mappingField_" + field);
    const other = clashes.get(field);
    select.setCustomValidity(other ? `“${mappingLabel(other)}” already takes this column; each column fills one field.` : "");
    select.setAttribute("aria-invalid", other ? "true" : "false");
  }
  $("mappingPreview").innerHTML = mappingPreviewHTML(plan, mapping);
  const usable = mappingUsable(plan.table, mapping);
  const rows = plan.table.rows.length;
  $("mappingCount").textContent = mapping.name === null
    ? `${fmt(rows)} ${rows === 1 ? "row" : "rows"} in the file. Choose the column that holds the playlist names.`
    : `${fmt(rows)} ${rows === 1 ? "row" : "rows"} in the file; ${fmt(usable)} with a playlist name.`;
  $("mappingImport").textContent = `Import ${fmt(usable)} ${usable === 1 ? "playlist" : "playlists"}`;
}

function mappingChange(event) {
  const select = event.target.closest("[data-mapping-field]");
  if (!select || !mappingOpen) return;
  mappingOpen.mapping = { ...mappingOpen.mapping, [select.dataset.mappingField]: select.value === "" ? null : Number(select.value) };
  mappingRefresh();
}

// Asks which column fills which field; gives the mapping, or null when
// the artist cancels (nothing is imported then).
export function mappingAsk(plan, fileName) {
  return new Promise((resolve) => {
    mappingOpen = { plan, mapping: { ...plan.mapping }, resolve };
    $("mappingIntro").textContent = `The columns of “${fileName}” are not the ones Trackwell knows. Choose which column fills each field; ` +
      "nothing is imported until you press Import." +
      (plan.remembered ? " Your choice for the last file with these columns is filled in." : "");
    renderMapping();
    $("mappingDialog").showModal();
    $("mappingField_name").focus();
  });
}

function mappingFinish(mapping) {
  const open = mappingOpen;
  mappingOpen = null;
  if ($("mappingDialog").open) $("mappingDialog").close();
  if (open) open.resolve(mapping);
}

// Tab from the last control goes round to the first, and Shift+Tab the
// other way, so focus never leaves the open step for the page under it.
function mappingKeepFocus(event) {
  if (event.key !== "Tab") return;
  const controls = [...$("mappingDialog").querySelectorAll("button, select, [tabindex='0']")].filter((item) => !item.disabled);
  const first = controls[0];
  const last = controls[controls.length - 1];
  if (event.shiftKey && document.activeElement === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && document.activeElement === last) {
    event.preventDefault();
    first.focus();
  }
}

export function bindMapping() {
  $("mappingFields").addEventListener("change", mappingChange);
  $("mappingForm").addEventListener("submit", (event) => {
    event.preventDefault();
    if (mappingOpen) mappingFinish(mappingOpen.mapping);
  });
  for (const id of ["mappingCancel", "mappingClose"]) $(id).addEventListener("click", () => mappingFinish(null));
  $("mappingDialog").addEventListener("keydown", mappingKeepFocus);
  // Escape closes the dialog itself: that is a cancel too.
  $("mappingDialog").addEventListener("close", () => mappingFinish(null));
  $("mappingTemplate").addEventListener("click", () => download(MAPPING_TEMPLATE_FILE, CSV_BOM + mappingTemplate(), CSV_TYPE));
}
