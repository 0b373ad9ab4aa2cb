// What another user of the machine can reach of the equipment, which runs as the developer (root on
// CI): the engine host serves only a connection that starts with its token, so a guessed one or
// none starts no engine (also from the user nobody, who can reach the port); and the tier's X
// server takes only clients with its cookie, which nobody cannot read. Beside them, the legitimate
// paths: the token's holder starts an engine, whose navigations go only to https, data and
// about:blank, and the harness's xdotool reaches the display.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {tierFromEnvironment} from './harness/session.mjs';
import {startEngineHost} from './host/engine_host.mjs';

const asRoot = process.getuid() === 0;
const needsRoot = asRoot ? false : 'switching to the user nobody needs root';
const asNobody = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups'];

// A program's command run as the given user (a prefix such as asNobody, or none): its exit status
// (or the signal that ended it) and output, once the output has all been read (at the exit, it may
// still be on its way).
function run(command, {as = [], env = process.env, input = ''} = {}) {
  const [program, ...args] = [...as, ...command];
  const child = spawn(program, args, {env, cwd: '/', stdio: ['pipe', 'pipe', 'pipe']});
  const output = {stdout: '', stderr: ''};
  child.stdout.on('data', text => { output.stdout += text; });
  child.stderr.on('data', text => { output.stderr += text; });
  child.stdin.on('error', () => {});  // a program that ends at once reads none of it
  child.stdin.end(input);
  return new Promise(resolve => child.on('close', (status, signal) => resolve({status, signal, ...output})));
}

// A client of the host as the stand-in speaks to it, in a Node process of its own (so that it can
// run as another user): sends the lines, then gives everything the host answered once it closed
// the connection, or after `wait` milliseconds.
const clientScript = `
const [port, wait] = process.argv.slice(1).map(Number);
const socket = require('node:net').connect(port, '127.0.0.1');
let answer = '';
socket.setEncoding('utf8');
socket.on('data', text => { answer += text; });
socket.on('error', () => {});
socket.on('connect', () => process.stdin.pipe(socket, {end: false}));
const done = how => { process.stdout.write(JSON.stringify({how, answer})); process.exit(0); };
socket.on('close', () => done('closed'));
setTimeout(() => done('open'), wait);
`;
const lines = (...values) => values.map(value => `${typeof value === 'string' ? value : JSON.stringify(value)}\n`).join('');

async function talk(host, input, {as = [], wait = 3000} = {}) {
  const {status, stdout, stderr} = await run([process.execPath, '-e', clientScript, String(host.port), String(wait)],
                                             {as, input});
  assert.equal(status, 0, stderr);
  return JSON.parse(stdout);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'larkon-other-users-'));
const hostLog = [];
const started = [];
let host;
let token;

before(async () => {
  host = await startEngineHost({log: line => hostLog.push(line), hooks: {launching: what => started.push(what)}});
  token = host.environment.LARKON_ENGINE_TOKEN;
});

after(async () => {
  await host.close();
  fs.rmSync(scratch, {recursive: true, force: true});
});

// What the demonstration sent: an engine whose renderers start through a script of the caller's.
const hostileStart = {op: 'start', id: 1, userDataFolder: path.join(scratch, 'hostile'),
                      additionalArguments: '--renderer-cmd-prefix=/tmp/run-as-root.sh'};

const refusedFirstLines = [
  ['no token: the start request first', () => ''],
  ['a guessed token', () => 'ab'.repeat(32)],
  ['the token less its last character', () => token.slice(0, -1)],
  ['the token and a blank', () => `${token} `],
];

for (const [name, firstLine, as] of [...refusedFirstLines.map(([name, line]) => [name, line, []]),
                                     ['a guessed token, from the user nobody', refusedFirstLines[1][1], asNobody]]) {
  test(`the host closes a connection with ${name}, answers nothing and starts no engine`,
       {skip: as.length > 0 && needsRoot}, async () => {
    const before = {log: hostLog.length, started: started.length};
    const line = firstLine();
    const result = await talk(host, line ? lines(line, hostileStart) : lines(hostileStart), {as});
    assert.deepEqual(result, {how: 'closed', answer: ''});
    assert.equal(started.length, before.started, 'no engine was launched');
    assert.match(hostLog.slice(before.log).join('\n'), /refused a connection/);
  });
}

