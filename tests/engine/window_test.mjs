// The page in the program's window, as a person sees and uses it: the picture (a screenshot shows
// the panel's header bar where the page draws it), a click on "save" and typing sent through the
// X server with xdotool, and a resize that the page's viewport and picture follow.
import assert from 'node:assert/strict';
import path from 'node:path';
import {before, test} from 'node:test';

import {writePng} from './harness/picture.mjs';
import {near, settledCapture} from './harness/screen.mjs';
import {panelFixture} from './harness/session.mjs';

const fixture = panelFixture();
const {tier} = fixture;
const headerColour = [0x1F, 0x6F, 0xEB];
let panel;
let session;

before(async () => {
  ({panel, session} = await fixture.ready);
  await session.waitInPage(`document.readyState === 'complete' && document.getElementById('brand-bar')`, 'the panel');
  await session.marks['first-frame-painted'];
});


// An element's rectangle in the page, which is the window's client area.
const elementBox = id => session.evaluate(`(() => {
  const box = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
  return {x: box.x, y: box.y, width: box.width, height: box.height};
})()`);

// A click as a person makes it: the pointer to the element's middle on the X screen, a press.
async function clickElement(id) {
  const box = await elementBox(id);
  const client = tier.wine.clientArea(tier.windowTool);
  tier.wine.xdotool('mousemove', String(Math.round(client.x + box.x + box.width / 2)),
                    String(Math.round(client.y + box.y + box.height / 2)), 'click', '1');
}

// The header bar's corners and middle, in the picture.
async function headerPoints(picture) {
  const box = await elementBox('brand-bar');
  const points = [];
  for (const fx of [0, 0.5, 1]) {
    for (const fy of [0, 1]) {
      const x = Math.round(box.x + fx * (box.width - 1));
      const y = Math.round(box.y + fy * (box.height - 1));
      points.push({x, y, colour: picture.pixel(x, y)});
    }
  }
  return {box, points};
}

test('a screenshot of the window shows the engine\'s page, its header bar #1F6FEB where the page draws it',
     {timeout: 60000}, async () => {
  const picture = await settledCapture(tier, session, 'window');
  const {box, points} = await headerPoints(picture);
  assert.equal(box.width, picture.width, 'the header bar is as wide as the window\'s client area');
  assert.ok(box.height >= 48, `header bar ${box.height} px high`);
  for (const point of points) assert.ok(near(point.colour, headerColour), `(${point.x},${point.y}): ${point.colour}`);
  writePng(picture, path.join(tier.state, 'engine-window.png'));
});

test('a click on "save" sent through the X server makes the remote calls, and the page shows them answered',
     {timeout: 60000}, async () => {
  await clickElement('save');
  const status = await session.waitInPage(`(t => t.startsWith('Сохранено') && t)(document.getElementById('save-status').textContent)`,
                                          '"Сохранено" in #save-status');
  assert.match(status, /^Сохранено: 3 заказа/);
});

// Latin and Cyrillic text: the program's message loop hands what passes it to an ANSI dialog step,
// which would lose every character outside the ANSI code page.
for (const text of ['Order 1042', 'Привет, мир']) {
  test(`typed text arrives in the field the click focused: ${text}`, {timeout: 60000}, async () => {
    await session.evaluate(`document.getElementById('paste-field').value = ''`);
    await clickElement('paste-field');
    await session.waitInPage(`document.activeElement === document.getElementById('paste-field')`, 'the field focused');
    // xdotool types a character the keymap lacks (each Cyrillic one) by binding it to a spare
    // keycode and unbinding it after the delay; Wine reads the keymap again at the change, and
    // when it read it after the unbinding, the character was lost: 3 of 12 runs with 20 ms, none
    // of 22 with 150 ms, 10 of them with both of their cores kept busy.
    tier.wine.xdotool('type', '--delay', '150', text);
    tier.wine.xdotool('key', 'BackSpace');
    tier.wine.xdotool('type', '#');  // ASCII arrives whatever becomes of the rest: the end of the typing
    const typed = await session.waitInPage(`(value => value.endsWith('#') && value)(document.getElementById('paste-field').value)`,
                                           'the end of the typed text');
    assert.equal(typed, `${text.slice(0, -1)}#`);
  });
}

test('the page\'s viewport and picture follow a resize of the window; the wheel scrolls it', {timeout: 60000}, async () => {
  tier.wine.windowTool(tier.windowTool, 'resize', '900', '420');
  const client = tier.wine.clientArea(tier.windowTool);
  assert.deepEqual([client.width, client.height], [900, 420]);
  await session.waitInPage(`innerWidth === 900 && innerHeight === 420`, 'a 900 × 420 viewport');
  const picture = await settledCapture(tier, session, 'window-resized');
  assert.equal(picture.width, 900);
  for (const point of (await headerPoints(picture)).points) {
    assert.ok(near(point.colour, headerColour), `(${point.x},${point.y}): ${point.colour}`);
  }

  const before = await session.evaluate('scrollY');
  tier.wine.xdotool('mousemove', String(client.x + 450), String(client.y + 300), 'click', '5', 'click', '5');
  await session.waitInPage(`scrollY > ${before}`, 'the page scrolled down');
});
