// What the WebView2 runtime puts into every document before the document's own scripts run:
// window.chrome.webview (postMessage to the host, `message` events from it) and the permission
// request that a clipboard read raises. The engine host registers it first, so that it runs before
// every script the program adds.
//
//   await session.send('Runtime.addBinding', {name: names.post});
//   await session.send('Runtime.addBinding', {name: names.permission});
//   await session.send('Page.addScriptToEvaluateOnNewDocument', {source: pageShim(names)});
//   // host → page: Runtime.evaluate(`globalThis[${JSON.stringify(names.inbox)}].message(text)`)

// Names for one engine: the two bindings (page → host) and the inbox (host → page). Random, so
// that a page cannot guess them before the shim has taken them off the global object.
export function shimNames(random = () => Math.random().toString(36).slice(2)) {
  const suffix = random();
  return {post: `__larkonPost_${suffix}`, permission: `__larkonPermission_${suffix}`, inbox: `__larkonInbox_${suffix}`};
}

export function pageShim(names) {
  return `(() => {
  const names = ${JSON.stringify(names)};
  const post = globalThis[names.post];
  const askPermission = globalThis[names.permission];
  if (typeof post !== 'function' || typeof askPermission !== 'function') return;
  delete globalThis[names.post];
  delete globalThis[names.permission];
  const topLevel = window === window.top;

  class WebView extends EventTarget {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('postMessage: the message cannot be turned into JSON');
      post(JSON.stringify({json, source: document.URL, topLevel}));
    }
  }
  const webview = new WebView();
  if (!window.chrome) Object.defineProperty(window, 'chrome', {value: {}, writable: true, configurable: true});
  Object.defineProperty(window.chrome, 'webview', {value: webview, enumerable: true, configurable: true});

  const answers = new Map();
  let lastRequest = 0;
  const permissionAnswered = kind => new Promise(resolve => {
    const requestId = ++lastRequest;
    answers.set(requestId, resolve);
    const userInitiated = Boolean(navigator.userActivation && navigator.userActivation.isActive);
    askPermission(JSON.stringify({requestId, kind, uri: document.URL, userInitiated}));
  });
  const clipboardRead = 6;
  for (const name of ['readText', 'read']) {
    const original = globalThis.Clipboard && Clipboard.prototype[name];
    if (typeof original !== 'function') continue;
    Object.defineProperty(Clipboard.prototype, name, {
      value: {[name](...args) { return permissionAnswered(clipboardRead).then(() => original.apply(this, args)); }}[name],
      writable: true, configurable: true,
    });
  }

  const deliver = data => {
    const event = new MessageEvent('message', {data});
    Object.defineProperty(event, 'source', {value: webview});
    webview.dispatchEvent(event);
  };
  Object.defineProperty(globalThis, names.inbox, {value: Object.freeze({
    message: text => deliver(String(text)),
    json: json => deliver(JSON.parse(json)),
    permissionAnswered: requestId => {
      const resolve = answers.get(requestId);
      answers.delete(requestId);
      if (resolve) resolve();
    },
  })});
})();`;
}
