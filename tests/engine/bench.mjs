// scripts/bench's engine figures: LarkonHelper.exe under Wine with the stand-in runtime and the
// demo panel (a prefix of its own, Xvfb + a Wine virtual desktop, under <build>/bench-engine).
// The panel's first frame is the first frame the stand-in takes for its window (it paints it at
// once) that shows the panel's header bar, of a panel document that committed after the moment
// measured from: a reload shows the same picture as before, so the engine's own order of events
// (the commit, then the frames) tells the new document's frames from the old one's.
//   start-up: from the program's start (the spawn of Wine) to the controller ready, the first
//             navigation completed, the first frame painted (the stand-in's marks, taken when the
//             program's handlers have returned) and the panel's first frame, over `runs` runs
//             after one warm-up;
//   recovery: in each of those runs, once the panel has loaded: a plain Reload (the request the
//             stand-in's Reload sends, handed to the engine) to the panel's first frame; the
//             page's renderer killed (SIGKILL) to the panel's first frame again (the program
//             reloads it); the browser's main process killed to the new browser's first frame of
//             the panel (the program starts a new one);
//   round trip: in each run, 300 remote calls made one after another in the page, timed in the
//             page from window.external.invoke to its promise resolving (page → program → page),
//             one by one and in batches of ten, and the same in a run of the program where the
//             stand-in answers each call itself (LARKON_STANDIN_BARE_ECHO: the same page, engine
//             host and link, without the program), the two taking turns run by run;
//   restarts: the program's private memory (Wine's figure: the Linux process's RssAnon, sampled
//             every 2 ms) at its peak from its start until the panel has loaded and settled,
//             against its peak over the whole run after `restarts` browser kills, each once the
//             panel is back. The program gives up at a fourth new browser within five minutes
//             (docs/recovery.md): the kills come in threes, each three five minutes after the
//             three before, so the run takes some five minutes for every three restarts;
//   memory:   the program's peak private memory (bench/peak_memory.cpp) from its start until its
//             window closes after the first frame, against the test double as WebView2Loader.dll
//             closing after Navigate, in the same prefix.
// Writes the raw figures as JSON.
//   node tests/engine/bench.mjs <windows build folder> <results.json> [runs] [restarts]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {signalRenderers} from './harness/processes.mjs';
import {Session, startPanel} from './harness/session.mjs';
import {WinePrefix} from './harness/wine.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const [buildArgument, resultsFile, runsArgument = '5', restartsArgument = '10'] = process.argv.slice(2);
const build = path.resolve(buildArgument);
const bin = path.join(build, 'bin');
const runs = Number(runsArgument);
const restarts = Number(restartsArgument);
const state = path.join(build, 'bench-engine');
const tier = {
  program: path.join(bin, 'LarkonHelper.exe'),
  standIn: path.join(bin, 'webview2_standin.dll'),
  windowTool: path.join(bin, 'engine_window_tool.exe'),
  state,
  wine: new WinePrefix({wineRun: path.join(root, 'cmake', 'wine-run'), state: path.join(state, 'wine'),
                        keeper: path.join(bin, 'desktop_keeper.exe')}),
};
const log = line => process.stderr.write(`engine bench: ${line}\n`);

const callsPerRun = 300;
// The program's bound on new browsers (docs/recovery.md), and a margin for the time between a kill
// and the program hearing of it.
const restartsAllowed = 3;
const restartWindow = 5 * 60 * 1000;
const restartMargin = 5000;
// How long the panel is left alone before the next step, so that each starts from a quiet page.
const settleTime = 1000;
const patience = 120000;

const sleep = milliseconds => new Promise(resolve => setTimeout(resolve, Math.max(0, milliseconds)));

function within(promise, what) {
  let timer;
  const timeout = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`waited in vain for ${what}`)), patience);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const panelLoaded = session => session.waitInPage(
  `document.readyState === 'complete' && document.getElementById('storage-status').dataset.mark`, 'the panel');

// The panel's header bar, #1F6FEB across the page's top 56 pixels, at both ends (BGRA pixels).
const headerBar = [0xEB, 0x6F, 0x1F];
const showsPanel = ({width, height, pixels}) => width > 20 && height > 40 && [[10, 10], [width - 10, 40]].every(
  ([x, y]) => headerBar.every((value, channel) => Math.abs(pixels[(y * width + x) * 4 + channel] - value) <= 2));

// The moments the window shows the panel's first frame of a panel document committed after a given
// moment; its hooks go to Session.start.
class PanelFrames {
  constructor(origin) {
    this.origin = origin;
    this.commit = null;  // the main frame's last commit: {engine, at, panel}
    this.waiting = [];
  }

