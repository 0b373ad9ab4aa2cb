// One engine: a Chromium (headless shell) for one stand-in connection, with the one page the web
// view shows, doing on the page's side what the WebView2 runtime does for each call the stand-in
// forwards. Events for the stand-in go out through `send`.
//
//   const engine = await Engine.launch({userDataFolder, additionalArguments, chromiumArguments, send});
//   await engine.createView();
//   engine.request({op: 'navigate', url: 'https://panel.larkon.example/'});
//   await engine.close();
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import {FrameFile} from './frames.mjs';
import {cdpInput} from './input.mjs';
import {navigationAllowed} from './navigation_rule.mjs';
import {pageShim, shimNames} from './page_shim.mjs';
import {additionalSwitches} from './switches.mjs';

// Debian's chromium-headless-shell; the binary itself, not /usr/bin's shell wrapper, so that the
// process the host watches, kills and reads the command line of is the engine.
export const defaultExecutable = '/usr/lib/chromium/chromium-headless-shell';

// What the engine needs to run here, and nothing that loosens the page's security: root needs
// --no-sandbox; the rest keeps the engine from calling out on its own.
const engineSwitches = [
  '--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync',
];

const permissionStates = {0: 'prompt', 1: 'granted', 2: 'denied'};
const permissionNames = {6: 'clipboard-read'};

// Chromium's net error names against WebView2's web error statuses (the rest: unknown, 0).
const webErrorStatuses = new Map([
  ['net::ERR_NAME_NOT_RESOLVED', 13], ['net::ERR_CONNECTION_REFUSED', 12], ['net::ERR_CONNECTION_RESET', 10],
  ['net::ERR_CONNECTION_ABORTED', 9], ['net::ERR_TIMED_OUT', 7], ['net::ERR_CONNECTION_TIMED_OUT', 7],
  ['net::ERR_ABORTED', 14], ['net::ERR_CERT_COMMON_NAME_INVALID', 1], ['net::ERR_CERT_DATE_INVALID', 2],
  ['net::ERR_CERT_AUTHORITY_INVALID', 5], ['net::ERR_CERT_INVALID', 5], ['net::ERR_CERT_REVOKED', 4],
  ['net::ERR_INTERNET_DISCONNECTED', 11], ['net::ERR_ADDRESS_UNREACHABLE', 6],
]);

// The result of an evaluation as ExecuteScript gives it: the JSON of the value, "null" for
// undefined, a function, a value JSON cannot carry and an exception.
function scriptResultJson(result) {
  if (result.exceptionDetails) return 'null';
  const value = result.result;
  if (!('value' in value)) return 'null';
  return JSON.stringify(value.value) ?? 'null';
}

export class Engine {
  static async launch({userDataFolder, additionalArguments = '', chromiumArguments = [], send,
                       executablePath = defaultExecutable}) {
    const args = [...engineSwitches, `--user-data-dir=${userDataFolder}`, ...chromiumArguments,
                  ...additionalSwitches(additionalArguments), 'about:blank'];
    const workFolder = await fs.promises.mkdtemp(path.join(os.tmpdir(), 'larkon-engine-'));
    let browser;
    try {
      browser = await puppeteer.launch({
        executablePath, headless: 'shell', pipe: true, ignoreDefaultArgs: true, args, defaultViewport: null,
        handleSIGINT: false, handleSIGTERM: false, handleSIGHUP: false, protocolTimeout: 0,
      });
    } catch (error) {
      await fs.promises.rm(workFolder, {recursive: true, force: true});
      throw error;
    }
    const commandLine = fs.readFileSync(`/proc/${browser.process().pid}/cmdline`, 'utf8').split('\0').slice(0, -1);
    const frames = await FrameFile.open(workFolder, send);
    return new Engine({browser, commandLine, workFolder, frames, send});
  }

  constructor({browser, commandLine, workFolder, frames, send}) {
    Object.assign(this, {browser, commandLine, workFolder, frames, send});
    this.names = shimNames();
    this.session = null;
    this.mainFrameId = null;
    this.lastNavigationId = 0;
    this.navigation = null;  // {id, loaderId, kind: 'page' | 'string' | 'failed'}
    this.contextOrigins = new Map();
    this.permissionRequests = new Map();
    this.lastPermissionRequest = 0;
    this.closed = false;
  }

