// The demo panel server against Debian's chromium-headless-shell, reached only through the
// switches of the server's ready line: the key pin, the caches a first visit fills, what survives
// their removal, the remote calls of "save" answered by a host that behaves like the program, the
// paste field, and the page in a plain browser.
//   cd tests/engine && npm ci      (once: puppeteer-core)
//   node --test tests/engine/panel/panel_test.mjs
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import https from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const serverScript = path.join(here, "server.mjs");
const paneHeader = readFileSync(path.join(here, "../../../window/browser_pane.h"), "utf8");
const bridgeScript = /bridgeScript\[\] =\s*"([^"]*)"/.exec(paneHeader)[1];
const machineSwitches = [
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
  "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
  "--disable-quic",
];
const scratch = mkdtempSync(path.join(tmpdir(), "larkon-panel-"));

// Starts the server on a state folder; resolves once it has printed its ready line.
async function startServer(state) {
  const child = spawn(process.execPath, [serverScript, "--state", state], { stdio: ["pipe", "pipe", "pipe"] });
  let log = "";
  child.stderr.on("data", chunk => (log += chunk));
  const exited = new Promise(resolve => child.on("exit", code => resolve(code)));
  const line = await Promise.race([
    new Promise(resolve => createInterface({ input: child.stdout }).once("line", resolve)),
    exited.then(code => assert.fail(`the server ended (${code}) before it was ready:\n${log}`)),
  ]);
  return { ready: JSON.parse(line), state, child, exited, log: () => log };
}

function launch(chromiumArguments, userDataDir = mkdtempSync(path.join(scratch, "profile-"))) {
  return puppeteer.launch({
    executablePath: "/usr/bin/chromium-headless-shell",
    headless: "shell",
    userDataDir,
    args: [...machineSwitches, ...chromiumArguments],
  });
}

async function withBrowser(chromiumArguments, userDataDir, work) {
  const browser = await launch(chromiumArguments, userDataDir);
  try {
    return await work(browser);
  } finally {
    await browser.close();
  }
}

let panel;
before(async () => {
  panel = await startServer(path.join(scratch, "state"));
});
after(async () => {
  panel.child.stdin.end();
  assert.equal(await panel.exited, 0, "the server ends with status 0 at the end of its input");
  rmSync(scratch, { recursive: true, force: true });
});

// One plain HTTPS request to the server under a host name, trusting only its own certificate.
function fetchFromServer({ host, pathname, method = "GET", hostHeader = host }) {
  return new Promise((resolve, reject) => {
    const request = https.request({
      host: "127.0.0.1", port: panel.ready.port, servername: host, path: pathname, method,
      headers: { Host: hostHeader }, ca: readFileSync(path.join(panel.state, "tls", "cert.pem")),
    }, response => {
      response.resume();
      response.on("end", () => resolve(response));
    });
    request.on("error", reject).end();
  });
}

test("the server answers each origin with its own files and nothing outside them", async () => {
  const panelHost = "panel.larkon.example";
  const secondHost = new URL(panel.ready.secondOrigin).host;
  const cases = [
    { name: "panel page", host: panelHost, pathname: "/", status: 200, type: /^text\/html/, cache: "no-cache" },
    { name: "panel script", host: panelHost, pathname: "/app.js", status: 200, type: /^text\/javascript/, cache: "public, max-age=86400" },
    { name: "service worker", host: panelHost, pathname: "/sw.js", status: 200, type: /^text\/javascript/, cache: "no-cache" },
    { name: "picture", host: panelHost, pathname: "/img/box.svg", status: 200, type: /^image\/svg\+xml/, cache: "public, max-age=86400" },
    { name: "escape from the site", host: panelHost, pathname: "/..%2fserver.mjs", status: 404 },
    { name: "escape to the root", host: panelHost, pathname: `/${"..%2f".repeat(20)}etc%2fpasswd`, status: 404 },
    { name: "broken escape", host: panelHost, pathname: "/%E0%A4%A", status: 404 },
    { name: "NUL in the path", host: panelHost, pathname: "/app.js%00.svg", status: 404 },
    { name: "missing file", host: panelHost, pathname: "/nothing.js", status: 404 },
    { name: "second origin page", host: secondHost, pathname: "/", status: 200, type: /^text\/html/ },
    { name: "second origin has one page", host: secondHost, pathname: "/app.js", status: 404 },
    { name: "unknown host", host: panelHost, hostHeader: "elsewhere.example", pathname: "/", status: 404 },
    { name: "writing method", host: panelHost, pathname: "/", method: "POST", status: 405 },
  ];
  for (const row of cases) {
    const response = await fetchFromServer(row);
    assert.equal(response.statusCode, row.status, row.name);
    if (row.type) assert.match(response.headers["content-type"], row.type, row.name);
    if (row.cache) assert.equal(response.headers["cache-control"], row.cache, row.name);
  }
});

