// The stand-in fails, and recovers, as the WebView2 runtime does, when the engine's own processes
// fail: the page's renderer killed or stopped, the browser killed (with kill(2), as a crash, an
// out-of-memory kill or Task Manager would end them). Seen through the stand-in's test client
// (its ProcessFailed, BrowserProcessExited and AcceleratorKeyPressed events, calls on the closed
// objects), in the engine's page, on the screen and in the engine's processes.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {before, test} from 'node:test';

import {StandInClient} from './harness/client.mjs';
import {engineProcesses, signalRenderers} from './harness/processes.mjs';
import {capture, near, settledCapture} from './harness/screen.mjs';
import {panelFixture} from './harness/session.mjs';
import {unresponsiveRepeat} from './host/failures.mjs';

const fixture = panelFixture({session: false});
const {tier} = fixture;
const kinds = {browserProcessExited: 0, renderProcessExited: 1, renderProcessUnresponsive: 2};
const reasons = {unexpected: 0, unresponsive: 1, terminated: 2};
const closedState = '8007139f';  // HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
const clientBackground = [0x80, 0x40, 0x20];
let panel;
let client;
let startUrl;

before(async () => {
  ({panel} = await fixture.ready);
  startUrl = `${panel.panelOrigin}/`;
  client = await StandInClient.start(tier, panel);
  await client.next('navigationCompleted', event => event.isSuccess && event.source === startUrl);
  await panelShown();
});

// The engine the client has now: its last.
const engine = () => client.engines.at(-1);
const session = () => client.session;

const panelShown = () => session().waitInPage(
  `location.href === ${JSON.stringify(startUrl)} && document.readyState === 'complete' && document.getElementById('brand-bar')`,
  'the panel');

// The engine's error page, once it shows: its title, its code line and where its button leads.
const errorPageShown = () => session().waitInPage(`(() => {
  const code = document.getElementById('error-code');
  return code && document.readyState === 'complete' &&
         {title: document.getElementById('error-title').textContent, code: code.textContent,
          reload: document.getElementById('reload').href};
})()`, 'the error page');

// A key pressed as a person presses it, in the window's page.
function pressKey(keys) {
  const client = tier.wine.clientArea(tier.windowTool);
  tier.wine.xdotool('mousemove', String(client.x + 300), String(client.y + 400), 'click', '1', 'key', keys);
}

test('the renderer killed: ProcessFailed with its reason and exit code, the engine\'s error page on the screen, and Reload brings the panel back',
     {timeout: 90000}, async () => {
  client.mark();
  signalRenderers(engine(), 'SIGKILL');
  const failure = await client.next('processFailed');
  assert.deepEqual(failure, {event: 'processFailed', kind: kinds.renderProcessExited, reason: reasons.terminated,
                             exitCode: 9});
  const page = await errorPageShown();
  assert.equal(page.title, 'Страница перестала работать');
  assert.equal(page.reload, startUrl);
  assert.match(page.code, /killed \(9\)/);
  await settledCapture(tier, session(), 'error-page-renderer');

  client.send('reload');
  const completed = await client.next('navigationCompleted');
  assert.deepEqual([completed.isSuccess, completed.source], [true, startUrl]);
  await panelShown();
});

for (const [keys, virtualKey] of [['F5', 0x74], ['ctrl+r', 0x52]]) {
  test(`${keys} on the error page raises AcceleratorKeyPressed and reloads the panel`, {timeout: 90000}, async () => {
    client.mark();
    signalRenderers(engine(), 'SIGKILL');
    await client.next('processFailed');
    await errorPageShown();
    pressKey(keys);
    const key = await client.next('acceleratorKeyPressed', event => event.virtualKey === virtualKey);
    assert.equal(key.kind, 0, 'a key down');
    await client.next('navigationCompleted', event => event.isSuccess && event.source === startUrl);
    await panelShown();
  });
}

test('a reload key the program marks handled goes no further', {timeout: 60000}, async () => {
  await session().evaluate('window.notReloaded = true');
  client.send('handle-keys on');
  client.mark();
  pressKey('F5');
  await client.next('acceleratorKeyPressed', event => event.virtualKey === 0x74 && event.handled);
  client.send('handle-keys off');
  pressKey('Escape');  // a key after it: F5 would have been sent before it
  await client.next('acceleratorKeyPressed', event => event.virtualKey === 0x1B);
  assert.equal(await session().evaluate('window.notReloaded'), true);
  assert.deepEqual(client.all('navigationCompleted'), []);
});

test('the renderer stopped: ProcessFailed (unresponsive) every few seconds while it lasts, none once it answers',
     {timeout: 90000}, async () => {
  client.mark();
  signalRenderers(engine(), 'SIGSTOP');
  try {
    const first = await client.next('processFailed');
    const firstAt = performance.now();
    assert.deepEqual(first, {event: 'processFailed', kind: kinds.renderProcessUnresponsive, reason: reasons.unresponsive,
                             exitCode: 259});
    assert.deepEqual(await client.next('processFailed'), first);
    assert.ok(performance.now() - firstAt >= unresponsiveRepeat - 1500, 'told again some seconds later');
  } finally {
    signalRenderers(engine(), 'SIGCONT');
  }
  assert.equal(await session().evaluate('document.readyState'), 'complete');
  const told = client.all('processFailed').length;
  await new Promise(resolve => setTimeout(resolve, unresponsiveRepeat + 2000));
  assert.equal(client.all('processFailed').length, told, 'nothing more once the page answers');
});

test('the browser killed: ProcessFailed on the web view, which is closed with its controller and its picture, ' +
     'BrowserProcessExited once no process of the engine is left, and a new environment on the folder has a new engine',
     {timeout: 120000}, async () => {
  const old = engine();
  client.mark();
  process.kill(old.processId, 'SIGKILL');
  assert.deepEqual(await client.next('processFailed'),
                   {event: 'processFailed', kind: kinds.browserProcessExited, reason: reasons.unexpected, exitCode: 9});
  client.send('probe');
  const {results} = await client.next('probe');
  assert.ok(Object.keys(results).length >= 9, JSON.stringify(results));
  for (const [call, status] of Object.entries(results)) assert.equal(status, closedState, call);

  // The page's window has gone: the client's own background, where the panel was.
  const picture = capture(tier, 'browser-killed');
  for (const [x, y] of [[10, 10], [picture.width / 2, 30], [picture.width - 10, picture.height - 10]]) {
    assert.ok(near(picture.pixel(Math.floor(x), Math.floor(y)), clientBackground), `(${x},${y}): ${picture.pixel(x, y)}`);
  }

  const exited = await client.next('browserProcessExited');
  assert.deepEqual(exited, {event: 'browserProcessExited', exitKind: 1, processId: old.processId});
  assert.deepEqual(engineProcesses(old), [], 'no process of the old engine is left');

  client.send('renew');
  await client.next('ready');
  await client.next('navigationCompleted', event => event.isSuccess && event.source === startUrl);
  assert.equal(client.engines.length, 2, 'a second engine');
  assert.notEqual(engine().processId, old.processId);
  assert.ok(engine().commandLine.some(arg => arg.startsWith('--user-data-dir=') && arg.endsWith('client-profile/EBWebView')),
            engine().commandLine.join(' '));
  await panelShown();
});

test('the client ends with status 0 and leaves no engine process', {timeout: 60000}, async () => {
  const last = engine();
  assert.equal(await client.session.close(), 0);
  await last.whenGone();
  assert.ok(!fs.existsSync(last.workFolder), 'the engine\'s work folder is gone');
});
