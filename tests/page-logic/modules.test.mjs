// The rules the page's script modules keep: each imports what it uses from
// a layer below its own or its own, never in a circle; pure modules load
// without a document; every change to the workspace passes the door.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { pageDir } from './support/page_pieces.mjs';

const scriptDir = path.join(pageDir, 'script');
const ENTRY = 'main.js';

// Lowest first: a module may import from its own folder and the folders
// before it. The entry, on top, connects them all.
const LAYERS = ['hub', 'model', 'display', 'shell', 'sections', 'sync'];

function layerOf(file) {
  if (file === ENTRY) return LAYERS.length;
  const layer = LAYERS.indexOf(file.split('/')[0]);
  assert.notEqual(layer, -1, `${file} is in no folder of the layer table`);
  return layer;
}

const modules = fs.readdirSync(scriptDir, { recursive: true })
  .map((name) => name.split(path.sep).join('/'))
  .filter((name) => name.endsWith('.js'))
  .sort();

const sources = new Map(modules.map((file) => [file, fs.readFileSync(path.join(scriptDir, file), 'utf8')]));

// Pure: logic only, no document. The model, each section's NAME-logic.js
// and the display helpers that only make text.
function isPure(file) {
  return file.startsWith('model/') || file.endsWith('-logic.js') || file === 'display/display.js' || file === 'display/display-health.js';
}

// The import graph as the bundler reads it, from the entry.
function bundlerGraph() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'trackwell-modules-'));
  try {
    const meta = path.join(dir, 'meta.json');
    execFileSync(process.env.ESBUILD || 'esbuild', [path.join(scriptDir, ENTRY), '--bundle', '--format=iife',
      `--metafile=${meta}`, `--outfile=${path.join(dir, 'app.js')}`, '--log-level=error']);
    const { inputs } = JSON.parse(fs.readFileSync(meta, 'utf8'));
    const relative = (input) => path.relative(scriptDir, path.resolve(input)).split(path.sep).join('/');
    return new Map(Object.entries(inputs).map(([input, { imports }]) => [relative(input), imports.map((item) => relative(item.path))]));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const graph = bundlerGraph();

// The names each import statement takes, per module: { from, names }.
function namedImports(file) {
  const found = [];
  for (const match of sources.get(file).matchAll(/^import \{([^}]*)\} from "([^"]+)";$/gm)) {
    const from = path.posix.join(path.posix.dirname(file), match[2]);
    found.push({ from, names: match[1].split(',').map((name) => name.trim()).filter(Boolean) });
  }
  return found;
}

test('every module is part of the page, reached from its entry', () => {
  assert.deepEqual(modules.filter((file) => !graph.has(file)), [], 'in page/script but never bundled');
});

test('no module imports from a layer above its own', () => {
  const upward = [];
  for (const [file, imports] of graph) {
    for (const target of imports) {
      if (layerOf(target) > layerOf(file)) upward.push(`${file} -> ${target}`);
    }
  }
  assert.deepEqual(upward, []);
});

test('no modules import each other in a circle', () => {
  const cycles = [];
  const state = new Map();
  const visit = (file, trail) => {
    if (state.get(file) === 'done') return;
    if (state.get(file) === 'open') {
      cycles.push([...trail.slice(trail.indexOf(file)), file].join(' -> '));
      return;
    }
    state.set(file, 'open');
    for (const target of graph.get(file) || []) visit(target, [...trail, file]);
    state.set(file, 'done');
  };
  for (const file of graph.keys()) visit(file, []);
  assert.deepEqual(cycles, []);
});

test('every import statement names what it takes, in the one form these checks read', () => {
  const other = [];
  for (const [file, text] of sources) {
    for (const line of text.split('\n')) {
      if (/^import\b/.test(line) && !/^import \{[^}]*\} from "\.{1,2}\/[^"]+\.js";$/.test(line)) other.push(`${file}: ${line}`);
    }
  }
  assert.deepEqual(other, []);
});

test('pure modules import only pure modules and load with no document present', async () => {
  assert.equal(typeof globalThis.document, 'undefined');
  assert.equal(typeof globalThis.window, 'undefined');
  const pure = modules.filter(isPure);
  assert.ok(pure.includes('model/model-state.js') && pure.includes('sections/scout-logic.js'));
  const impure = pure.flatMap((file) => (graph.get(file) || []).filter((target) => !isPure(target)).map((target) => `${file} -> ${target}`));
  assert.deepEqual(impure, []);
  for (const file of pure) await import(pathToFileURL(path.join(scriptDir, file)).href);
});