test("the engine trusts the server's key pin, refuses another key, and the pin stays with the state", { timeout: 120_000 }, async () => {
  const { chromiumArguments, panelOrigin, secondOrigin } = panel.ready;
  assert.equal(panelOrigin, "https://panel.larkon.example");
  assert.deepEqual(chromiumArguments.map(argument => argument.split("=")[0]),
    ["--host-resolver-rules", "--ignore-certificate-errors-spki-list"]);
  await withBrowser(chromiumArguments, undefined, async browser => {
    const page = await browser.newPage();
    for (const origin of [panelOrigin, secondOrigin]) {
      const response = await page.goto(`${origin}/`);
      assert.equal(response.status(), 200, origin);
      assert.equal(response.securityDetails()?.subjectName(), "panel.larkon.example", origin);
    }
  });

  const other = await startServer(path.join(scratch, "other-state"));
  const [otherRules, otherPin] = other.ready.chromiumArguments;
  const [, panelPin] = chromiumArguments;
  assert.notEqual(otherPin, panelPin, "a new state folder has a key of its own");
  await withBrowser([otherRules, panelPin], undefined, async browser => {
    await assert.rejects(browser.newPage().then(page => page.goto(`${panelOrigin}/`)), /ERR_CERT_AUTHORITY_INVALID/);
  });
  other.child.kill("SIGTERM");
  assert.equal(await other.exited, 0, "the server ends with status 0 on SIGTERM");

  const again = await startServer(other.state);
  assert.equal(again.ready.chromiumArguments[1], otherPin, "a restart on the same state keeps its key");
  again.child.kill("SIGINT");
  assert.equal(await again.exited, 0, "the server ends with status 0 on SIGINT");
});

// The files the disk cache, the code cache and the service-worker store write for their entries
// (named <hash>_<stream>), as opposed to the empty index files they make at start.
function cacheEntries(folder) {
  try {
    return readdirSync(folder, { recursive: true }).filter(name => /_\d+$/.test(path.basename(name)));
  } catch {
    return [];
  }
}

test("a first visit fills the three caches; Local Storage and the cookie outlive their removal", { timeout: 120_000 }, async () => {
  const profile = mkdtempSync(path.join(scratch, "profile-"));
  const caches = ["Cache", "Code Cache", "Service Worker"].map(name => path.join(profile, "Default", name));
  const visit = () => withBrowser(panel.ready.chromiumArguments, profile, async browser => {
    const page = await browser.newPage();
    await page.goto(`${panel.ready.panelOrigin}/`);
    await page.evaluate(() => navigator.serviceWorker.ready);
    return page.$eval("#storage-status", status => ({ text: status.textContent, ...status.dataset }));
  });

  const first = await visit();
  assert.equal(first.localStorage, "written", first.text);
  assert.equal(first.cookie, "written", first.text);
  for (const folder of caches) assert.notDeepEqual(cacheEntries(folder), [], `${folder} holds entries`);

  for (const folder of caches) rmSync(folder, { recursive: true });
  const second = await visit();
  assert.deepEqual([second.mark, second.localStorage, second.cookie], [first.mark, "kept", "kept"], second.text);
  assert.match(second.text, /в Local Storage сохранилась с прошлого входа, в cookie сохранилась с прошлого входа/);
});

