// The program's page bridge against a real engine, observed in the page: the bridge script, the
// echo, remote calls and their replies, invalid calls and a non-string post. One run of
// LarkonHelper.exe for all of them, on the demo panel.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {before, test} from 'node:test';

import {panelFixture} from './harness/session.mjs';

const fixture = panelFixture({freshProfile: true});
const {tier} = fixture;
let panel;
let session;

before(async () => {
  ({panel, session} = await fixture.ready);
  await session.waitInPage(`location.origin === ${JSON.stringify(panel.panelOrigin)} && document.readyState === 'complete'`,
                           'the start page');
});


const invalidCallLines = () => session.run.stderr.split('\n').filter(line => line.includes('invalid RPC message: ')).length;

// The program passes the switch in its environment options and in the variable; a runtime takes
// it from either or both (an elevated host's, from the options only), never from neither.
test('the engine runs in the program\'s profile with --disable-quic on its command line once or twice', () => {
  const commandLine = session.engine.commandLine;
  const quicOff = commandLine.filter(word => word === '--disable-quic').length;
  assert.ok(quicOff === 1 || quicOff === 2, commandLine.join(' '));
  const profile = fs.realpathSync(tier.wine.profileFolder());
  assert.ok(commandLine.includes(`--user-data-dir=${path.join(profile, 'EBWebView')}`), commandLine.join(' '));
});

test('the bridge exists when the page\'s first script runs', async () => {
  await session.navigatePage(`${panel.panelOrigin}/checks/bridge.html`);
  assert.deepEqual(await session.evaluate('window.atFirstScript'),
                   {invoke: 'function', postMessage: 'function', addEventListener: 'function'});
});

test('a posted string comes back as a message event with the same text', {timeout: 30000}, async () => {
  const echoed = await session.evaluate(`new Promise(resolve => {
    const text = 'эхо ' + Math.random() + ' \\u{1F600} "кавычки" \\\\ конец';
    const webview = window.chrome.webview;
    webview.addEventListener('message', function listener(event) {
      if (event.data !== text) return;
      webview.removeEventListener('message', listener);
      resolve({sent: text, data: event.data, type: event.type, sourceIsWebview: event.source === webview});
    });
    window.external.invoke(text);
  })`);
  assert.equal(echoed.data, echoed.sent);
  assert.equal(echoed.type, 'message');
  assert.ok(echoed.sourceIsWebview);
});

test('a remote call\'s promise resolves with null and its window._rpc entry is cleared', {timeout: 30000}, async () => {
  const outcome = await session.evaluate(`(async () => {
    window._rpc = window._rpc || {};
    const value = await new Promise(resolve => {
      window._rpc[7] = {resolve};
      window.external.invoke(JSON.stringify({id: 7, method: 'check', params: []}));
    });
    await new Promise(resolve => setTimeout(resolve, 0));
    return {value, entryCleared: window._rpc[7] === undefined, keyKept: '7' in window._rpc};
  })()`);
  assert.deepEqual(outcome, {value: null, entryCleared: true, keyKept: true});
});

test('1,000 remote calls sent at once all resolve with null, in order', {timeout: 120000}, async () => {
  const outcome = await session.evaluate(`(async () => {
    window._rpc = window._rpc || {};
    const first = 100000;
    const order = [];
    const answers = [];
    for (let id = first; id < first + 1000; ++id) {
      answers.push(new Promise(resolve => {
        window._rpc[id] = {resolve: value => { order.push(id); resolve(value); }};
      }));
    }
    for (let id = first; id < first + 1000; ++id) {
      window.external.invoke(JSON.stringify({id, method: 'bulk', params: [id]}));
    }
    const values = await Promise.all(answers);
    return {
      resolved: values.length,
      allNull: values.every(value => value === null),
      inOrder: order.every((id, at) => id === first + at),
      entriesLeft: Object.keys(window._rpc).filter(key => Number(key) >= first && window._rpc[key] !== undefined).length,
    };
  })()`);
  assert.deepEqual(outcome, {resolved: 1000, allNull: true, inOrder: true, entriesLeft: 0});
});

test('an invalid remote call gets no reply and one log line', {timeout: 30000}, async () => {
  const linesBefore = invalidCallLines();
  const outcome = await session.evaluate(`(async () => {
    window._rpc = window._rpc || {};
    const calls = [];
    const entry = {resolve: value => calls.push(value)};
    window._rpc[8] = entry;
    window.external.invoke('{"id":8,"method":');
    // A valid call after it: its answer comes after any answer to the invalid one would have.
    await new Promise(resolve => {
      window._rpc[9] = {resolve};
      window.external.invoke(JSON.stringify({id: 9, method: 'check', params: []}));
    });
    return {calls: calls.length, entryKept: window._rpc[8] === entry};
  })()`);
  assert.deepEqual(outcome, {calls: 0, entryKept: true});
  assert.equal(invalidCallLines() - linesBefore, 1, session.run.stderr);
});

test('a non-string post breaks nothing: the echo and the replies go on', {timeout: 30000}, async () => {
  const outcome = await session.evaluate(`(async () => {
    const webview = window.chrome.webview;
    const received = [];
    webview.addEventListener('message', event => received.push(event.data));
    webview.postMessage({kind: 'not a string', number: 1});
    const marker = 'после объекта ' + Math.random();
    const echoed = new Promise(resolve => webview.addEventListener('message', event => {
      if (event.data === marker) resolve(true);
    }));
    window.external.invoke(marker);
    await echoed;
    const value = await new Promise(resolve => {
      window._rpc[10] = {resolve};
      window.external.invoke(JSON.stringify({id: 10, method: 'check', params: []}));
    });
    return {value, before: received.slice(0, received.indexOf(marker))};
  })()`);
  assert.equal(outcome.value, null);
  assert.deepEqual(outcome.before, [], 'the non-string post was answered with no message event');
});
