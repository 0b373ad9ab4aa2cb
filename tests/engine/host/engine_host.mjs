// The engine host: a TCP server on loopback for the stand-in runtime. Each connection is one
// WebView2 environment of a program: its first request starts an engine (a Chromium of its own
// with the environment's profile folder), and the engine ends when the connection closes. Lines of
// JSON both ways (see engine.mjs for the requests, the stand-in's engine_link.h for the wire).
//
//   const host = await startEngineHost({chromiumArguments, hooks: {started: engine => ...}});
//   // ... LARKON_ENGINE_HOST=127.0.0.1:${host.port} for the program ...
//   await host.close();   // every engine ends
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

import {Engine} from './engine.mjs';

// hooks (all optional): launching({userDataFolder, additionalArguments}) before an engine starts,
// started(engine) once it runs, viewCreated(engine), mark(engine, what) for the stand-in's
// progress marks, ended(engine) after it has exited. log(line) for the host's own lines.
export async function startEngineHost({chromiumArguments = [], executablePath, hooks = {},
                                       log = line => process.stderr.write(`engine host: ${line}\n`)} = {}) {
  const connections = new Set();
  const profiles = new ProfileFolders();
  const server = net.createServer(socket => {
    const connection = new Connection(socket, {chromiumArguments, executablePath, hooks, log, profiles});
    connections.add(connection);
    connection.ended.then(() => connections.delete(connection));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    port: server.address().port,
    async close() {
      await new Promise(resolve => server.close(resolve));
      await Promise.all([...connections].map(connection => connection.end()));
    },
  };
}

// The engine that last ran on each profile folder. A new one waits until the one before it there,
// once it ends, is gone with all its processes: the runtime too lets a user data folder go only
// then, and a Chromium that finds the folder's lock held hands its work to the holder and exits.
class ProfileFolders {
  constructor() { this.engines = new Map(); }

  async whenFree(folder) {
    const previous = this.engines.get(folder);
    if (previous && (previous.closed || previous.failed)) await previous.whenGone();
  }

  taken(folder, engine) { this.engines.set(folder, engine); }
}

class Connection {
  constructor(socket, options) {
    this.socket = socket;
    this.options = options;
    this.engine = null;
    this.starting = null;
    this.buffer = '';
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

  // Requests before the engine runs wait for it, in order.
  dispatch(message) {
    if (message.op === 'start') {
      this.starting = this.start(message);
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
      await this.options.profiles.whenFree(userDataFolder);
      await hooks.launching?.({userDataFolder, additionalArguments});
      this.engine = await Engine.launch({userDataFolder, additionalArguments, chromiumArguments, executablePath,
                                         send: message => this.send(message), log});
      this.options.profiles.taken(userDataFolder, this.engine);
    } catch (error) {
      log(`the engine did not start: ${error.message}`);
      this.send({id, ok: false, error: String(error.message)});
      throw error;
    }
    log(`engine ${this.engine.processId} for ${userDataFolder}: ${this.engine.commandLine.join(' ')}`);
    hooks.started?.(this.engine);
    this.send({id, ok: true});
  }

  // Waits for the engine's end also when it has already begun.
  async closeEngine() {
    const engine = this.engine;
    if (!engine) return;
    const ending = !engine.closed;
    await engine.close();
    if (ending) this.options.hooks.ended?.(engine);
  }

  async end() {
    this.socket.destroy();
    await this.starting?.catch(() => {});
    await this.closeEngine();
  }
}