  hooks() {
    return {
      started: engine => { engine.frames.onShown = frame => this.shown(engine, frame); },
      viewCreated: engine => engine.session.on('Page.frameNavigated', ({frame}) => {
        if (!frame.parentId) this.commit = {engine, at: performance.now(), panel: frame.url.startsWith(this.origin)};
      }),
    };
  }

  shown(engine, frame) {
    const now = performance.now();
    const commit = this.commit;
    if (!commit?.panel || commit.engine !== engine || frame.receivedAt < commit.at || !showsPanel(frame)) return;
    this.waiting = this.waiting.filter(({since, resolve}) => {
      if (commit.at < since) return true;
      resolve(now);
      return false;
    });
  }

  after(since, what) { return within(new Promise(resolve => this.waiting.push({since, resolve})), what); }
}

// The program's private memory as Wine reports it (PagefileUsage: RssAnon + VmSwap of the Linux
// process that is the Windows one), sampled until stop(): the peak so far and the last sample.
class MemoryWatch {
  constructor(pid) {
    this.peak = 0;
    this.current = 0;
    this.timer = setInterval(() => {
      let status;
      try {
        status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      } catch {
        return;  // ended
      }
      const field = name => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(status)?.[1] ?? 0) * 1024;
      this.current = field('RssAnon') + field('VmSwap');
      this.peak = Math.max(this.peak, this.current);
    }, 2);
  }

  stop() { clearInterval(this.timer); }
}

// Remote calls made one after another in the page, in batches of ten, each answered with null:
// every call's own time, and each batch's time per call (the page's clock counts in tenths of a
// millisecond, too coarse for one call of about a millisecond).
const roundTrips = (session, firstId) => session.evaluate(`(async () => {
  window._rpc = window._rpc || {};
  const call = id => new Promise(resolve => {
    window._rpc[id] = {resolve};
    window.external.invoke(JSON.stringify({id, method: 'bench', params: []}));
  });
  const calls = [];
  const batches = [];
  for (let id = ${firstId}; id < ${firstId + callsPerRun};) {
    const batchStart = performance.now();
    for (const last = id + 10; id < last; ++id) {
      const start = performance.now();
      const value = await call(id);
      if (value !== null) throw new Error('call ' + id + ' answered with ' + JSON.stringify(value));
      calls.push(performance.now() - start);
    }
    batches.push((performance.now() - batchStart) / 10);
  }
  return {calls, batches};
})()`);

// From the kill or the reload to the panel's first frame, once it has loaded and settled.
async function timed(session, frames, what, act) {
  await sleep(settleTime);
  const start = performance.now();
  act();
  const shown = await frames.after(start, `the panel's first frame after ${what}`);
  await panelLoaded(session);
  return Math.round(shown - start);
}

// One run of the program: start-up, round trips, a plain Reload, the renderer killed, the browser
// killed.
async function programRun(run) {
  const frames = new PanelFrames(panel.panelOrigin);
  const session = await Session.start(tier, panel, {hooks: frames.hooks()});
  try {
    const panelFrame = frames.after(session.startTime, 'the panel\'s first frame');
    const [controller, navigation, frame, panelShown] = await Promise.all(
      [...['controller-ready', 'navigation-completed', 'first-frame-painted'].map(what => session.marks[what]),
       panelFrame]);
    await session.viewCreated;
    await panelLoaded(session);
    const since = time => Math.round(time - session.startTime);
    const startup = {controller: since(controller), navigation: since(navigation), frame: since(frame),
                     panelFrame: since(panelShown)};
    const trips = await roundTrips(session, 500000 + run * 1000);
    const recovery = {
      reload: await timed(session, frames, 'a Reload', () => session.engine.request({op: 'reload', ignoreCache: false})),
      renderer: await timed(session, frames, 'the renderer\'s kill', () => signalRenderers(session.engine, 'SIGKILL')),
      browser: await timed(session, frames, 'the browser\'s kill', () => process.kill(session.engine.processId, 'SIGKILL')),
    };
    assert.deepEqual(session.logMessages().filter(line => /^(Restarting|Reloading)/.test(line)),
                     ['Reloading the page', 'Restarting the browser'], session.run.stderr);
    return {startup, trips, recovery};
  } finally {
    assert.equal(await session.close(), 0, session.run.stderr);
  }
}

// The same page with the stand-in answering each call itself.
async function bareRun(run) {
  const session = await Session.start(tier, panel, {environment: {LARKON_STANDIN_BARE_ECHO: '1'}});
  try {
    await session.viewCreated;
    await panelLoaded(session);
    return await roundTrips(session, 700000 + run * 1000);
  } finally {
    assert.equal(await session.close(), 0, session.run.stderr);
  }
}

