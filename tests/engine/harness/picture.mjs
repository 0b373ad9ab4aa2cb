// The window tool's captures: a 24-bit bottom-up BMP read into RGB pixels, and written as PNG.
//
//   const picture = readBmp('/tmp/window.bmp');
//   picture.pixel(10, 10);            // [31, 111, 235]
//   writePng(picture, 'docs/engine-window.png');
import fs from 'node:fs';
import {PNG} from 'pngjs';

export function readBmp(file) {
  const bytes = fs.readFileSync(file);
  if (bytes.toString('latin1', 0, 2) !== 'BM' || bytes.readUInt16LE(28) !== 24) throw new Error(`${file}: not a 24-bit BMP`);
  const dataOffset = bytes.readUInt32LE(10);
  const width = bytes.readInt32LE(18);
  const height = bytes.readInt32LE(22);
  const rowBytes = (width * 3 + 3) & ~3;
  return {
    width, height,
    pixel(x, y) {
      const at = dataOffset + (height - 1 - y) * rowBytes + x * 3;
      return [bytes[at + 2], bytes[at + 1], bytes[at]];
    },
  };
}

export function writePng(picture, file) {
  const png = new PNG({width: picture.width, height: picture.height, colorType: 2});
  for (let y = 0; y < picture.height; ++y) {
    for (let x = 0; x < picture.width; ++x) {
      const [red, green, blue] = picture.pixel(x, y);
      png.data.set([red, green, blue, 255], (y * picture.width + x) * 4);
    }
  }
  fs.writeFileSync(file, PNG.sync.write(png, {colorType: 2}));
}
