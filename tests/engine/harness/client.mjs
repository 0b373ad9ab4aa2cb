// The stand-in's test client (tools/standin_client.cpp) on the demo panel, for what the program
// does not show of the stand-in: its ProcessFailed, BrowserProcessExited,
// NewBrowserVersionAvailable and AcceleratorKeyPressed events and the calls on closed objects,
// read from the client's lines as they come.
//
//   const client = await StandInClient.start(tier, panel);
//   await client.next('navigationCompleted', event => event.isSuccess);
//   client.mark();                 // what came before is passed over
//   client.send('probe');
//   const {results} = await client.next('probe');
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';

import {Session} from './session.mjs';

export class StandInClient {
  // loader: 'built-in' (the client finds the stand-in as the installed runtime) or 'beside' (the
  // stand-in as WebView2Loader.dll beside it). The profile is a folder of the tier's state.
  static async start(tier, panel, {loader = 'built-in', profile = 'client-profile'} = {}) {
    assert.ok(tier.client, 'LARKON_ENGINE_CLIENT names the stand-in client');
    let program = tier.client;
    if (loader === 'beside') {
      const folder = path.join(tier.state, 'client-with-loader');
      fs.rmSync(folder, {recursive: true, force: true});
      fs.mkdirSync(folder, {recursive: true});
      program = path.join(folder, path.basename(tier.client));
      fs.copyFileSync(tier.client, program);
      fs.copyFileSync(tier.standIn, path.join(folder, 'WebView2Loader.dll'));
    }
    const engines = [];
    const session = await Session.start(tier, panel, {
      program, input: true, args: [tier.wine.windowsPath(path.join(tier.state, profile)), `${panel.panelOrigin}/`],
      hooks: {started: engine => engines.push(engine)},
    });
    return new StandInClient(session, engines);
  }

  constructor(session, engines) {
    this.session = session;
    this.engines = engines;  // every engine started for it, in order
    this.floor = 0;
    this.cursors = new Map();
  }

  send(command) { this.session.run.write(`${command}\n`); }

  // The whole lines the client has written so far.
  events() {
    const lines = this.session.run.stdout.split('\n');
    lines.pop();  // not whole yet
    return lines.filter(line => line.trim()).map(line => JSON.parse(line));
  }

  // From now on, only what comes next counts.
  mark() { this.floor = this.events().length; }

  // The next event of that name (after the last one taken of it and the mark) for which `matches`
  // holds, waited for.
  async next(name, matches = () => true, patience = 60000) {
    const deadline = performance.now() + patience;
    for (;;) {
      const events = this.events();
      for (let at = Math.max(this.floor, this.cursors.get(name) ?? 0); at < events.length; ++at) {
        if (events[at].event === name && matches(events[at])) {
          this.cursors.set(name, at + 1);
          return events[at];
        }
      }
      const failure = events.slice(this.floor).find(event => event.event === 'failed');
      if (failure) throw new Error(`the client failed: ${JSON.stringify(failure)}`);
      if (this.session.exitStatus !== undefined || performance.now() > deadline) {
        throw new Error(`no ${name} event (exit status ${this.session.exitStatus}); the client wrote:\n` +
                        `${this.session.run.stdout}\nand on standard error:\n${this.session.run.stderr}`);
      }
      await new Promise(resolve => setTimeout(resolve, 50));
    }
  }

  // The events of that name since the mark, without waiting.
  all(name) { return this.events().slice(this.floor).filter(event => event.event === name); }
}
