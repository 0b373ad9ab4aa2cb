// An engine's processes, ended or stopped as a crash, an out-of-memory kill or Task Manager would
// end them (kill(2)), for the failure tests.
//
//   signalRenderers(engine, 'SIGKILL');   // the page's renderer ends
//   engineProcesses(engine);              // [] once the engine has gone
import assert from 'node:assert/strict';

import {processGroupMembers} from '../host/failures.mjs';

export const engineProcesses = engine => processGroupMembers(engine.processId);

// Every renderer of the engine: the page's, and any other it keeps (the headless engine has the
// page's only, until the clipboard's own page is opened).
export function signalRenderers(engine, signal) {
  const renderers = engineProcesses(engine).filter(member => member.commandLine.includes(' --type=renderer '));
  assert.ok(renderers.length > 0, 'the engine has a renderer');
  for (const renderer of renderers) process.kill(renderer.pid, signal);
}
