// One run of a Windows program with the stand-in runtime against the demo panel, for the engine
// tier: the panel server, the engine host with the panel's engine switches, the program under
// Wine, and what the engine shows of it (the engine itself, its page, the marks of its progress).
//
//   const tier = tierFromEnvironment();        // paths that CTest hands over
//   const panel = await startPanel(path.join(tier.state, 'panel'));
//   const session = await Session.start(tier, panel);
//   await session.viewCreated;                 // the engine's page exists
//   await session.evaluate('document.title');
//   await session.close();                      // the window closes, the engine ends
//
// A test file takes the usual set-up and clean-up from panelFixture() instead.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before} from 'node:test';
import readline from 'node:readline';
import {fileURLToPath} from 'node:url';

import {startEngineHost} from '../host/engine_host.mjs';
import {WinePrefix} from './wine.mjs';

const engineFolder = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

// What the tier's CTest tests set: the built programs, the stand-in, cmake/wine-run and the
// tier's state folder.
export function tierFromEnvironment() {
  const required = name => {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set (the engine tier runs from CTest)`);
    return value;
  };
  const tier = {
    program: required('LARKON_ENGINE_PROGRAM'),
    check: process.env.LARKON_ENGINE_CHECK,
    client: process.env.LARKON_ENGINE_CLIENT,
    standIn: required('LARKON_ENGINE_STANDIN'),
    windowTool: required('LARKON_ENGINE_WINDOW_TOOL'),
    state: required('LARKON_ENGINE_STATE'),
  };
  tier.wine = new WinePrefix({wineRun: required('LARKON_WINE_RUN'), state: path.join(tier.state, 'wine'),
                              keeper: process.env.LARKON_DESKTOP_KEEPER});
  return tier;
}

// The demo panel's server (tests/engine/panel/server.mjs): its ready line, and stop(). On the port
// given, else on one the system picks.
export async function startPanel(stateFolder, {port} = {}) {
  const portArguments = port ? ['--port', String(port)] : [];
  const server = spawn(process.execPath,
                       [path.join(engineFolder, 'panel', 'server.mjs'), '--state', stateFolder, ...portArguments],
                       {stdio: ['pipe', 'pipe', 'ignore']});
  const exited = new Promise(resolve => server.on('exit', resolve));
  const line = await Promise.race([
    new Promise(resolve => readline.createInterface({input: server.stdout}).once('line', resolve)),
    exited.then(status => { throw new Error(`the panel server ended with ${status} before it was ready`); }),
  ]);
  return {...JSON.parse(line), stop: () => { server.stdin.end(); return exited; }};
}

// A test file's set-up and clean-up: before its tests the stand-in is installed, the profile folder
// removed when asked (freshProfile), the panel served and, unless the tests start their own
// programs (session: false), one program run until its page exists; after them the program is
// closed (and must end with status 0), the panel and the prefix's servers stopped. A file's own
// before() awaits fixture.ready first: node:test runs a file's top-level hooks side by side.
export function panelFixture({session: withSession = true, freshProfile = false} = {}) {
  const fixture = {tier: tierFromEnvironment(), panel: undefined, session: undefined};
  const {tier} = fixture;
  let setUp;
  Object.defineProperty(fixture, 'ready', {get: () => (setUp ??= (async () => {
    tier.wine.installStandIn(tier.standIn);
    if (freshProfile) fs.rmSync(tier.wine.profileFolder(), {recursive: true, force: true});
    fixture.panel = await startPanel(path.join(tier.state, 'panel'));
    if (!withSession) return fixture;
    fixture.session = await Session.start(tier, fixture.panel);
    await fixture.session.viewCreated;
    return fixture;
  })())});
  before(() => fixture.ready);
  after(async () => {
    try {
      if (fixture.session) assert.equal(await fixture.session.close(), 0, 'the program ends with status 0');
    } finally {
      await fixture.panel?.stop();
      tier.wine.stop();
    }
  });
  return fixture;
}

// A promise with its resolve and reject outside, settled once.
function deferred() {
  const made = {settled: false};
  made.promise = new Promise((resolve, reject) => {
    made.resolve = value => { if (!made.settled) { made.settled = true; resolve(value); } };
    made.reject = error => { if (!made.settled) { made.settled = true; reject(error); } };
  });
  return made;
}

export class Session {
  // program: the Windows program (default: LarkonHelper.exe), with args (and standard input to
  // write to, with input) and more variables in its environment; hooks: more engine-host hooks.
  static async start(tier, panel, {program = tier.program, args = [], environment = {}, hooks = {}, input = false} = {}) {
    const session = new Session(tier);
    const events = {};
    for (const name of ['started', 'viewCreated', 'ended']) {
      events[name] = deferred();
      session[name] = events[name].promise;
    }
    session.marks = {};
    const marked = {};
    for (const what of ['controller-ready', 'navigation-completed', 'first-frame-painted']) {
      marked[what] = deferred();
      session.marks[what] = marked[what].promise;
    }
    session.host = await startEngineHost({
      chromiumArguments: panel.chromiumArguments,
      log: () => {},
      hooks: {
        ...hooks,
        started: engine => { session.engine = engine; events.started.resolve(engine); hooks.started?.(engine); },
        viewCreated: engine => { events.viewCreated.resolve(engine); hooks.viewCreated?.(engine); },
        mark: (engine, what) => { marked[what]?.resolve(performance.now()); hooks.mark?.(engine, what); },
        ended: engine => { events.ended.resolve(engine); hooks.ended?.(engine); },
      },
    });
    session.startTime = performance.now();
    session.run = tier.wine.start(program, {...session.host.environment, ...environment}, {args, input});
    // A program that ends early must not leave the waits hanging; one that never started its
    // engine has none to end.
    session.run.exited.then(status => {
      session.exitStatus = status;
      const early = new Error(`the program ended (${status}) first; its standard error:\n${session.run.stderr}`);
      for (const name of ['started', 'viewCreated']) {
        if (!events[name].settled) events[name].promise.catch(() => {});
        events[name].reject(early);
      }
      for (const mark of Object.values(marked)) {
        if (!mark.settled) mark.promise.catch(() => {});
        mark.reject(early);
      }
      if (!session.engine) events.ended.resolve(null);
    });
    return session;
  }

  constructor(tier) {
    this.tier = tier;
    this.engine = null;
    this.exitStatus = undefined;
  }

  // The program's log lines so far, without their time stamps.
  logMessages() {
    return this.run.stderr.split('\n').map(line => /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d (.*)$/.exec(line)?.[1])
      .filter(message => message !== undefined);
  }

  // An expression evaluated in the engine's page; its value (promises awaited).
  async evaluate(expression) {
    const result = await this.engine.session.send('Runtime.evaluate',
                                                  {expression, returnByValue: true, awaitPromise: true});
    if (result.exceptionDetails) {
      throw new Error(`the page threw: ${result.exceptionDetails.exception?.description ?? result.exceptionDetails.text}`);
    }
    return result.result.value;
  }

  // Waits until the expression is truthy in the page (re-evaluated on each animation frame there),
  // and gives its value.
  // A navigation or the renderer's end meanwhile ends the wait in the old document; it goes on in
  // the new one.
  async waitInPage(expression, what = expression) {
    for (;;) {
      try {
        return await this.evaluate(`new Promise(resolve => {
          const look = () => { let value; try { value = (${expression}); } catch { value = undefined; }
                               if (value) resolve(value); else requestAnimationFrame(look); };
          look();
        })`);
      } catch (error) {
        if (!/navigated or closed|context was destroyed|Cannot find context|Target crashed/.test(error.message)) {
          throw new Error(`waiting for ${what}: ${error.message}`);
        }
      }
    }
  }

  // Opens the address in the engine's page, as a link the page followed would.
  async navigatePage(url) {
    await this.evaluate(`location.href = ${JSON.stringify(url)}`);
    await this.waitInPage(`location.href === ${JSON.stringify(url)} && document.readyState === 'complete'`);
  }

  // Closes the program's window as its close button does, and waits for the program and its
  // engine to end; then the host stops.
  async close() {
    try {
      if (this.exitStatus === undefined) this.tier.wine.windowTool(this.tier.windowTool, 'close');
      const status = await this.run.exited;
      await this.ended;
      return status;
    } finally {
      this.run.kill();
      await this.host.close();
    }
  }
}