async function restartsRun() {
  const frames = new PanelFrames(panel.panelOrigin);
  const session = await Session.start(tier, panel, {hooks: frames.hooks()});
  const memory = new MemoryWatch(session.run.pid);
  try {
    await frames.after(session.startTime, 'the panel\'s first frame');
    await panelLoaded(session);
    await sleep(3 * settleTime);
    const none = {peak: memory.peak, settled: memory.current};
    log(`restarts: none, peak ${none.peak} bytes, settled ${none.settled}`);
    const kills = [];
    const after = [];
    for (let restart = 1; restart <= restarts; ++restart) {
      if (kills.length >= restartsAllowed) await sleep(kills.at(-restartsAllowed) + restartWindow + restartMargin - performance.now());
      const start = performance.now();
      kills.push(start);
      process.kill(session.engine.processId, 'SIGKILL');
      const shown = await frames.after(start, `the panel after restart ${restart}`);
      await panelLoaded(session);
      await sleep(3 * settleTime);
      after.push({recovery: Math.round(shown - start), peak: memory.peak, settled: memory.current});
      log(`restarts: ${restart}, ${JSON.stringify(after.at(-1))}`);
    }
    const messages = session.logMessages();
    assert.equal(messages.filter(line => line === 'Restarting the browser').length, restarts, session.run.stderr);
    assert.ok(!messages.some(line => line.startsWith('Giving up')), session.run.stderr);
    return {none, after, minutes: (performance.now() - session.startTime) / 60000};
  } finally {
    memory.stop();
    assert.equal(await session.close(), 0, session.run.stderr);
  }
}

// peak_memory.exe's counters ("name=value" lines).
const counters = output => Object.fromEntries(
  output.trim().split(/\r?\n/).map(line => line.split('=')).map(([key, value]) => [key, Number(value)]));

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

tier.wine.installStandIn(tier.standIn);
const panel = await startPanel(path.join(state, 'panel'));
const results = {runs, startup: [], recovery: [], roundTripsMs: {program: [], bare: []},
                 batchesMs: {program: [], bare: []}, restarts: null, memory: {engine: [], double: []}};
try {
  for (let run = 0; run <= runs; ++run) {
    const {startup, trips, recovery} = await programRun(run);
    const bare = await bareRun(run);
    log(`run ${run}${run === 0 ? ' (warm-up)' : ''}: start-up ${JSON.stringify(startup)}, recovery ` +
        `${JSON.stringify(recovery)}, round trip medians ${median(trips.batches).toFixed(3)} / bare ` +
        `${median(bare.batches).toFixed(3)} ms`);
    if (run === 0) continue;
    results.startup.push(startup);
    results.recovery.push(recovery);
    for (const [key, measured] of [['program', trips], ['bare', bare]]) {
      results.roundTripsMs[key].push(...measured.calls);
      results.batchesMs[key].push(...measured.batches);
    }
  }

  // The engine's run: closed once the first frame is painted and the panel has loaded.
  for (let run = 0; run < 3; ++run) {
    const session = await Session.start(tier, panel, {program: path.join(bin, 'peak_memory.exe'), args: [tier.program]});
    await session.marks['first-frame-painted'];
    await session.viewCreated;
    await panelLoaded(session);
    await session.close();
    assert.equal(session.exitStatus, 0, session.run.stderr);
    results.memory.engine.push(counters(session.run.stdout));
  }
  // The double's: the same program beside the double as WebView2Loader.dll, closing after Navigate.
  const doubleFolder = path.join(state, 'with-double');
  fs.mkdirSync(doubleFolder, {recursive: true});
  fs.copyFileSync(tier.program, path.join(doubleFolder, 'LarkonHelper.exe'));
  fs.copyFileSync(path.join(bin, 'webview2_double.dll'), path.join(doubleFolder, 'WebView2Loader.dll'));
  fs.writeFileSync(path.join(doubleFolder, 'close.scenario'), 'close\n');
  for (let run = 0; run < 3; ++run) {
    const measured = tier.wine.start(
      path.join(bin, 'peak_memory.exe'),
      {LARKON_DOUBLE_SCENARIO: tier.wine.windowsPath(path.join(doubleFolder, 'close.scenario'))},
      {args: [path.join(doubleFolder, 'LarkonHelper.exe')]});
    assert.equal(await measured.exited, 0, measured.stderr);
    results.memory.double.push(counters(measured.stdout));
  }

  if (restarts > 0) results.restarts = await restartsRun();
} finally {
  await panel.stop();
  tier.wine.stop();
}

fs.writeFileSync(resultsFile, `${JSON.stringify(results, null, 1)}\n`);
