// The engine host: a TCP server on loopback for the stand-in runtime. Each connection is one
// WebView2 environment of a program: its first request starts an engine (a Chromium of its own
// with the environment's profile folder), and the engine ends when the connection closes. Lines of
// JSON both ways (see engine.mjs for the requests, the stand-in's engine_link.h for the wire).
//
// Every local user can connect to a loopback port, and an engine runs as whoever started the host
// (root on CI): a connection is served only once its first line is the host's token, a random
// one made here and handed only to the programs the host is for, in their environment
// (LARKON_ENGINE_TOKEN; a process's environment is readable only by its own user, unlike its
// command line). Any other first line, or none within a few seconds, closes the connection, and
// no engine starts.
//
//   const host = await startEngineHost({chromiumArguments, hooks: {started: engine => ...}});
//   wine.start(program, host.environment);   // LARKON_ENGINE_HOST and LARKON_ENGINE_TOKEN
//   await host.close();   // every engine ends
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import {Engine} from './engine.mjs';

// hooks (all optional): launching({userDataFolder, additionalArguments}) before an engine starts,
// started(engine) once it runs, viewCreated(engine), mark(engine, what) for the stand-in's
// progress marks, ended(engine) after it has exited. log(line) for the host's own lines.
export async function startEngineHost({chromiumArguments = [], executablePath, hooks = {},
                                       log = line => process.stderr.write(`engine host: ${line}\n`)} = {}) {
  const token = crypto.randomBytes(32).toString('hex');
  const connections = new Set();
  const server = net.createServer(socket => {
    const connection = new Connection(socket, {token, chromiumArguments, executablePath, hooks, log});
    connections.add(connection);
    connection.ended.then(() => connections.delete(connection));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const {port} = server.address();
  return {
    port,
    // What a program needs to reach this host, for its environment only.
    environment: {LARKON_ENGINE_HOST: `127.0.0.1:${port}`, LARKON_ENGINE_TOKEN: token},
    async close() {
      await new Promise(resolve => server.close(resolve));
      await Promise.all([...connections].map(connection => connection.end()));
    },
  };
}

// How long a connection may take to send its token, and the longest first line read for it.
const admissionTime = 5000;
const admissionLineLimit = 1024;

class Connection {
  constructor(socket, options) {
    this.socket = socket;
    this.options = options;
    this.engine = null;
    this.starting = null;
    this.buffer = '';
    this.admitted = false;
    this.admissionTimer = setTimeout(() => this.refuse('sent no token in time'), admissionTime);
    let resolveEnded;
    this.ended = new Promise(resolve => { resolveEnded = resolve; });
    socket.setEncoding('utf8');
    socket.setNoDelay(true);
    socket.on('data', text => this.received(text));
    socket.on('close', () => this.end().then(resolveEnded));
    socket.on('error', () => {});
  }

  send(message) {
    if (!this.socket.destroyed) this.socket.write(`${JSON.stringify(message)}\n`);
  }

  received(text) {
    // Split once: slicing the buffer line by line would copy the rest each time.
    const lines = (this.buffer + text).split('\n');
    this.buffer = lines.pop();
    if (!this.admitted && !this.admit(lines)) return;
    for (const line of lines) {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        this.options.log(`unreadable line from the stand-in: ${line.slice(0, 200)}`);
        continue;
      }
      this.dispatch(message);
    }
  }

  // Takes the token's line off the lines read; false while it has not come or when it is wrong
  // (the connection is then closed).
  admit(lines) {
    if (lines.length === 0) {
      if (this.buffer.length > admissionLineLimit) this.refuse('sent a first line that is not a token');
      return false;
    }
    const given = Buffer.from(lines.shift());
    const expected = Buffer.from(this.options.token);
    if (given.length !== expected.length || !crypto.timingSafeEqual(given, expected)) {
      this.refuse('did not send the host\'s token');
      return false;
    }
    clearTimeout(this.admissionTimer);
    this.admitted = true;
    return true;
  }

  refuse(why) {
    if (this.admitted || this.socket.destroyed) return;
    this.options.log(`refused a connection from port ${this.socket.remotePort}: it ${why}`);
    this.socket.destroy();
  }

  // Requests before the engine runs wait for it, in order.
  dispatch(message) {
    if (message.op === 'start') {
      this.starting = this.start(message);
      // A start that failed was answered; the requests after it are, from this promise. Without
      // a handler now, its rejection would end the host's process.
      this.starting.catch(() => {});
      return;
    }
    if (message.op === 'mark') {
      this.options.hooks.mark?.(this.engine, message.what);
      return;
    }
    const ready = this.starting ?? Promise.reject(new Error('no engine started'));
    this.starting = ready.then(() => this.forward(message), error => {
      if (message.id !== undefined) this.send({id: message.id, ok: false, error: String(error.message)});
    });
  }

  async forward(message) {
    if (message.op === 'createView') {
      await this.engine.createView();
      this.options.hooks.viewCreated?.(this.engine);
      this.send({id: message.id, ok: true});
      return;
    }
    if (message.op === 'close') {
      await this.closeEngine();
      return;
    }
    this.engine.request(message);
  }

  async start({id, userDataFolder: givenFolder, additionalArguments}) {
    const {chromiumArguments, executablePath, hooks, log} = this.options;
    let userDataFolder = givenFolder;
    try {
      // Wine's path goes through the prefix's dosdevices links: the folder by its own path.
      userDataFolder = path.join(fs.realpathSync(path.dirname(givenFolder)), path.basename(givenFolder));
      await hooks.launching?.({userDataFolder, additionalArguments});
      this.engine = await Engine.launch({userDataFolder, additionalArguments, chromiumArguments, executablePath,
                                         send: message => this.send(message)});
    } catch (error) {
      log(`the engine did not start: ${error.message}`);
      this.send({id, ok: false, error: String(error.message)});
      throw error;
    }
    log(`engine ${this.engine.processId} for ${userDataFolder}: ${this.engine.commandLine.join(' ')}`);
    hooks.started?.(this.engine);
    this.send({id, ok: true});
  }

  async closeEngine() {
    const engine = this.engine;
    if (!engine || engine.closed) return;
    await engine.close();
    this.options.hooks.ended?.(engine);
  }

  async end() {
    clearTimeout(this.admissionTimer);
    this.socket.destroy();
    await this.starting?.catch(() => {});
    await this.closeEngine();
  }
}
