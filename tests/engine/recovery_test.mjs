// The panel survives its browser: the real LarkonHelper.exe with the stand-in, whose engine's
// processes are ended or stopped with kill(2). The renderer killed or stopped, the browser killed
// once, again and again, while a new one starts, and after a newer runtime was registered. Seen in
// the engine's page, on the screen, in the program's log and message boxes, and in the processes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {before, test} from 'node:test';

import {writePng} from './harness/picture.mjs';
import {engineProcesses, signalRenderers} from './harness/processes.mjs';
import {settledCapture} from './harness/screen.mjs';
import {panelFixture, Session} from './harness/session.mjs';
import {unresponsiveRepeat} from './host/failures.mjs';

const fixture = panelFixture({session: false, freshProfile: true});
const {tier} = fixture;
const question = 'Панель магазина не отвечает. Перезагрузить её?';
const giveUpNotice = 'Не удаётся восстановить панель магазина. Закройте Larkon Helper и запустите его снова.';
let panel;
let startUrl;
let firstMark;

const openBoxes = () => Number(tier.wine.windowTool(tier.windowTool, 'boxes').trim());

// The program's message box: its text, once it shows, and then the button pressed. Waited for
// here, not in the window tool: the engine host runs in this process and must go on meanwhile.
async function answerBox(button) {
  await until(() => openBoxes() > 0, 'a message box');
  return tier.wine.windowTool(tier.windowTool, 'box', button).trim();
}

const storageStatus = session => session.waitInPage(
  `(status => status.dataset.mark && {mark: status.dataset.mark, localStorage: status.dataset.localStorage,
                                      cookie: status.dataset.cookie})(document.getElementById('storage-status'))`,
  'the storage status');

const panelAt = (session, url) => session.waitInPage(
  `location.href === ${JSON.stringify(url)} && document.readyState === 'complete' && document.getElementById('brand-bar')`,
  `the panel at ${url}`);

// A remote call from the page, answered (with null) by the program.
const remoteCall = (session, id) => session.evaluate(`new Promise(resolve => {
  window._rpc = window._rpc || {};
  window._rpc[${id}] = {resolve};
  window.external.invoke(JSON.stringify({id: ${id}, method: 'check', params: []}));
})`);

async function until(condition, what, patience = 60000) {
  const deadline = performance.now() + patience;
  while (!condition()) {
    if (performance.now() > deadline) throw new Error(`waited in vain for ${what}`);
    await new Promise(resolve => setTimeout(resolve, 100));
  }
}

const count = (session, message) => session.logMessages().filter(line => line.startsWith(message)).length;

// The engine that follows `old` (null: the first) once the program has started it, with its page.
async function nextEngine(session, old) {
  await until(() => session.engine !== old && session.engine?.session, 'a new engine');
  return session.engine;
}

// The program, once its engine's page exists.
async function startProgram(options) {
  const session = await Session.start(tier, panel, options);
  await session.viewCreated;
  return session;
}

before(async () => {
  ({panel} = await fixture.ready);
  startUrl = `${panel.panelOrigin}/`;
  // A first visit writes Local Storage and the cookie, which a browser's own end puts on the disk
  // (Chromium writes cookies every 30 s, and a killed browser loses what it had not written).
  const first = await startProgram();
  firstMark = (await storageStatus(first)).mark;
  assert.equal(await first.close(), 0);
});

