// The page's picture for the stand-in: the engine's screencast frames (PNG), decoded here into
// 32-bit BGRA rows, top row first, written into one of two slots of a file that the stand-in maps
// into the program's process and paints from. The stand-in takes a frame at once (the `frame`
// event) and answers `frameShown`; only then is the other slot written again, so that the slot
// being painted is never written to. Frames that arrive meanwhile replace each other: the newest
// is written next. Whoever watches the picture (scripts/bench) sets onShown: it gets each frame the
// stand-in has taken for its window, with its pixels and when the engine sent it.
//
//   const frames = await FrameFile.open(folder, event => connection.send(event));
//   frames.start(session, width, height);   // on every resize
//   frames.shown(sequence);                 // the stand-in's answer
//   frames.onShown = ({width, height, pixels, receivedAt}) => ...;   // pixels: BGRA rows
import fs from 'node:fs';
import path from 'node:path';
import {PNG} from 'pngjs';

// Room for a viewport up to this size; a larger one is scaled down by the engine.
const maxWidth = 3840;
const maxHeight = 2400;
const slotBytes = maxWidth * maxHeight * 4;

export class FrameFile {
  static async open(folder, send) {
    const file = path.join(folder, 'frames.bgra');
    const handle = await fs.promises.open(file, 'w+');
    await handle.truncate(2 * slotBytes);  // sparse: only written pages take room
    return new FrameFile(file, handle, send);
  }

  constructor(file, handle, send) {
    this.file = file;
    this.handle = handle;
    this.send = send;
    this.sequence = 0;
    this.waitingForShown = false;
    this.pending = null;
    this.written = null;  // the frame in the slot last written
    this.session = null;
    this.size = null;     // the viewport the screencast runs at, while it runs
    this.onShown = null;
  }

  async start(session, width, height) {
    if (this.session !== session) {
      this.session = session;
      session.on('Page.screencastFrame', frame => this.received(frame));
    }
    this.size = width > 0 && height > 0 ? {width, height} : null;
    await session.send('Page.stopScreencast');
    if (!this.size) return;
    await session.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor: 1, mobile: false});
    await session.send('Page.startScreencast', {format: 'png', maxWidth, maxHeight, everyNthFrame: 1});
  }

  // The screencast started again at the size it has, once a document has loaded: started before
  // the page's navigations to another renderer (the engine's error document, then the stand-in's
  // error page), it now and then sent no frame of the new document at all, and the window stayed
  // black (about one run in ten of the unreachable panel at start, on a loaded machine).
  async renew() {
    if (this.size) await this.start(this.session, this.size.width, this.size.height);
  }

  received(frame) {
    this.session.send('Page.screencastFrameAck', {sessionId: frame.sessionId}).catch(() => {});
    this.pending = {data: frame.data, receivedAt: performance.now()};
    if (!this.waitingForShown) this.writePending();
  }

  shown(sequence) {
    if (sequence !== this.sequence) return;
    this.waitingForShown = false;
    this.onShown?.(this.written);
    if (this.pending) this.writePending();
  }

  writePending() {
    const {data, receivedAt} = this.pending;
    const png = PNG.sync.read(Buffer.from(data, 'base64'));
    this.pending = null;
    const pixels = png.data;
    for (let at = 0; at < pixels.length; at += 4) {  // RGBA → BGRA
      const red = pixels[at];
      pixels[at] = pixels[at + 2];
      pixels[at + 2] = red;
    }
    const sequence = ++this.sequence;
    const offset = (sequence % 2) * slotBytes;
    fs.writeSync(this.handle.fd, pixels, 0, pixels.length, offset);
    this.written = {sequence, width: png.width, height: png.height, pixels, receivedAt};
    this.waitingForShown = true;
    this.send({event: 'frame', file: this.file, offset, width: png.width, height: png.height, sequence});
  }

  async close() {
    await this.handle.close().catch(() => {});
    await fs.promises.rm(this.file, {force: true});
  }
}