  get processId() { return this.browser.process().pid; }

  // The web view's page: the shim before everything else, focus emulated so that the page acts
  // as the focused window it is in the program (clipboard reads need that).
  async createView() {
    const target = await this.browser.waitForTarget(candidate => candidate.type() === 'page');
    const session = await target.createCDPSession();
    this.session = session;
    session.on('Runtime.bindingCalled', event => this.bindingCalled(event));
    // The engine has no dialog to show: alert, confirm and prompt are dismissed at once.
    session.on('Page.javascriptDialogOpening', () =>
      session.send('Page.handleJavaScriptDialog', {accept: false}).catch(() => {}));
    session.on('Page.frameNavigated', event => this.frameNavigated(event.frame));
    session.on('Page.loadEventFired', () => this.loaded());
    session.on('Runtime.executionContextCreated', ({context}) => this.contextOrigins.set(context.id, context.origin));
    session.on('Runtime.executionContextDestroyed', ({executionContextId}) =>
      this.contextOrigins.delete(executionContextId));
    const {frameTree} = await session.send('Page.getFrameTree');
    this.mainFrameId = frameTree.frame.id;
    await Promise.all([
      session.send('Page.enable'),
      session.send('Runtime.enable'),
      session.send('Emulation.setFocusEmulationEnabled', {enabled: true}),
      session.send('Runtime.addBinding', {name: this.names.post}),
      session.send('Runtime.addBinding', {name: this.names.permission}),
      session.send('Page.addScriptToEvaluateOnNewDocument', {source: pageShim(this.names)}),
    ]);
  }

  // One request of the stand-in; the answer for one with an id goes out as {id, ok, ...}.
  request(message) {
    const answer = fields => { if (message.id !== undefined) this.send({id: message.id, ...fields}); };
    this.perform(message).then(
      fields => answer({ok: true, ...fields}),
      error => { if (!this.closed) answer({ok: false, error: String(error.message ?? error)}); });
  }

  async perform(message) {
    const session = this.session;
    switch (message.op) {
      case 'addScript': {
        const {identifier} = await session.send('Page.addScriptToEvaluateOnNewDocument', {source: message.source});
        return {scriptId: identifier};
      }
      case 'removeScript':
        await session.send('Page.removeScriptToEvaluateOnNewDocument', {identifier: message.scriptId});
        return {};
      case 'executeScript': {
        const result = await session.send('Runtime.evaluate', {expression: message.source, returnByValue: true});
        return {json: scriptResultJson(result)};
      }
      case 'postMessage': {
        const call = message.isJson ? 'json' : 'message';
        await session.send('Runtime.evaluate', {
          expression: `globalThis[${JSON.stringify(this.names.inbox)}]?.${call}(${JSON.stringify(message.text)})`,
        });
        return {};
      }
      case 'navigate':
        return this.navigate(message.url);
      case 'navigateToString':
        return this.navigateToString(message.html);
      case 'permissionAnswer':
        return this.answerPermission(message);
      case 'resize':
        await this.frames.start(session, message.width, message.height);
        return {};
      case 'frameShown':
        this.frames.shown(message.sequence);
        return {};
      case 'input': {
        const input = cdpInput(message.event);
        if (input) await session.send(...input);
        return {};
      }
      default:
        throw new Error(`unknown request ${JSON.stringify(message.op)}`);
    }
  }

  async navigate(url) {
    const id = ++this.lastNavigationId;
    if (!navigationAllowed(url)) {  // the engine opens nothing: a navigation that failed
      this.completed(id, false, 0);
      return {navigationId: id};
    }
    this.navigation = {id, loaderId: null, kind: 'page'};
    const result = await this.session.send('Page.navigate', {url});
    if (result.errorText) {
      this.navigation = {id: 0, loaderId: result.loaderId, kind: 'failed'};
      this.completed(id, false, webErrorStatuses.get(result.errorText) ?? 0);
    } else if (this.navigation?.id === id) {
      this.navigation.loaderId = result.loaderId;
    }
    return {navigationId: id};
  }

