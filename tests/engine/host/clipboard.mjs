// The engine's clipboard, read and written from outside the web view's page. The headless engine's
// clipboard is its own, in memory; the stand-in brings the Windows clipboard's text into it where
// the page pastes, and takes the page's copies out. The reading and writing happens in a page of
// its own, in a browser context of its own (so that the web view's page and its origin's
// permissions stay as they are), at a secure origin that the DevTools protocol serves itself (no
// network), with the clipboard permissions for every origin of that context. It is made at the
// first use and again after a failure.
//
//   const clipboard = new EngineClipboard(browser);
//   await clipboard.write('copied elsewhere');
//   await clipboard.read();   // 'copied elsewhere'
const origin = 'https://clipboard.stand-in.invalid/';
const patience = 5000;

export class EngineClipboard {
  constructor(browser) {
    this.browser = browser;
    this.helper = null;
  }

  async read() {
    return this.evaluate('navigator.clipboard.readText()');
  }

  async write(text) {
    await this.evaluate(`navigator.clipboard.writeText(${JSON.stringify(String(text))}).then(() => '')`);
  }

  async evaluate(expression) {
    const opening = (this.helper ??= this.open());
    const helper = await opening;
    let timer;
    try {
      const result = await Promise.race([
        helper.session.send('Runtime.evaluate', {expression, awaitPromise: true, userGesture: true, returnByValue: true}),
        new Promise((resolve, reject) => { timer = setTimeout(() => reject(new Error('no answer')), patience); }),
      ]);
      if (result.exceptionDetails) throw new Error(result.exceptionDetails.exception?.description ?? 'failed');
      return result.result.value;
    } catch (error) {
      if (this.helper === opening) this.helper = null;
      helper.root.detach().catch(() => {});
      helper.context.close().catch(() => {});
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  async open() {
    const context = await this.browser.createBrowserContext();
    let root;
    try {
      // The engine takes the permissions back when the session that gave them goes: it stays.
      root = await this.browser.target().createCDPSession();
      await root.send('Browser.grantPermissions', {permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'],
                                                   browserContextId: context.id});
      const page = await context.newPage();
      const session = await page.createCDPSession();
      session.on('Fetch.requestPaused', ({requestId}) => session.send('Fetch.fulfillRequest', {
        requestId, responseCode: 200, responseHeaders: [{name: 'Content-Type', value: 'text/html'}], body: '',
      }).catch(() => {}));
      await session.send('Fetch.enable', {patterns: [{urlPattern: '*'}]});
      // Clipboard access needs the focus, which a page in the background has only by emulation.
      await session.send('Emulation.setFocusEmulationEnabled', {enabled: true});
      await page.goto(origin);
      return {context, session, root};
    } catch (error) {
      this.helper = null;
      await root?.detach().catch(() => {});
      await context.close().catch(() => {});
      throw error;
    }
  }
}
