// The demo shop panel for the engine stand-in: HTTPS on 127.0.0.1 under the start address's host
// name and one second origin, with a throwaway certificate that the engine trusts by its key pin.
// Node's standard library only; the certificate is made with openssl on first use of the state
// folder and reused afterwards.
//   node tests/engine/panel/server.mjs --state build/panel-state [--port 8443]
// prints one line of JSON when it listens, e.g.
//   {"port":40123,"panelOrigin":"https://panel.larkon.example",
//    "secondOrigin":"https://partner.larkon.example","chromiumArguments":[...]}
// and runs until standard input ends or SIGTERM/SIGINT arrives. It logs to standard error.
import { execFileSync } from "node:child_process";
import { createHash, X509Certificate } from "node:crypto";
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync } from "node:fs";
import { readFile } from "node:fs/promises";
import https from "node:https";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const panelHost = "panel.larkon.example";
const secondHost = "partner.larkon.example";

const here = path.dirname(fileURLToPath(import.meta.url));
const siteRoot = path.join(here, "site");
const partnerPage = path.join(here, "partner", "index.html");

const contentTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json; charset=utf-8",
};

// Pages and the service worker are checked with the server at every load; scripts, styles and
// images may be kept for a day, so that the engine's HTTP cache and code cache fill.
function cacheControl(file) {
  return file.endsWith(".html") || path.basename(file) === "sw.js" ? "no-cache" : "public, max-age=86400";
}

// The file that answers a path on a host, or nothing. The panel origin serves the site folder
// (a folder's page is its index.html) and nothing outside it; the second origin serves its one
// page.
function fileFor(host, pathname) {
  if (host === secondHost) return pathname === "/" ? partnerPage : undefined;
  if (host !== panelHost) return undefined;
  let decoded;
  try {
    decoded = decodeURIComponent(pathname);
  } catch {
    return undefined;
  }
  const file = path.join(siteRoot, decoded.endsWith("/") ? `${decoded}index.html` : decoded);
  return file.startsWith(siteRoot + path.sep) ? file : undefined;
}

async function answer(request, response) {
  const host = (request.headers.host ?? "").replace(/:\d+$/, "").toLowerCase();
  const pathname = new URL(request.url, "https://unused.invalid").pathname;
  const send = (status, headers, body) => {
    response.writeHead(status, { "X-Content-Type-Options": "nosniff", ...headers });
    response.end(request.method === "HEAD" ? undefined : body);
    process.stderr.write(`panel: ${request.method} ${host}${request.url} ${status}\n`);
  };
  if (request.method !== "GET" && request.method !== "HEAD") {
    send(405, { Allow: "GET, HEAD" }, "");
    return;
  }
  const file = fileFor(host, pathname);
  const body = file && (await readFile(file).catch(() => undefined));
  if (!body) {
    send(404, { "Content-Type": "text/plain; charset=utf-8", "Cache-Control": "no-store" }, "Не найдено\n");
    return;
  }
  send(200, {
    "Content-Type": contentTypes[path.extname(file)] ?? "application/octet-stream",
    "Cache-Control": cacheControl(file),
  }, body);
}

// The key and certificate of the state folder, made on first use. They are made in a folder of
// their own and moved into place in one step, so that servers started together on a new state
// folder all end up with the same pair.
function tlsMaterial(stateFolder) {
  const folder = path.join(stateFolder, "tls");
  const read = () => ({
    key: readFileSync(path.join(folder, "key.pem")),
    cert: readFileSync(path.join(folder, "cert.pem")),
  });
  try {
    return read();
  } catch {
    mkdirSync(stateFolder, { recursive: true });
  }
  const draft = mkdtempSync(path.join(stateFolder, "tls-draft-"));
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", path.join(draft, "key.pem"), "-out", path.join(draft, "cert.pem"), "-days", "3650",
    "-subj", `/O=Larkon test/CN=${panelHost}`,
    "-addext", `subjectAltName=DNS:${panelHost},DNS:${secondHost}`,
    "-addext", "basicConstraints=critical,CA:FALSE",
    "-addext", "keyUsage=critical,digitalSignature",
    "-addext", "extendedKeyUsage=serverAuth",
  ], { stdio: ["ignore", "ignore", "pipe"] });
  try {
    renameSync(draft, folder);
  } catch {
    rmSync(draft, { recursive: true, force: true }); // another server was first: use its pair
  }
  return read();
}

// What Chromium's --ignore-certificate-errors-spki-list takes: the base64 SHA-256 of the
// certificate's SubjectPublicKeyInfo.
function spkiPin(certificatePem) {
  const spki = new X509Certificate(certificatePem).publicKey.export({ type: "spki", format: "der" });
  return createHash("sha256").update(spki).digest("base64");
}

const { values } = parseArgs({ options: { state: { type: "string" }, port: { type: "string" } } });
if (!values.state) {
  process.stderr.write("usage: node server.mjs --state <folder> [--port N]\n");
  process.exit(2);
}
const { key, cert } = tlsMaterial(values.state);
const server = https.createServer({ key, cert }, (request, response) => {
  answer(request, response).catch(error => {
    process.stderr.write(`panel: ${request.url}: ${error.stack}\n`);
    response.destroy();
  });
});
server.on("error", error => {
  process.stderr.write(`panel: ${error.message}\n`);
  process.exit(1);
});
server.listen(Number(values.port ?? 0), "127.0.0.1", () => {
  const { port } = server.address();
  const mapping = [panelHost, secondHost].map(host => `MAP ${host}:443 127.0.0.1:${port}`).join(", ");
  process.stdout.write(`${JSON.stringify({
    port,
    panelOrigin: `https://${panelHost}`,
    secondOrigin: `https://${secondHost}`,
    chromiumArguments: [`--host-resolver-rules=${mapping}`, `--ignore-certificate-errors-spki-list=${spkiPin(cert)}`],
  })}\n`);
});
let stopping = false;
const stop = () => {
  if (stopping) return;
  stopping = true;
  server.close(() => process.exit(0));
  server.closeAllConnections();
};
process.stdin.on("end", stop).resume();
process.on("SIGTERM", stop).on("SIGINT", stop);
