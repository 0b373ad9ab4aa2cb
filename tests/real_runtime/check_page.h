/*
 * Holds a whole HTML page whose script drives the host from inside the web view: it posts strings
 * through window.external.invoke, watches message events and window._rpc for the answers, and
 * collects a pass or fail entry for each check. The steps run strictly one after another, since
 * they share the received messages, the waiters and the _rpc table. A step that throws is recorded
 * as failed and the later ones still run. The report goes out last, as one message. Its prefix and
 * the check names are spelled out here and again in check_report.h, so both places must change
 * together.
 */
#pragma once
// The page the real-runtime check opens with NavigateToString. Its scripts check the bridge from
// inside the page and post one report (check_report.h) when done. The names of the checks are
// those of pageCheckNames.
namespace larkon::real_runtime {

inline constexpr char checkPage[] = R"html(<!doctype html>
<html>
<head>
<meta charset="utf-8">
<title>Larkon Helper: real-runtime check</title>
<script>
// The page's first script: the bridge must already be in place.
window.bridgeAtFirstScript = typeof window.external === "object" && window.external !== null &&
    typeof window.external.invoke === "function";
window.bridgeTypeAtFirstScript = window.external === null ? "null" : typeof (window.external || {}).invoke;
</script>
</head>
<body>
<p>Larkon Helper: real-runtime check</p>
<script>
(async () => {
  const checks = [];
  const record = (check, pass, detail) => checks.push({check, pass: pass === true, detail: String(detail)});
  const webview = window.chrome && window.chrome.webview;
  const post = text => window.external.invoke(text);
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
  const patience = 5000;

  // Every message event the host sends, in order.
  const received = [];
  const waiters = [];
  if (webview) {
    webview.addEventListener("message", event => {
      received.push(event.data);
      for (const waiter of waiters.slice()) waiter(event.data);
    });
  }
  // The first message (from now on) equal to `text`, or undefined after `patience` ms.
  const messageEqualTo = text => new Promise(resolve => {
    const waiter = data => {
      if (data !== text) return;
      waiters.splice(waiters.indexOf(waiter), 1);
      resolve(data);
    };
    waiters.push(waiter);
    setTimeout(() => {
      const at = waiters.indexOf(waiter);
      if (at >= 0) waiters.splice(at, 1);
      resolve(undefined);
    }, patience);
  });
  const within = (promise, fallback) => Promise.race([promise, sleep(patience).then(() => fallback)]);
  const describe = value => value === undefined ? "undefined" : JSON.stringify(value);

  record("bridge object exists when the page's first script runs", window.bridgeAtFirstScript,
         "typeof window.external.invoke at the first script: " + window.bridgeTypeAtFirstScript);

  const step = async (name, body) => {
    try {
      await body();
    } catch (error) {
      record(name, false, "threw " + error);
    }
  };

  await step("a posted string comes back as a message event with the same text", async () => {
    const text = "echo check " + Math.random() + " \u043f\u0440\u0438\u0432\u0435\u0442";
    const echoed = messageEqualTo(text);
    post(text);
    const got = await echoed;
    record("a posted string comes back as a message event with the same text", got === text,
           got === text ? "echoed " + describe(text) : "no message event with the text within " + patience + " ms");
  });

  await step("a non-string post gives no crash", async () => {
    const before = received.length;
    const marker = "after the non-string post " + Math.random();
    const markerSeen = messageEqualTo(marker);
    webview.postMessage({kind: "not a string", number: 1});
    post(marker);
    const got = await markerSeen;
    const markerAt = received.indexOf(marker, before);
    const between = received.slice(before, markerAt < 0 ? received.length : markerAt).map(describe);
    record("a non-string post gives no crash", got === marker,
           (got === marker ? "the host still echoes afterwards" : "no echo after the non-string post") +
           "; messages for the non-string post: [" + between.join(", ") + "]");
  });

  await step("remote call 7 is resolved with null and its entry cleared", async () => {
    window._rpc = window._rpc || {};
    const values = [];
    const resolved = new Promise(resolve => {
      window._rpc[7] = {resolve: value => { values.push(value); resolve(); }};
    });
    post(JSON.stringify({id: 7, method: "check", params: []}));
    await within(resolved, undefined);
    await sleep(0);
    const pass = values.length === 1 && values[0] === null && window._rpc[7] === undefined;
    record("remote call 7 is resolved with null and its entry cleared", pass,
           "resolve called with [" + values.map(describe).join(", ") + "], entry afterwards " +
           describe(window._rpc[7]));
  });

  await step("an invalid remote call leaves everything as it was", async () => {
    window._rpc = window._rpc || {};
    let calledWith = [];
    const entry = {resolve: value => calledWith.push(value)};
    window._rpc[8] = entry;
    const keysBefore = Object.keys(window._rpc).join(",");
    const titleBefore = document.title;
    post("{\"id\":8,\"method\":");
    post(JSON.stringify({id: "8", method: "check", params: []}));
    // A valid call after them: its reply comes after any reply to the invalid ones would have.
    const resolved = new Promise(resolve => { window._rpc[9] = {resolve: () => resolve(true)}; });
    post(JSON.stringify({id: 9, method: "check", params: []}));
    const answered = await within(resolved, false);
    const keysAfter = Object.keys(window._rpc).filter(key => key !== "9").join(",");
    const pass = answered && calledWith.length === 0 && window._rpc[8] === entry && keysAfter === keysBefore &&
        document.title === titleBefore;
    record("an invalid remote call leaves everything as it was", pass,
           (answered ? "the call after them was answered" : "the call after them was not answered") +
           "; entry 8 " + (window._rpc[8] === entry ? "kept" : "replaced") +
           ", resolved " + calledWith.length + " times; keys before [" + keysBefore + "], after [" + keysAfter + "]");
  });

  // Straight to the runtime, so that a missing bridge is reported too.
  webview.postMessage("larkon-real-runtime-report " + JSON.stringify({checks}));
})();
</script>
</body>
</html>
)html";

}  // namespace larkon::real_runtime
