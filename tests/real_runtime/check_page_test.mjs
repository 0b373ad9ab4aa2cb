// The real-runtime check's page (check_page.h) run in Node with the program's bridge script
// (window/browser_pane.h) and a stand-in host that answers as the program does: the echo of every
// page message, and a reply script for every remote call after the message event. Each faulty
// host must fail the check that concerns it, and a correct one none.
//   node --test tests/real_runtime/check_page_test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";

const root = new URL("../../", import.meta.url);
const header = readFileSync(new URL("tests/real_runtime/check_page.h", root), "utf8");
const page = header.slice(header.indexOf('R"html(') + 7, header.indexOf(')html"'));
const scripts = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map(match => match[1]);
const paneHeader = readFileSync(new URL("window/browser_pane.h", root), "utf8");
const bridgeScript = /bridgeScript\[\] =\s*"([^"]*)"/.exec(paneHeader)[1];
const reportPrefix = /pageReportPrefix = "([^"]*)"/.exec(readFileSync(new URL("tests/real_runtime/check_report.h", root), "utf8"))[1];

const names = [
  "bridge object exists when the page's first script runs",
  "a posted string comes back as a message event with the same text",
  "a non-string post gives no crash",
  "remote call 7 is resolved with null and its entry cleared",
  "an invalid remote call leaves everything as it was",
];

// Runs the page against a host with the given faults; resolves with the report's checks by name.
function runPage(faults = {}) {
  return new Promise((resolve, reject) => {
    const listeners = [];
    const sandbox = { setTimeout, clearTimeout, console, Math, JSON, document: { title: "t" } };
    sandbox.window = sandbox;
    const context = vm.createContext(sandbox);
    const deliver = data => setTimeout(() => listeners.slice().forEach(listener => listener({ data })), 0);
    sandbox.chrome = {
      webview: {
        addEventListener: (type, listener) => type === "message" && listeners.push(listener),
        removeEventListener: (type, listener) => {
          const at = listeners.indexOf(listener);
          if (at >= 0) listeners.splice(at, 1);
        },
        postMessage: data => {
          if (typeof data === "string" && data.startsWith(reportPrefix)) {
            const report = JSON.parse(data.slice(reportPrefix.length));
            resolve(Object.fromEntries(report.checks.map(check => [check.check, check])));
            return;
          }
          const text = typeof data === "string" ? data : null;
          // The echo, inside the message event; a non-string one is echoed as nothing.
          if (text !== null && !faults.noEcho) deliver(faults.alterEcho ? text.toUpperCase() : text);
          let call = null;
          try {
            call = JSON.parse(text);
          } catch {
            call = null;
          }
          const id = call && typeof call === "object" ? call.id : undefined;
          const answered = Number.isInteger(id) || (faults.answerStringIds && typeof id === "string");
          if (!answered) return;
          const clear = faults.keepEntry ? "" : `; window._rpc[${id}] = undefined`;
          setTimeout(() => vm.runInContext(`window._rpc[${id}].resolve(${faults.result ?? "null"})${clear}`, context), 0);
        },
      },
    };
    try {
      if (!faults.lateBridge && !faults.noBridge) vm.runInContext(bridgeScript, context);
      vm.runInContext(scripts[0], context);
      if (faults.lateBridge) vm.runInContext(bridgeScript, context);
      vm.runInContext(scripts[1], context);
    } catch (error) {
      reject(error);
    }
  });
}

test("the page has its two scripts and the bridge script is found", () => {
  assert.equal(scripts.length, 2);
  assert.match(bridgeScript, /window\.external=/);
});

const cases = [
  { name: "a host that does everything right", faults: {}, failing: [] },
  { name: "no bridge script", faults: { noBridge: true }, failing: names },
  { name: "the bridge added after the first script", faults: { lateBridge: true }, failing: [names[0]] },
  { name: "no echo", faults: { noEcho: true }, failing: [names[1], names[2]] },
  { name: "an altered echo", faults: { alterEcho: true }, failing: [names[1], names[2]] },
  { name: "a reply with another result", faults: { result: "0" }, failing: [names[3]] },
  { name: "a reply that keeps the entry", faults: { keepEntry: true }, failing: [names[3]] },
  { name: "replies to calls whose id is text", faults: { answerStringIds: true }, failing: [names[4]] },
];

// Side by side: a host that never answers costs the page's patience (5 s) per check.
test("each host fault fails the checks it concerns", { concurrency: true }, async t => {
  await Promise.all(cases.map(({ name, faults, failing }) => t.test(name, async () => {
    const checks = await runPage(faults);
    assert.deepEqual(Object.keys(checks), names);
    const failed = names.filter(check => !checks[check].pass);
    assert.deepEqual(failed, failing, JSON.stringify(checks, null, 1));
  })));
});
