// The page in the program's window, as a person sees and uses it: the picture (a screenshot shows
// the panel's header bar where the page draws it), a click on "save" and typing sent through the
// X server with xdotool, and a resize that the page's viewport and picture follow.
import assert from 'node:assert/strict';
import path from 'node:path';
import {before, test} from 'node:test';
import {PNG} from 'pngjs';

import {readBmp, writePng} from './harness/picture.mjs';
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

const near = (one, other) => one.every((value, at) => Math.abs(value - other[at]) <= 2);

// Points of a grid over the picture where the window shows something else than the engine's own
// screenshot of the page.
async function differencesFromEngine(picture) {
  const {data} = await session.engine.session.send('Page.captureScreenshot', {format: 'png'});
  const engine = PNG.sync.read(Buffer.from(data, 'base64'));
  if (engine.width !== picture.width || engine.height !== picture.height) {
    return [`the engine's picture is ${engine.width} × ${engine.height}, the window's ${picture.width} × ${picture.height}`];
  }
  const differences = [];
  for (let y = 0; y < picture.height; y += 7) {
    for (let x = 0; x < picture.width; x += 7) {
      const at = (y * engine.width + x) * 4;
      const expected = [engine.data[at], engine.data[at + 1], engine.data[at + 2]];
      if (!near(picture.pixel(x, y), expected)) differences.push(`(${x},${y}) ${picture.pixel(x, y)} ≠ ${expected}`);
    }
  }
  return differences;
}

// The window's client area as the screen shows it, once it shows what the engine renders (its
// latest frame may still be on its way).
async function settledCapture(label) {
  const file = path.join(tier.state, `${label}.bmp`);
  let differences = [];
  for (let attempt = 0; attempt < 50; ++attempt) {
    tier.wine.windowTool(tier.windowTool, 'capture', tier.wine.windowsPath(file));
    const picture = readBmp(file);
    differences = await differencesFromEngine(picture);
    if (differences.length === 0) return picture;
    await session.evaluate('new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
  }
  throw new Error(`the window does not show the engine's picture of the page: ${differences.slice(0, 5).join('; ')}` +
                  ` (${differences.length} points)`);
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
  const picture = await settledCapture('window');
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
    tier.wine.xdotool('type', '--delay', '20', text);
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
  const picture = await settledCapture('window-resized');
  assert.equal(picture.width, 900);
  for (const point of (await headerPoints(picture)).points) {
    assert.ok(near(point.colour, headerColour), `(${point.x},${point.y}): ${point.colour}`);
  }

  const before = await session.evaluate('scrollY');
  tier.wine.xdotool('mousemove', String(client.x + 450), String(client.y + 300), 'click', '5', 'click', '5');
  await session.waitInPage(`scrollY > ${before}`, 'the page scrolled down');
});
