// A newer runtime registered while a program runs, as an update installs one (the version's folder,
// then the registration that names it): NewBrowserVersionAvailable on the environment, the loader's
// version function reports the new version, the program's built-in loader would start it, and a
// new environment runs it. An older one registered raises nothing. Seen through the stand-in's
// client, with the stand-in found as the installed runtime and as WebView2Loader.dll beside it.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {StandInClient} from './harness/client.mjs';
import {panelFixture} from './harness/session.mjs';
import {standInVersion} from './harness/wine.mjs';

const fixture = panelFixture({session: false});
const {tier} = fixture;
const clientDllOf = version => `C:\\EngineStandIn\\${version}\\EBWebView\\x64\\EmbeddedBrowserWebView.dll`;

async function version(client) {
  client.send('version');
  return client.next('version');
}

test('the stand-in as the installed runtime: the event, the runtime the built-in loader finds, ' +
     'and a new environment of the new version', {timeout: 120000}, async () => {
  const {panel} = await fixture.ready;
  const client = await StandInClient.start(tier, panel);
  try {
    assert.equal((await client.next('ready')).browserVersion, standInVersion);
    assert.equal((await version(client)).builtInLoaderFinds, clientDllOf(standInVersion));

    client.mark();
    tier.wine.registerRuntime(tier.standIn, '157.0.0.0');
    assert.deepEqual(await client.next('newBrowserVersionAvailable'), {event: 'newBrowserVersionAvailable', args: null});
    assert.equal((await version(client)).builtInLoaderFinds, clientDllOf('157.0.0.0'));

    client.send('renew');
    assert.equal((await client.next('ready')).browserVersion, '157.0.0.0');
    await client.next('navigationCompleted', event => event.isSuccess);
    assert.equal(client.engines.length, 2);
  } finally {
    assert.equal(await client.session.close(), 0, 'the client ends with status 0');
    tier.wine.installStandIn(tier.standIn);
  }
});

test('the stand-in as WebView2Loader.dll: the event once for a newer version, none for an older one, ' +
     'and its version function', {timeout: 120000}, async () => {
  const {panel} = await fixture.ready;
  const client = await StandInClient.start(tier, panel, {loader: 'beside'});
  try {
    assert.equal((await client.next('ready')).browserVersion, standInVersion);
    assert.deepEqual((await version(client)).loader,
                     {status: '00000000', version: standInVersion, compareWithRunning: 0});

    client.mark();
    tier.wine.registerRuntime(tier.standIn, '155.0.0.0');
    tier.wine.registerRuntime(tier.standIn, '158.0.0.0');
    await client.next('newBrowserVersionAvailable');
    assert.deepEqual((await version(client)).loader,
                     {status: '00000000', version: '158.0.0.0', compareWithRunning: 1});
    assert.equal(client.all('newBrowserVersionAvailable').length, 1, 'nothing for 155.0.0.0, which came first');
  } finally {
    assert.equal(await client.session.close(), 0, 'the client ends with status 0');
    tier.wine.installStandIn(tier.standIn);
  }
});
