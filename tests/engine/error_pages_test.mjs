// A navigation that fails shows the engine's error page with the error's name, as the runtime
// does, never a blank white pane: with the program, the panel unreachable at the start (its server
// down) until F5 brings it back once it is up again; with the stand-in's client, failures of
// other kinds, each with its web error status, also of a navigation the page starts itself. Seen
// in the engine's page, on the screen (kept as build/windows/engine/engine-error-page.png) and in
// NavigationCompleted.
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import {test} from 'node:test';

import {StandInClient} from './harness/client.mjs';
import {writePng} from './harness/picture.mjs';
import {near, settledCapture} from './harness/screen.mjs';
import {panelFixture, Session, startPanel} from './harness/session.mjs';

const fixture = panelFixture({session: false});
const {tier} = fixture;
const buttonColour = [0x1F, 0x6F, 0xEB];

// The engine's error page, once it shows: its code line, where its button leads and the button's
// middle.
const errorPageShown = session => session.waitInPage(`(() => {
  const code = document.getElementById('error-code');
  if (!code || document.readyState !== 'complete') return undefined;
  const box = document.getElementById('reload').getBoundingClientRect();
  return {code: code.textContent, reload: document.getElementById('reload').href,
          button: [Math.round(box.x + 8), Math.round(box.y + box.height / 2)]};
})()`, 'the error page');

// A port on loopback where nothing listens.
async function closedPort() {
  const server = net.createServer();
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  const {port} = server.address();
  await new Promise(resolve => server.close(resolve));
  return port;
}

test('the panel unreachable when the program starts: the error page with ERR_CONNECTION_REFUSED on the screen; ' +
     'F5 brings the panel once it is back', {timeout: 120000}, async () => {
  const {panel} = await fixture.ready;
  const startUrl = `${panel.panelOrigin}/`;
  await panel.stop();
  const session = await Session.start(tier, panel);
  try {
    await session.viewCreated;
    const page = await errorPageShown(session);
    assert.deepEqual([page.code, page.reload], ['ERR_CONNECTION_REFUSED', startUrl]);
    const picture = await settledCapture(tier, session, 'error-page-refused');
    assert.ok(near(picture.pixel(...page.button), buttonColour), `the button: ${picture.pixel(...page.button)}`);
    writePng(picture, path.join(tier.state, 'engine-error-page.png'));

    fixture.panel = await startPanel(path.join(tier.state, 'panel'), {port: panel.port});
    const client = tier.wine.clientArea(tier.windowTool);
    tier.wine.xdotool('mousemove', String(client.x + 300), String(client.y + 500), 'click', '1', 'key', 'F5');
    await session.waitInPage(`location.href === ${JSON.stringify(startUrl)} && document.getElementById('brand-bar')`,
                             'the panel');
  } finally {
    assert.equal(await session.close(), 0, 'the program ends with status 0');
  }
});

test('failed navigations: NavigationCompleted with the web error status, the error page with the error\'s name; ' +
     'Reload tries the address again', {timeout: 120000}, async () => {
  const {panel} = await fixture.ready;
  const client = await StandInClient.start(tier, panel);
  try {
    await client.next('navigationCompleted', event => event.isSuccess);
    const refused = `https://127.0.0.1:${await closedPort()}/orders`;
    const cases = [
      // [what, how the navigation starts, address, error name, web error status]
      ['connection refused', 'navigate', refused, 'ERR_CONNECTION_REFUSED', 12],
      ['name not resolved', 'navigate', 'https://nowhere.invalid/', 'ERR_NAME_NOT_RESOLVED', 13],
      ['name not resolved, a link the page follows', 'page', 'https://elsewhere.invalid/x', 'ERR_NAME_NOT_RESOLVED', 13],
    ];
    for (const [what, how, url, name, status] of cases) {
      client.mark();
      if (how === 'navigate') {
        client.send(`navigate ${url}`);
      } else {
        await client.session.evaluate(`location.href = ${JSON.stringify(url)}`);
      }
      const completed = await client.next('navigationCompleted');
      assert.deepEqual([completed.isSuccess, completed.webErrorStatus, completed.source], [false, status, url], what);
      const page = await errorPageShown(client.session);
      assert.deepEqual([page.code, page.reload], [name, url], what);
    }
    client.mark();
    client.send('reload');
    const again = await client.next('navigationCompleted');
    assert.deepEqual([again.isSuccess, again.webErrorStatus, again.source], [false, 13, 'https://elsewhere.invalid/x']);
    await errorPageShown(client.session);
  } finally {
    assert.equal(await client.session.close(), 0, 'the client ends with status 0');
  }
});
