// Where the browser tests find what the build made. TRACKWELL_BUILD_DIR
// (default: build/ at the repository root) names the build folder;
// TRACKWELL_EXE can point at the executable on its own.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

export const buildDir = path.resolve(repoRoot, process.env.TRACKWELL_BUILD_DIR || 'build');

export const trackwellExe = path.resolve(repoRoot, process.env.TRACKWELL_EXE || path.join(buildDir, 'trackwell'));
export const builtPage = path.join(buildDir, 'page', 'app.html');
export const pageBuilder = path.join(buildDir, 'page', 'page_builder');
export const pageSources = path.join(repoRoot, 'page');

// Called first in a test that needs what the build made: without it the test
// fails, saying how to get it, rather than passing unnoticed as skipped.
export function requireBuilt(file, what) {
  try {
    fs.accessSync(file, fs.constants.R_OK);
  } catch {
    throw new Error(`${what} not found at ${file}: build first (cmake --build), or set TRACKWELL_BUILD_DIR / TRACKWELL_EXE`);
  }
}

/**
 * The built page copied to a temporary folder as the program's page file
 * (removed after the test), as an artist opening it from disk would have
 * it. Gives its file: address.
 */
export function builtPageAsFile(t) {
  requireBuilt(builtPage, 'Built page');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-file-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, 'Trackwell.html');
  fs.copyFileSync(builtPage, file);
  return pathToFileURL(file).href;
}