test('with the token, the host starts no engine with a switch it does not pass on', async () => {
  const {answer} = await talk(host, lines(token, hostileStart), {wait: 2000});
  const reply = JSON.parse(answer);
  assert.equal(reply.ok, false);
  assert.match(reply.error, /--renderer-cmd-prefix/);
});

test('with the token, an engine starts and opens https, data and about:blank, not a file', {timeout: 60000}, async () => {
  // The host's own client, in this process: the engine's replies and events as they come.
  const socket = net.connect(host.port, '127.0.0.1');
  const received = [];
  let waiting = null;
  let buffer = '';
  socket.setEncoding('utf8');
  socket.on('data', text => {
    const parts = (buffer + text).split('\n');
    buffer = parts.pop();
    received.push(...parts.map(part => JSON.parse(part)));
    waiting?.();
  });
  const next = async matches => {
    for (;;) {
      const found = received.findIndex(matches);
      if (found >= 0) return received.splice(found, 1)[0];
      await new Promise(resolve => { waiting = resolve; });
    }
  };
  const call = (id, message) => { socket.write(lines({id, ...message})); return next(reply => reply.id === id); };
  const navigated = async (id, url) => {
    await call(id, {op: 'navigate', url});
    return next(event => event.event === 'navigationCompleted');
  };
  const pageText = async id => JSON.parse((await call(id, {op: 'executeScript',
                                                            source: 'location.href + " " + document.body?.innerText'})).json);
  try {
    socket.write(lines(token));
    const start = await call(1, {op: 'start', userDataFolder: path.join(scratch, 'profile'),
                                 additionalArguments: '--disable-quic --disable-quic'});
    assert.equal(start.ok, true, start.error);
    assert.equal((await call(2, {op: 'createView'})).ok, true);

    const secret = path.join(scratch, 'secret.txt');
    fs.writeFileSync(secret, 'the developer\'s secret');
    for (const [id, url] of [[3, `file://${secret}`], [4, ` FILE://${secret}`]]) {
      const completed = await navigated(id, url);
      assert.equal(completed.isSuccess, false, url);
      assert.equal(await pageText(id * 10), 'about:blank ', `the page stays empty after ${url}`);
    }
    const data = await navigated(5, 'data:text/html,<p>from data</p>');
    assert.equal(data.isSuccess, true);
    assert.equal(await pageText(50), 'data:text/html,<p>from data</p> from data');
    assert.equal((await navigated(6, 'about:blank')).isSuccess, true);
  } finally {
    socket.destroy();
  }
});

// The tier's X server, made as the tier makes it (cmake/wine-run desktop).
test('the tier\'s X server takes the harness\'s xdotool and refuses a client without its cookie', async t => {
  const {wine} = tierFromEnvironment();
  t.after(() => wine.stop());
  wine.run('cmd', ['/c', 'exit']);
  assert.equal(wine.xdotool('getdisplaygeometry').trim(), '1920 1080');
  const xServer = wine.xServer();
  const {XAUTHORITY: _, ...withoutCookie} = {...process.env, DISPLAY: xServer.DISPLAY};
  const refused = [
    ['this user, without the cookie', [], withoutCookie],
    ['nobody, pointed at the cookie file', asNobody, {PATH: process.env.PATH, ...xServer}],
  ];
  for (const [who, as, env] of refused) {
    await t.test(who, {skip: as.length > 0 && needsRoot}, async () => {
      const result = await run(['xdotool', 'type', 'typed by another user'], {as, env});
      assert.notEqual(result.status, 0, result.stdout);
      assert.match(result.stderr, /Authorization required/, `status ${result.status}, signal ${result.signal}`);
    });
  }
});