  // A document made from the text, whose URL is about:blank: an empty document first (so that
  // the document-start scripts run in it), then the text written into it.
  async navigateToString(html) {
    const id = ++this.lastNavigationId;
    this.navigation = {id, loaderId: null, kind: 'string'};
    const loaded = new Promise(resolve => this.session.once('Page.loadEventFired', resolve));
    await this.session.send('Page.navigate', {url: 'about:blank'});
    await loaded;
    await this.session.send('Page.setDocumentContent', {frameId: this.mainFrameId, html});
    if (this.navigation?.id === id) this.navigation = null;
    this.completed(id, true, 0);
    return {navigationId: id};
  }

  frameNavigated(frame) {
    if (frame.parentId) return;
    this.mainFrameId = frame.id;
    this.source = frame.url;
    const navigation = this.navigation;
    if (navigation && (navigation.kind === 'string' || navigation.loaderId === frame.loaderId ||
                       navigation.loaderId === null)) {
      if (navigation.kind === 'failed') this.navigation = null;
      return;
    }
    // A navigation the page started itself.
    this.navigation = {id: ++this.lastNavigationId, loaderId: frame.loaderId, kind: 'page'};
  }

  loaded() {
    const navigation = this.navigation;
    if (!navigation || navigation.kind !== 'page') return;
    this.navigation = null;
    this.completed(navigation.id, !this.source?.startsWith('chrome-error:'), 0);
  }

  completed(navigationId, isSuccess, webErrorStatus) {
    this.send({event: 'navigationCompleted', navigationId, isSuccess, webErrorStatus, source: this.source ?? ''});
  }

  bindingCalled({name, payload, executionContextId}) {
    const message = JSON.parse(payload);
    if (name === this.names.post) {
      // Only the top-level document raises the web view's WebMessageReceived.
      if (message.topLevel) this.send({event: 'webMessage', source: message.source, json: message.json});
    } else if (name === this.names.permission) {
      const requestId = ++this.lastPermissionRequest;
      this.permissionRequests.set(requestId, {
        executionContextId, pageRequestId: message.requestId, kind: message.kind,
        origin: this.contextOrigins.get(executionContextId),
      });
      this.send({event: 'permissionRequested', requestId, kind: message.kind, uri: message.uri,
                 userInitiated: message.userInitiated});
    }
  }

  // The program's answer decides the engine's permission for the requesting document's origin;
  // DEFAULT leaves the engine's own state ("prompt"), which this engine, having no prompt to show,
  // answers with a denial. Then the page's read goes on.
  async answerPermission({requestId, state}) {
    const request = this.permissionRequests.get(requestId);
    if (!request) throw new Error(`no permission request ${requestId}`);
    this.permissionRequests.delete(requestId);
    const name = permissionNames[request.kind];
    const origin = request.origin;
    if (name && origin && origin !== 'null' && origin !== '://') {
      await this.session.send('Browser.setPermission', {permission: {name}, setting: permissionStates[state] ?? 'prompt', origin});
    }
    await this.session.send('Runtime.evaluate', {
      contextId: request.executionContextId,
      expression: `globalThis[${JSON.stringify(this.names.inbox)}]?.permissionAnswered(${Number(request.pageRequestId)})`,
    }).catch(() => {});  // the document may be gone
    return {};
  }

  // Lets the engine end as a browser does (it writes its cookies and storage), or kills it after
  // `patience` milliseconds.
  async close(patience = 10000) {
    if (this.closed) return;
    this.closed = true;
    const child = this.browser.process();
    const exited = child.exitCode !== null || child.signalCode !== null
      ? Promise.resolve() : new Promise(resolve => child.once('exit', resolve));
    // The engine's processes are a process group of their own.
    const kill = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } };
    const timer = setTimeout(kill, patience);
    await this.browser.close().catch(kill);
    await exited;
    clearTimeout(timer);
    await this.frames.close();
    await fs.promises.rm(this.workFolder, {recursive: true, force: true});
  }
}
