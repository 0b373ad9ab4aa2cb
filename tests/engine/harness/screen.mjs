// What the program's window shows on the screen, against what the engine renders: a capture of its
// client area (taken inside Wine by the tier's window tool) once it shows the engine's own picture
// of the page.
//
//   const picture = await settledCapture(tier, session, 'window');   // build/windows/engine/window.bmp
//   picture.pixel(10, 10);                                          // [31, 111, 235]
import path from 'node:path';
import {PNG} from 'pngjs';

import {readBmp} from './picture.mjs';

export const near = (one, other) => one.every((value, at) => Math.abs(value - other[at]) <= 2);

// Points of a grid over the picture where the window shows something else than the engine's own
// screenshot of the page.
async function differencesFromEngine(session, picture) {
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

// The window's client area as the screen shows it, as a BMP in the tier's state folder named after
// the label.
export function capture(tier, label) {
  const file = path.join(tier.state, `${label}.bmp`);
  tier.wine.windowTool(tier.windowTool, 'capture', tier.wine.windowsPath(file));
  return readBmp(file);
}

// The capture once it shows what the engine renders (its latest frame may still be on its way).
export async function settledCapture(tier, session, label) {
  let differences = [];
  for (let attempt = 0; attempt < 50; ++attempt) {
    const picture = capture(tier, label);
    differences = await differencesFromEngine(session, picture);
    if (differences.length === 0) return picture;
    await session.evaluate('new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
  }
  throw new Error(`the window does not show the engine's picture of the page: ${differences.slice(0, 5).join('; ')}` +
                  ` (${differences.length} points)`);
}
