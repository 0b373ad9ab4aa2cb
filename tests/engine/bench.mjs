// scripts/bench's engine figures: LarkonHelper.exe under Wine with the stand-in runtime and the
// demo panel (a prefix of its own, Xvfb + a Wine virtual desktop, under <build>/bench-engine).
//   start-up: from the program's start (the spawn of Wine) to the controller ready, the first
//             navigation completed and the first frame painted in the window (the stand-in's marks,
//             taken when the program's handlers have returned), over `runs` runs after one warm-up;
//   round trip: 1,000 remote calls made one after another in the page, each timed in the page
//             from window.external.invoke to its promise resolving (page → program → page);
//   memory:   the program's peak private memory (bench/peak_memory.cpp) from its start until its
//             window closes after the first frame, against the test double as WebView2Loader.dll
//             closing after Navigate, in the same prefix.
// Writes the raw figures as JSON.
//   node tests/engine/bench.mjs <windows build folder> <results.json> [runs]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {Session, startPanel} from './harness/session.mjs';
import {WinePrefix} from './harness/wine.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const [buildArgument, resultsFile, runsArgument = '5'] = process.argv.slice(2);
const build = path.resolve(buildArgument);
const bin = path.join(build, 'bin');
const runs = Number(runsArgument);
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

const panelLoaded = session => session.waitInPage(
  `document.readyState === 'complete' && document.getElementById('storage-status').dataset.mark`, 'the panel');

async function startupRun() {
  const session = await Session.start(tier, panel);
  try {
    const [controller, navigation, frame] = await Promise.all(
      ['controller-ready', 'navigation-completed', 'first-frame-painted'].map(what => session.marks[what]));
    await session.viewCreated;
    await panelLoaded(session);
    const since = time => Math.round(time - session.startTime);
    return {session, times: {controller: since(controller), navigation: since(navigation), frame: since(frame)}};
  } catch (error) {
    await session.close();
    throw error;
  }
}

const roundTrips = session => session.evaluate(`(async () => {
  window._rpc = window._rpc || {};
  const times = [];
  for (let id = 500000; id < 501000; ++id) {
    const start = performance.now();
    const value = await new Promise(resolve => {
      window._rpc[id] = {resolve};
      window.external.invoke(JSON.stringify({id, method: 'bench', params: []}));
    });
    if (value !== null) throw new Error('call ' + id + ' answered with ' + JSON.stringify(value));
    times.push(performance.now() - start);
  }
  return times;
})()`);

// peak_memory.exe's counters ("name=value" lines).
const counters = output => Object.fromEntries(
  output.trim().split(/\r?\n/).map(line => line.split('=')).map(([key, value]) => [key, Number(value)]));

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

tier.wine.installStandIn(tier.standIn);
const panel = await startPanel(path.join(state, 'panel'));
const results = {runs, startup: [], roundTripsMs: [], memory: {engine: [], double: []}};
try {
  for (let run = 0; run <= runs; ++run) {
    const {session, times} = await startupRun();
    if (run > 0) results.startup.push(times);
    log(`start-up ${run === 0 ? '(warm-up) ' : ''}${JSON.stringify(times)}`);
    if (run === runs) results.roundTripsMs = await roundTrips(session);
    await session.close();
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
} finally {
  await panel.stop();
  tier.wine.stop();
}

const times = key => results.startup.map(entry => entry[key]);
log(`medians: controller ready ${median(times('controller'))} ms, first navigation completed ` +
    `${median(times('navigation'))} ms, first frame painted ${median(times('frame'))} ms; round trip median ` +
    `${median(results.roundTripsMs).toFixed(2)} ms; peak memory engine ` +
    `${median(results.memory.engine.map(entry => entry.peak_pagefile_usage))} / double ` +
    `${median(results.memory.double.map(entry => entry.peak_pagefile_usage))} bytes`);
fs.writeFileSync(resultsFile, `${JSON.stringify(results, null, 1)}\n`);