test('one run: the renderer killed, the browser killed, the renderer stopped (Yes, then No)', {timeout: 240000},
     async t => {
  const session = await startProgram();
  t.after(async () => assert.equal(await session.close(), 0, 'the program ends with status 0'));
  await panelAt(session, startUrl);
  assert.deepEqual(await storageStatus(session), {mark: firstMark, localStorage: 'kept', cookie: 'kept'});

  await t.test('the renderer killed: the panel back by itself, remote calls in the new document, no reply queued ' +
               'for the old one in it', async () => {
    // In every new document: what a reply to the old document's call would resolve.
    const {identifier} = await session.engine.session.send('Page.addScriptToEvaluateOnNewDocument', {
      source: 'window._rpc = {4242: {resolve: () => { window.strayReply = true; }}};',
    });
    await session.evaluate(`window.external.invoke(JSON.stringify({id: 4242, method: 'late', params: []})), true`);
    signalRenderers(session.engine, 'SIGKILL');
    await until(() => count(session, 'Reloading the page') === 1, 'the reload');
    await panelAt(session, startUrl);
    assert.equal(await remoteCall(session, 7), null);
    assert.equal(await session.evaluate('window.strayReply === undefined'), true, 'no reply for the old document');
    await session.engine.session.send('Page.removeScriptToEvaluateOnNewDocument', {identifier});
    assert.deepEqual(session.logMessages().filter(line => line.includes('kind 1')),
                     ['WebView2 process failed: kind 1, reason 2, exit code 9'], 'the new renderer lives');
  });

  await t.test('the browser killed: the panel back in the same window at the address it showed, with Local ' +
               'Storage, the cookie and the bridge; no process of the old engine left', async () => {
    const address = `${startUrl}?view=orders`;
    await session.navigatePage(address);
    const old = session.engine;
    process.kill(old.processId, 'SIGKILL');
    const engine = await nextEngine(session, old);
    await panelAt(session, address);
    assert.deepEqual(await storageStatus(session), {mark: firstMark, localStorage: 'kept', cookie: 'kept'});
    assert.equal(await remoteCall(session, 8), null);
    // The new engine's picture, in the window; kept for docs/engine-recovered-panel.png.
    writePng(await settledCapture(tier, session, 'recovered-panel'), path.join(tier.state, 'engine-recovered-panel.png'));
    assert.notEqual(engine.processId, old.processId);
    await until(() => engineProcesses(old).length === 0, 'the old engine\'s processes to end', 15000);
    const messages = session.logMessages();
    assert.ok(messages.includes('WebView2 process failed: kind 0, reason 0, exit code 9'), messages.join('\n'));
    assert.equal(count(session, 'Restarting the browser'), 1);
  });

  await t.test('the renderer stopped past the threshold: the question; Yes reloads the panel', async () => {
    await session.evaluate('window.notReloaded = true');
    signalRenderers(session.engine, 'SIGSTOP');
    try {
      assert.equal(await answerBox('yes'), question);
    } finally {
      signalRenderers(session.engine, 'SIGCONT');
    }
    await session.waitInPage(`window.notReloaded === undefined && document.getElementById('brand-bar')`,
                             'the reloaded panel');
    assert.equal(count(session, 'Reloading the page'), 2);
  });

  await t.test('No leaves the page, and the question does not come back while the page goes on not answering',
               async () => {
    await session.evaluate('window.notReloaded = true');
    const told = count(session, 'WebView2 process failed: kind 2');
    signalRenderers(session.engine, 'SIGSTOP');
    try {
      assert.equal(await answerBox('no'), question);
      // The report that asked comes through the program's standard error, which may reach us
      // after its box does.
      await until(() => count(session, 'WebView2 process failed: kind 2') > told, 'the report that asked', 10000);
      const answered = count(session, 'WebView2 process failed: kind 2');
      // One more report of the page not answering, and no box for it.
      while (count(session, 'WebView2 process failed: kind 2') < answered + 1) {
        assert.equal(openBoxes(), 0, 'no question after No');
        await new Promise(resolve => setTimeout(resolve, 500));
      }
    } finally {
      signalRenderers(session.engine, 'SIGCONT');
    }
    assert.equal(await session.evaluate('window.notReloaded'), true, 'the page was not reloaded');
    assert.equal(count(session, 'Reloading the page'), 2);
  });
});

test('a newer runtime registered while the program runs: the log line; after the browser is killed, the new ' +
     'engine runs the new version', {timeout: 120000}, async t => {
  const session = await startProgram();
  t.after(async () => {
    assert.equal(await session.close(), 0, 'the program ends with status 0');
    tier.wine.installStandIn(tier.standIn);
  });
  await panelAt(session, startUrl);
  const newRuntime = path.join('EngineStandIn', '157.0.0.0', 'EBWebView', 'x64', 'EmbeddedBrowserWebView.dll');
  const loaded = () => fs.readFileSync(`/proc/${session.run.pid}/maps`, 'utf8').includes(newRuntime);
  tier.wine.registerRuntime(tier.standIn, '157.0.0.0');
  await until(() => session.logMessages().includes('WebView2 runtime 157.0.0.0 is available'), 'the log line');
  assert.equal(loaded(), false, 'the running browser is of the old version');

  const old = session.engine;
  process.kill(old.processId, 'SIGKILL');
  await nextEngine(session, old);
  await panelAt(session, startUrl);
  assert.equal(loaded(), true, 'the new browser\'s runtime is the new version\'s');
});

test('the browser killed again and again: past the bound, the box, then exit status 1 with the fatal line, and ' +
     'nothing left running', {timeout: 180000}, async () => {
  const session = await Session.start(tier, panel);
  const engines = [];
  try {
    for (let kill = 1; kill <= 4; ++kill) {
      const engine = await nextEngine(session, engines.at(-1) ?? null);
      engines.push(engine);
      await panelAt(session, startUrl);
      process.kill(engine.processId, 'SIGKILL');
    }
    assert.equal(await answerBox('ok'), giveUpNotice);
    assert.equal(await session.run.exited, 1);
  } finally {
    await session.close();
  }
  assert.equal(session.logMessages().at(-1), 'Giving up: the browser failed 4 times');
  assert.equal(count(session, 'Restarting the browser'), 3);
  for (const engine of engines) assert.deepEqual(engineProcesses(engine), []);
  assert.equal(engines.length, 4);
});

test('the window closed while a new browser starts: exit status 0, no log line but the failure\'s and the start\'s, ' +
     'nothing left running', {timeout: 120000}, async () => {
  let launches = 0;
  const engines = [];
  let release;
  const held = new Promise(resolve => { release = resolve; });
  const session = await startProgram({
    hooks: {launching: async () => { if (++launches > 1) await held; }, started: engine => engines.push(engine)},
  });
  try {
    await panelAt(session, startUrl);
    process.kill(session.engine.processId, 'SIGKILL');
    await until(() => launches === 2, 'the new browser\'s start');
    tier.wine.windowTool(tier.windowTool, 'close');
    assert.equal(await session.run.exited, 0);
    assert.deepEqual(session.logMessages(),
                     ['WebView2 process failed: kind 0, reason 0, exit code 9', 'Restarting the browser']);
  } finally {
    release();
    await session.close();
  }
  for (const engine of engines) {
    await until(() => engineProcesses(engine).length === 0, 'the engines\' processes to end', 15000);
  }
});
