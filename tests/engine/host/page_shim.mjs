// What the WebView2 runtime puts into every document before the document's own scripts run:
// window.chrome.webview (postMessage to the host, `message` events from it), the permission
// request that a clipboard read raises, and word of the page's copies to the clipboard (a copy or
// cut, or a clipboard write), which the host takes out of the engine's clipboard. The engine host
// registers it first, so that it runs before every script the program adds.
//
//   for (const name of bindingNames(names)) await session.send('Runtime.addBinding', {name});
//   await session.send('Page.addScriptToEvaluateOnNewDocument', {source: pageShim(names)});
//   // host → page: Runtime.evaluate(`globalThis[${JSON.stringify(names.inbox)}].message(text)`)

// Names for one engine: the three bindings (page → host) and the inbox (host → page). Random, so
// that a page cannot guess them before the shim has taken them off the global object.
export function shimNames(random = () => Math.random().toString(36).slice(2)) {
  const suffix = random();
  return {post: `__larkonPost_${suffix}`, permission: `__larkonPermission_${suffix}`,
          copied: `__larkonCopied_${suffix}`, inbox: `__larkonInbox_${suffix}`};
}

export const bindingNames = names => [names.post, names.permission, names.copied];

export function pageShim(names) {
  return `(() => {
  const names = ${JSON.stringify(names)};
  const post = globalThis[names.post];
  const askPermission = globalThis[names.permission];
  const copied = globalThis[names.copied];
  if (typeof post !== 'function' || typeof askPermission !== 'function' || typeof copied !== 'function') return;
  delete globalThis[names.post];
  delete globalThis[names.permission];
  delete globalThis[names.copied];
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
  // Clipboard.prototype[name] in place of the engine's own, which around() gets to call.
  const wrapClipboard = (name, around) => {
    const original = globalThis.Clipboard && Clipboard.prototype[name];
    if (typeof original !== 'function') return;
    Object.defineProperty(Clipboard.prototype, name, {
      value: {[name](...args) { return around(() => original.apply(this, args)); }}[name],
      writable: true, configurable: true,
    });
  };
  const clipboardRead = 6;
  for (const name of ['readText', 'read']) wrapClipboard(name, read => permissionAnswered(clipboardRead).then(read));
  // After a copy: the clipboard holds what the page copied once the write, or the event's default
  // action, is done.
  const tellCopied = () => copied('{}');
  for (const name of ['writeText', 'write']) {
    wrapClipboard(name, write => write().then(value => { tellCopied(); return value; }));
  }
  for (const type of ['copy', 'cut']) window.addEventListener(type, () => setTimeout(tellCopied, 0), true);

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
