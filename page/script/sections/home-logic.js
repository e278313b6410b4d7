import { setField, starter } from "../model/model-state.js";
import { isRecord } from "../model/model-values.js";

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
// the artist's own; the research playlists stay, they are the database.
export function startOwnWorkspace(workspace) {
  workspace.artist = "";
  for (const release of workspace.songs) Object.assign(release, { title: "", url: "", mood: "", about: "" });
  setField(workspace, "firstStart", "own");
}

export function exploreSample(workspace) {
  setField(workspace, "firstStart", "sample");
}