// The browser's globals and the page's element lookup; a pure module that
// reaches for one would fail under node, and belongs in a view.
const BROWSER_ONLY = /\b(document|window|navigator|location|localStorage|sessionStorage|alert)\s*[.([]|(^|[^\w$])\$\(/;

test('pure modules reach for none of the browser\'s globals', () => {
  const found = [];
  for (const file of modules.filter(isPure)) {
    sources.get(file).split('\n').forEach((text, i) => {
      if (!text.trim().startsWith('//') && BROWSER_ONLY.test(text)) found.push(`${file}:${i + 1}: ${text.trim()}`);
    });
  }
  assert.deepEqual(found, []);
});

test('each section view has its pure part, and every pure module with functions its test file here', () => {
  const here = path.dirname(fileURLToPath(import.meta.url));
  for (const file of modules.filter((name) => name.endsWith('-view.js'))) {
    const base = file.replace(/-view\.js$/, '');
    const logic = [`${base}-logic.js`, `${base}.js`, `sections/${path.basename(base)}-logic.js`].find((name) => sources.has(name));
    assert.ok(logic && isPure(logic), `${file} has its pure part`);
  }
  const untested = modules
    .filter((file) => isPure(file) && /^(export )?(async )?function\b/m.test(sources.get(file)))
    .map((file) => `${path.basename(file, '.js')}.test.mjs`)
    .filter((name) => !fs.existsSync(path.join(here, name)));
  assert.deepEqual(untested, []);
});

// A view that writes the workspace outside the door would change what is
// shown without saving it, or save it without Undo and the redraw: views
// write only through the `workspace` the door hands their change.
const WRITES_STATE = [
  /\bstate(\.[\w$]+|\[[^\]]*\])+\s*([-+*/%]|\*\*|&&|\|\||\?\?)?=(?!=)/,
  /\bstate(\.[\w$]+|\[[^\]]*\])*\s*(\+\+|--)/,
  /(\+\+|--)\s*state\b/,
  /\bdelete\s+state\b/,
  /\bstate(\.[\w$]+|\[[^\]]*\])+\.(push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin)\(/,
  /Object\.assign\(\s*state\b/,
];

function stateWrites(text) {
  return text.split('\n').flatMap((line, i) => {
    const code = line.replace(/\/\/.*$/, '');
    return WRITES_STATE.some((pattern) => pattern.test(code)) ? [`${i + 1}: ${line.trim()}`] : [];
  });
}

test('the check for writes to the workspace finds each form of write, and not a read', () => {
  const writes = ['state.selection = id;', 'state.songs[0].title = "";', 'state.payout += 1;', 'state.entries.push(x);',
    'delete state.draft;', 'state.count++;', 'Object.assign(state, data);', 'state.autoQueue.splice(0, 1);'];
  for (const line of writes) assert.equal(stateWrites(line).length, 1, line);
  const reads = ['if (state.selection === id) go();', 'const x = state.songs.length;', 'workspace.selection = id;',
    'mystate.selection = id;', 'f(state.entries.filter((e) => e.ok));', '// state.selection = id;'];
  for (const line of reads) assert.deepEqual(stateWrites(line), [], line);
});

test('views write the workspace only through the door', () => {
  const views = modules.filter((file) => !isPure(file) && file !== 'shell/door.js');
  const found = views.flatMap((file) => stateWrites(sources.get(file)).map((line) => `${file}:${line}`));
  assert.deepEqual(found, []);
});

test('the workspace is replaced only by the door, the logic a change runs and the code that loads it', () => {
  const allowed = (file) => file === 'shell/door.js' || isPure(file) || file.startsWith('sync/') || file === ENTRY;
  const replacing = modules.filter((file) => namedImports(file).some(({ names }) => names.includes('storeReplace')));
  assert.deepEqual(replacing.filter((file) => !allowed(file)), []);
});

test('saving is asked for by the door and the sync code only', () => {
  const callers = modules.filter((file) => file !== 'sync/sync-view.js' &&
    (namedImports(file).some(({ names }) => names.includes("persist")) || /(^|[^.\w$])persist\(/.test(sources.get(file))));
  // The entry hands the sync code's persist to the door, and calls it nowhere.
  assert.deepEqual(callers, [ENTRY]);
  assert.doesNotMatch(sources.get(ENTRY), /\bpersist\(/);
});
