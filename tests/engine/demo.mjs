// scripts/run's demo: LarkonHelper.exe under Wine with the stand-in runtime, its engine Debian's
// Chromium, showing the demo panel served on loopback. On the caller's X display when there is one
// (else on a virtual one, as before). Ends when the program ends, or on SIGINT/SIGTERM, and leaves
// nothing running: the program, the engine, the panel server and the prefix's Wine processes end.
//   node tests/engine/demo.mjs <build folder>      (the windows preset's, with the program built)
import fs from 'node:fs';
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {startEngineHost} from './host/engine_host.mjs';
import {startPanel} from './harness/session.mjs';
import {WinePrefix} from './harness/wine.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const build = path.resolve(process.argv[2] ?? path.join(root, 'build', 'windows'));
const bin = path.join(build, 'bin');
const state = path.join(build, 'demo');
const log = line => process.stderr.write(`run: ${line}\n`);

const wine = new WinePrefix({wineRun: path.join(root, 'cmake', 'wine-run'), state: path.join(state, 'wine'),
                             mode: process.env.DISPLAY ? 'display' : 'desktop',
                             keeper: path.join(bin, 'desktop_keeper.exe')});
let panel = null;
let host = null;
let program = null;
let finishing = null;

async function finish(status) {
  finishing ??= (async () => {
    program?.kill();
    await host?.close();
    await panel?.stop();
    wine.stop();
    process.exit(status);
  })();
  return finishing;
}
process.on('SIGINT', () => finish(130));
process.on('SIGTERM', () => finish(143));

try {
  wine.installStandIn(path.join(bin, 'webview2_standin.dll'));
  panel = await startPanel(path.join(state, 'panel'));
  host = await startEngineHost({chromiumArguments: panel.chromiumArguments, log});
  log(`the demo panel is at ${panel.panelOrigin} (served on 127.0.0.1:${panel.port}); ` +
      `the program runs ${process.env.DISPLAY ? `on ${process.env.DISPLAY}` : 'on a virtual display'}`);
  program = wine.start(path.join(bin, 'LarkonHelper.exe'), host.environment,
                       {onError: text => process.stderr.write(text)});
  const status = await program.exited;
  await finish(typeof status === 'number' ? status : 1);
} catch (error) {
  log(error.message);
  await finish(1);
}
