import { textOf } from "../model/model-values.js";

// ---- Addresses of the sections ----
// Each section has an address after "#": its page name, and for the
// Tracker the filter on screen ("#tracker?status=waiting"), so Back,
// Forward and a reload keep the place. Hash addresses only: the page
// stays one document, served at one path.

// The one section whose list has a filter with an address of its own.
export const ADDRESS_FILTERED_PAGE = "tracker";

// { page, status } of an address. An unknown page is the Overview, and
// an unknown filter none. `pages` and `filters` are the known values.
export function addressParse(hash, pages, filters) {
  const text = textOf(hash).replace(/^#/, "");
  const mark = text.indexOf("?");
  const name = mark < 0 ? text : text.slice(0, mark);
  const page = pages.includes(name) ? name : "home";
  let status = "";
  if (page === ADDRESS_FILTERED_PAGE && mark >= 0) {
    const asked = new URLSearchParams(text.slice(mark + 1)).get("status") || "";
    if (filters.includes(asked)) status = asked;
  }
  return { page, status };
}

export function addressOf(page, status = "") {
  return "#" + page + (page === ADDRESS_FILTERED_PAGE && status ? "?status=" + encodeURIComponent(status) : "");
}
