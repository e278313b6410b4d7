// ---- The workspace the page holds, and the playlists it starts from ----
// Every module reads `state`; a change to it goes through the door
// (shell/door.js), which keeps Undo, saving and the screen in step. Only
// the door, the logic a change runs inside it and the sync code that
// loads the stored workspace replace it here.

export let state = null;

// The built-in playlists the page carries, as start-up read them.
export let seed = [];

export function storeSeed(playlists) {
  seed = playlists;
}

export function storeReplace(workspace) {
  state = workspace;
}
