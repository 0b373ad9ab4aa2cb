// Clipboard reads against a real engine: the page asks, the stand-in raises PermissionRequested
// (clipboard read) with the requesting document's address, and the program's answer decides. The
// panel's own origin reads without a prompt; a page of another origin gets no silent read. Both
// seen in the page, after a click on its paste button through the X server.
import assert from 'node:assert/strict';
import {before, test} from 'node:test';

import {panelFixture} from './harness/session.mjs';

const fixture = panelFixture();
const {tier} = fixture;
const clipboardText = `RA${Date.now() % 1000000000}RU`;
let panel;
let session;

before(async () => {
  ({panel, session} = await fixture.ready);
  await session.waitInPage(`document.readyState === 'complete' && document.getElementById('paste')`, 'the panel');
  // The engine's clipboard (its own, in memory) gets the text as a copy in a page would put it.
  await session.engine.session.send('Browser.setPermission',
                                    {permission: {name: 'clipboard-write'}, setting: 'granted', origin: panel.panelOrigin});
  const written = await session.engine.session.send('Runtime.evaluate', {
    expression: `navigator.clipboard.writeText(${JSON.stringify(clipboardText)}).then(() => 'written')`,
    awaitPromise: true, userGesture: true, returnByValue: true,
  });
  assert.equal(written.result.value, 'written', JSON.stringify(written.exceptionDetails));
});


// A click on the page's paste button as a person makes it; the outcome the page shows.
async function pasteByClick() {
  const box = await session.evaluate(`(() => {
    const box = document.getElementById('paste').getBoundingClientRect();
    return {x: box.x + box.width / 2, y: box.y + box.height / 2};
  })()`);
  const client = tier.wine.clientArea(tier.windowTool);
  tier.wine.xdotool('mousemove', String(Math.round(client.x + box.x)), String(Math.round(client.y + box.y)), 'click', '1');
  return session.waitInPage(`(result => ['pasted', 'refused'].includes(result.dataset.outcome) &&
                               {outcome: result.dataset.outcome, text: result.textContent,
                                field: document.getElementById('paste-field').value})(document.getElementById('paste-result'))`,
                            'the paste outcome');
}

test('the panel\'s own origin reads the clipboard without a prompt', {timeout: 60000}, async () => {
  const pasted = await pasteByClick();
  assert.equal(pasted.outcome, 'pasted', pasted.text);
  assert.equal(pasted.field, clipboardText);
});

test('a page of another origin gets no silent clipboard read', {timeout: 60000}, async () => {
  await session.navigatePage(`${panel.secondOrigin}/`);
  await session.waitInPage(`document.getElementById('paste')`, 'the partner page\'s paste button');
  const refused = await pasteByClick();
  assert.equal(refused.outcome, 'refused', refused.text);
  assert.notEqual(refused.field, clipboardText);
  assert.equal(await session.evaluate(`navigator.permissions.query({name: 'clipboard-read'}).then(status => status.state)`),
               'prompt', 'the engine was left to ask, and it has no prompt to ask with');
});
