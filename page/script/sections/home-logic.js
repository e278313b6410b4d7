import { setField, starter } from "../model/model-state.js";
import { isRecord, today } from "../model/model-values.js";

// ---- Overview logic: the first start ----

// The workspace is the sample as the program made it, with nothing of the
// artist's in it yet. The playlist Pitch has on screen does not count.
export function isUntouchedSample(workspace) {
  if (!isRecord(workspace) || workspace.firstStart !== undefined) return false;
  const fresh = starter();
  const keys = Object.keys(fresh);
  if (Object.keys(workspace).length !== keys.length) return false;
  // Cheap tests first: a workspace in use differs in a count long before
  // its thousands of playlists would be compared.
  for (const key of keys) {
    if (Array.isArray(fresh[key]) && !(Array.isArray(workspace[key]) && workspace[key].length === fresh[key].length)) return false;
  }
  return keys.every((key) => key === "selection" || JSON.stringify(workspace[key]) === JSON.stringify(fresh[key]));
}

// "Start my own workspace": the sample's artist and release give way to
// the artist's own. The example playlists stay when the artist keeps
// them; otherwise they are archived, out of Scout and Pitch but a click
// away in their dialog, since the database always holds a playlist.
export function startOwnWorkspace(workspace, keepExamples = true, day = today()) {
  workspace.artist = "";
  for (const release of workspace.songs) Object.assign(release, { title: "", url: "", mood: "", about: "" });
  setField(workspace, "firstStart", "own");
  if (keepExamples) return;
  for (const record of workspace.playlists) if (record.source === "seed") setField(record, "archived", day);
}

export const KEEP_EXAMPLES_QUESTION = "Keep the 17 example playlists in Scout? They are examples to show how Trackwell compares curators, " +
  "not your own research. OK keeps them; Cancel puts them away (you can restore any of them later).";

export function exploreSample(workspace) {
  setField(workspace, "firstStart", "sample");
}
