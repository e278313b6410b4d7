// Files in and out of the page the way the artist moves them: a file chosen
// through the page's own button and chooser, a download read back, and the
// alerts and questions the page shows meanwhile.
import fs from 'node:fs';

/** Chooses a file through the button that opens the page's file chooser. */
export async function chooseFile(page, button, name, content, mimeType = 'application/octet-stream') {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(button)]);
  await chooser.setFiles({ name, mimeType, buffer: Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8') });
}

/** Clicks what downloads a file and gives its suggested name and its text. */
export async function downloadFrom(page, selector) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
  return { name: download.suggestedFilename(), text: fs.readFileSync(await download.path(), 'utf8') };
}

/**
 * Every alert and question the page shows, in order, as [type, message];
 * every question is answered yes.
 */
export function recordDialogs(page) {
  const dialogs = [];
  page.on('dialog', (dialog) => {
    dialogs.push([dialog.type(), dialog.message()]);
    dialog.accept();
  });
  return dialogs;
}
