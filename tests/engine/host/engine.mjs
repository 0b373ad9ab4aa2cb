// One engine: a Chromium (headless shell) for one stand-in connection, with the one page the web
// view shows, doing on the page's side what the WebView2 runtime does for each call the stand-in
// forwards, and failing as the runtime fails: a navigation that fails shows an error page, the
// page's renderer that ends or stops answering and the browser's own end are reported
// (processFailed), and the end of all its processes too (browserProcessExited). Events for the
// stand-in go out through `send`.
//
//   const engine = await Engine.launch({userDataFolder, additionalArguments, chromiumArguments, send});
//   await engine.createView();
//   engine.request({op: 'navigate', url: 'https://panel.larkon.example/'});
//   await engine.close();
//   await engine.whenGone();   // no process of it is left
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import {EngineClipboard} from './clipboard.mjs';
import {errorPageUrl, isErrorPage} from './error_page.mjs';
import {
  browserFailure, processGroupGone, rendererFailure, ResponsivenessWatch, unresponsiveFailure,
} from './failures.mjs';
import {FrameFile} from './frames.mjs';
import {cdpInput} from './input.mjs';
import {navigationAllowed} from './navigation_rule.mjs';
import {bindingNames, pageShim, shimNames} from './page_shim.mjs';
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

const webErrorStatus = errorText => webErrorStatuses.get(errorText) ?? 0;

// How long a navigation waits at most for the error page before it (which may never load).
const errorPagePatience = 5000;

// What goes to the page's renderer and waits for it: failed at once while the renderer is gone.
const rendererRequests = new Set(['executeScript', 'postMessage', 'input']);

// Navigations: each waits until an error page being loaded has loaded (see showErrorPage).
const navigationRequests = new Set(['navigate', 'reload', 'navigateToString']);

// A promise with its reject outside, whose rejection nobody has to await.
function rejectable() {
  let reject;
  const promise = new Promise((resolve, rejectPromise) => { reject = rejectPromise; });
  promise.catch(() => {});
  return {promise, reject};
}

// The result of an evaluation as ExecuteScript gives it: the JSON of the value, "null" for
// undefined, a function, a value JSON cannot carry and an exception.
function scriptResultJson(result) {
  if (result.exceptionDetails) return 'null';
  const value = result.result;
  if (!('value' in value)) return 'null';
  return JSON.stringify(value.value) ?? 'null';
}