async function waitFor(condition) {
  for (let tries = 0; !condition(); tries++) {
    assert.ok(tries < 200, "waited 10 s for the page's remote calls");
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}

test("save makes one remote call per order and waits for the program's answer", { timeout: 120_000 }, async () => {
  await withBrowser(panel.ready.chromiumArguments, undefined, async browser => {
    const page = await browser.newPage();
    // The program's side: its bridge script over a chrome.webview that hands every post to the
    // test, which echoes it and later runs the program's reply script.
    const posts = [];
    await page.exposeFunction("hostReceives", text => posts.push(text));
    await page.evaluateOnNewDocument(
      "window.chrome = window.chrome || {};" +
      "window.chrome.webview = Object.assign(new EventTarget(), { postMessage: value => window.hostReceives(value) });");
    await page.evaluateOnNewDocument(bridgeScript);
    const answer = async texts => {
      for (const text of texts) {
        await page.evaluate(echo => window.chrome.webview.dispatchEvent(new MessageEvent("message", { data: echo })), text);
      }
      for (const { id } of texts.map(text => JSON.parse(text))) {
        await page.evaluate(`window._rpc[${id}].resolve(null); window._rpc[${id}] = undefined`);
      }
    };
    const saveStatus = () => page.$eval("#save-status", status => status.textContent);
    await page.goto(`${panel.ready.panelOrigin}/`);
    assert.equal(await page.$eval("#bridge-note", note => note.hidden), true);

    await page.click("#save");
    await waitFor(() => posts.length === 3);
    const calls = posts.map(text => JSON.parse(text));
    assert.deepEqual(calls.map(call => [call.method, call.params]),
      [["saveOrder", [1041, "new"]], ["saveOrder", [1042, "packing"]], ["saveOrder", [1043, "shipped"]]]);
    assert.equal(new Set(calls.map(call => call.id)).size, 3, "each call has its own id");
    await answer(posts.slice(0, 2));
    assert.match(await saveStatus(), /^Сохранение…/, "two of three calls echoed and answered: not saved yet");
    await answer(posts.slice(2));
    await page.waitForFunction(() => document.querySelector("#save-status").textContent.startsWith("Сохранено: 3 заказа"));

    await page.select("#orders tbody tr:nth-child(2) select", "delivered");
    await page.click("#orders tbody tr:nth-child(2) .save-order");
    await waitFor(() => posts.length === 4);
    assert.deepEqual(JSON.parse(posts[3]).params, [1042, "delivered"]);
    await answer(posts.slice(3));
    await page.waitForFunction(() => document.querySelector("#save-status").textContent.startsWith("Сохранено: заказ № 1042"));
  });
});

test("in a plain browser: the note, a refused save, the brand bar, and the paste field of each origin", { timeout: 120_000 }, async () => {
  const { chromiumArguments, panelOrigin, secondOrigin } = panel.ready;
  await withBrowser(chromiumArguments, undefined, async browser => {
    await browser.defaultBrowserContext().overridePermissions(panelOrigin, ["clipboard-read", "clipboard-sanitized-write"]);
    const page = await browser.newPage();
    await page.goto(`${panelOrigin}/`);
    assert.equal(await page.$eval("#bridge-note", note => note.hidden), false);
    await page.click("#save");
    await page.waitForFunction(() => document.querySelector("#save-status").textContent.startsWith("Не сохранено: страница открыта не в программе"));

    const bar = await page.$eval("#brand-bar", bar => {
      const box = bar.getBoundingClientRect();
      return { top: box.top, left: box.left, width: box.width, height: box.height, viewport: window.innerWidth,
        colour: getComputedStyle(bar).backgroundColor, content: bar.childNodes.length };
    });
    assert.deepEqual({ ...bar, height: bar.height >= 48 },
      { top: 0, left: 0, width: bar.viewport, height: true, viewport: bar.viewport, colour: "rgb(31, 111, 235)", content: 0 });

    const paste = async () => {
      await page.click("#paste");
      await page.waitForFunction(() => document.querySelector("#paste-result").dataset.outcome !== "waiting");
      return page.$eval("#paste-result", result => ({ outcome: result.dataset.outcome, text: result.textContent }));
    };
    await page.evaluate(() => navigator.clipboard.writeText("RA123456789RU"));
    assert.deepEqual(await paste(), { outcome: "pasted", text: "Вставлено из буфера обмена: RA123456789RU" });
    assert.equal(await page.$eval("#paste-field", field => field.value), "RA123456789RU");

    await page.goto(`${secondOrigin}/`);
    const refused = await paste();
    assert.equal(refused.outcome, "refused");
    assert.match(refused.text, /^Буфер обмена не прочитан: NotAllowedError/);
  });
});