export class Engine {
  static async launch({userDataFolder, additionalArguments = '', chromiumArguments = [], send, log = () => {},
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
    return new Engine({browser, commandLine, workFolder, frames, send, log});
  }

  constructor({browser, commandLine, workFolder, frames, send, log}) {
    Object.assign(this, {browser, commandLine, workFolder, frames, send});
    this.log = line => log(`engine ${this.processId}: ${line}`);
    this.names = shimNames();
    this.session = null;
    this.mainFrameId = null;
    this.lastNavigationId = 0;
    this.navigation = null;  // {id, loaderId, kind: 'page' | 'string' | 'failed'}
    this.document = null;    // the main frame's document: {url, loaderId}
    this.documentErrors = new Map();  // the net error of a document's failed request, by loader id
    this.errorPage = null;   // while the stand-in's error page shows: {url} of what failed
    this.errorPageLoading = null;  // a promise, until the error page has loaded
    this.errorPageLoaded = null;
    this.contextOrigins = new Map();
    this.permissionRequests = new Map();
    this.lastPermissionRequest = 0;
    this.clipboard = new EngineClipboard(browser);
    this.watch = null;
    this.rendererGone = rejectable();
    this.rendererAlive = true;
    this.closing = null;
    this.failed = false;
    this.gone = null;
    const child = browser.process();
    this.exited = child.exitCode !== null || child.signalCode !== null
      ? Promise.resolve({code: child.exitCode, signal: child.signalCode})
      : new Promise(resolve => child.once('exit', (code, signal) => resolve({code, signal})));
    this.exited.then(({code, signal}) => { if (!this.closing) this.browserFailed(code, signal); });
    // Once nothing of it is left, as the runtime's BrowserProcessExited.
    this.whenGone().then(() => this.send({event: 'browserProcessExited', exitKind: this.failed ? 1 : 0,
                                          processId: this.processId}));
  }

  get processId() { return this.browser.process().pid; }

  get closed() { return this.closing !== null; }

  // Resolves once every process of the engine has ended.
  whenGone() { return (this.gone ??= this.exited.then(() => processGroupGone(this.processId))); }

  // The web view's page: the shim before everything else, focus emulated so that the page acts
  // as the focused window it is in the program (clipboard reads need that).
  async createView() {
    const target = await this.browser.waitForTarget(candidate => candidate.type() === 'page');
    const session = await target.createCDPSession();
    this.session = session;
    const {targetInfo} = await session.send('Target.getTargetInfo');
    // A renderer's end, with how it ended, comes to the browser's session.
    const browserSession = await this.browser.target().createCDPSession();
    browserSession.on('Target.targetCrashed', event => {
      if (event.targetId === targetInfo.targetId) this.rendererEnded(event);
    });
    await browserSession.send('Target.setDiscoverTargets', {discover: true});
    this.watch = new ResponsivenessWatch(session, () => this.rendererUnresponsive());
    session.on('Inspector.targetReloadedAfterCrash', () => {
      this.rendererAlive = true;
      this.watch.resume();
    });
    session.on('Network.loadingFailed', ({requestId, type, errorText}) => {
      // A navigation's request has the loader's id.
      if (type === 'Document') this.documentErrors.set(requestId, errorText);
    });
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
      session.send('Inspector.enable'),
      session.send('Network.enable'),
      session.send('Emulation.setFocusEmulationEnabled', {enabled: true}),
      ...bindingNames(this.names).map(name => session.send('Runtime.addBinding', {name})),
      session.send('Page.addScriptToEvaluateOnNewDocument', {source: pageShim(this.names)}),
    ]);
  }

  // One request of the stand-in; the answer for one with an id goes out as {id, ok, ...}. What
  // waits for the page's renderer fails when the renderer ends (the engine would never answer it).
  request(message) {
    const answer = fields => { if (message.id !== undefined) this.send({id: message.id, ...fields}); };
    let performed;
    if (!rendererRequests.has(message.op)) {
      performed = this.perform(message);
    } else if (this.rendererAlive) {
      performed = Promise.race([this.perform(message), this.rendererGone.promise]);
    } else {
      performed = Promise.reject(new Error('the page\'s renderer has ended'));
    }
    performed.then(
      fields => answer({ok: true, ...fields}),
      error => { if (!this.closed) answer({ok: false, error: String(error.message ?? error)}); });
  }

  async perform(message) {
    const session = this.session;
    if (navigationRequests.has(message.op)) await this.errorPageLoading;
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
      case 'reload':
        return this.reload(message.ignoreCache);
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
        // A paste key brings the Windows clipboard's text first.
        if (typeof message.clipboardText === 'string') {
          await this.clipboard.write(message.clipboardText).catch(() => {});
        }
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
    if (this.navigation?.id !== id) return {navigationId: id};  // done already, or replaced
    if (result.errorText) {
      // The error page that the engine commits for it comes with this loader's id.
      this.documentErrors.set(result.loaderId, result.errorText);
      this.navigation = {id: 0, loaderId: result.loaderId, kind: 'failed'};
      this.source = url;
      this.completed(id, false, webErrorStatus(result.errorText));
    } else {
      this.navigation.loaderId = result.loaderId;
    }
    return {navigationId: id};
  }

  // The current address again; while the error page shows, the address that failed.
  async reload(ignoreCache = false) {
    if (this.errorPage) return this.navigate(this.errorPage.url);
    await this.session.send('Page.reload', {ignoreCache: Boolean(ignoreCache)});
    return {};
  }

  // In place of the engine's own error page (an empty one) or of a page whose renderer has ended;
  // the address the web view reports stays the one that failed. A navigation asked for meanwhile
  // (as a program's Reload in the failure's event) waits until it has loaded: with focus
  // emulation, this engine's new renderer after a crash crashes itself (SIGSEGV), again and
  // again, when a second navigation starts before the first has committed.
  async showErrorPage(page) {
    this.errorPage = {url: page.url};
    let loaded;
    const loading = new Promise(resolve => { loaded = resolve; });
    const timer = setTimeout(loaded, errorPagePatience);
    this.errorPageLoaded = loaded;
    const waiting = loading.then(() => {
      clearTimeout(timer);
      if (this.errorPageLoading === waiting) this.errorPageLoading = null;
    });
    this.errorPageLoading = waiting;
    await this.session.send('Page.navigate', {url: errorPageUrl(page)}).catch(loaded);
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
    this.document = {url: frame.url, loaderId: frame.loaderId};
    if (isErrorPage(frame.url)) return;
    this.errorPage = null;
    if (!frame.url.startsWith('chrome-error:')) this.documentErrors.clear();
    this.source = frame.unreachableUrl ?? frame.url;
    const navigation = this.navigation;
    if (navigation && (navigation.kind === 'string' || navigation.loaderId === frame.loaderId ||
                       navigation.loaderId === null)) {
      if (navigation.kind === 'failed') this.navigation = null;
      return;
    }
    // A navigation the page started itself.
    this.navigation = {id: ++this.lastNavigationId, loaderId: frame.loaderId, kind: 'page'};
  }

  // The main frame's load: the end of a navigation; the engine's own error page for one that
  // failed gives way to the stand-in's.
  loaded() {
    const document = this.document;
    if (!document) return;
    this.frames.renew().catch(() => {});  // a frame of this document for certain
    if (isErrorPage(document.url)) {
      this.errorPageLoaded?.();
      return;
    }
    const failed = document.url.startsWith('chrome-error:');
    const error = failed ? this.documentErrors.get(document.loaderId) ?? 'net::ERR_FAILED' : undefined;
    const navigation = this.navigation;
    if (navigation?.kind === 'page') {
      this.navigation = null;
      this.completed(navigation.id, !failed, failed ? webErrorStatus(error) : 0);
    }
    if (failed) this.showErrorPage({kind: 'network', url: this.source, error});
  }

  // The page's renderer has ended: the requests waiting for it fail, the program hears of it, and
  // the error page takes the page's place (in a new renderer, which the navigation starts).
  rendererEnded(event) {
    const failure = rendererFailure(event);
    this.log(`the page's renderer ended (${event.status}, ${event.errorCode})`);
    this.rendererAlive = false;
    this.watch.pause();
    this.rendererGone.reject(new Error('the page\'s renderer has ended'));
    this.rendererGone = rejectable();
    this.send({event: 'processFailed', ...failure});
    this.showErrorPage({kind: 'renderer', url: this.errorPage?.url ?? this.source ?? 'about:blank',
                        status: event.status, exitCode: failure.exitCode});
  }

  rendererUnresponsive() {
    this.log('the page\'s renderer does not answer');
    this.send({event: 'processFailed', ...unresponsiveFailure});
  }

  // The browser's process ended, and not by close(): the web view is closed for good.
  browserFailed(code, signal) {
    this.log(`the browser ended (${signal ?? code})`);
    this.failed = true;
    this.watch?.stop();
    this.send({event: 'processFailed', ...browserFailure(code, signal)});
  }

  completed(navigationId, isSuccess, webErrorStatus) {
    this.send({event: 'navigationCompleted', navigationId, isSuccess, webErrorStatus, source: this.source ?? ''});
  }

  bindingCalled({name, payload, executionContextId}) {
    const message = JSON.parse(payload);
    if (name === this.names.copied) {
      this.clipboard.read().then(text => this.send({event: 'clipboardChanged', text}), () => {});
    } else if (name === this.names.post) {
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
  // answers with a denial. Then the page's read goes on; one that is allowed reads the Windows
  // clipboard's text, which comes with the answer.
  async answerPermission({requestId, state, clipboardText}) {
    const request = this.permissionRequests.get(requestId);
    if (!request) throw new Error(`no permission request ${requestId}`);
    this.permissionRequests.delete(requestId);
    const name = permissionNames[request.kind];
    const origin = request.origin;
    if (name && origin && origin !== 'null' && origin !== '://') {
      await this.session.send('Browser.setPermission', {permission: {name}, setting: permissionStates[state] ?? 'prompt', origin});
    }
    if (permissionStates[state] === 'granted' && typeof clipboardText === 'string') {
      await this.clipboard.write(clipboardText).catch(() => {});
    }
    await this.session.send('Runtime.evaluate', {
      contextId: request.executionContextId,
      expression: `globalThis[${JSON.stringify(this.names.inbox)}]?.permissionAnswered(${Number(request.pageRequestId)})`,
    }).catch(() => {});  // the document may be gone
    return {};
  }

  // Lets the engine end as a browser does (it writes its cookies and storage), or kills it after
  // `patience` milliseconds; after a failure, only what it leaves behind goes.
  close(patience = 10000) { return (this.closing ??= this.shutDown(patience)); }

  async shutDown(patience) {
    this.watch?.stop();
    // The engine's processes are a process group of their own.
    const kill = () => { try { process.kill(-this.processId, 'SIGKILL'); } catch { /* gone */ } };
    const timer = setTimeout(kill, patience);
    await this.browser.close().catch(kill);
    await this.exited;
    clearTimeout(timer);
    await this.frames.close();
    await fs.promises.rm(this.workFolder, {recursive: true, force: true});
  }
}
