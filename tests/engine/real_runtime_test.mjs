// tests/real_runtime's check (the program's own window, pane, bridge and remote-call handling)
// against the stand-in runtime and its engine: it must find the runtime and pass every check, with
// the stand-in installed as an Evergreen runtime and as WebView2Loader.dll beside the check.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {panelFixture, Session} from './harness/session.mjs';

const fixture = panelFixture({session: false});
const {tier} = fixture;


// Runs the check and asserts its verdict lines: every one PASS, nine of them.
async function checkPasses(program, loader) {
  const session = await Session.start(tier, fixture.panel, {program});
  const status = await session.run.exited;
  await session.close();
  const lines = session.run.stderr.split('\n');
  const verdicts = lines.filter(line => /^(PASS|FAIL|SKIP) /.test(line));
  assert.equal(status, 0, session.run.stderr);
  assert.ok(lines.some(line => line.startsWith(`INFO runtime found through ${loader}`)), session.run.stderr);
  assert.deepEqual(verdicts.filter(line => !line.startsWith('PASS ')), [], session.run.stderr);
  assert.equal(verdicts.length, 9, session.run.stderr);
}

test('the real-runtime check passes every check against the stand-in as an Evergreen runtime',
     {timeout: 180000}, async () => {
  assert.ok(tier.check, 'LARKON_ENGINE_CHECK names real_runtime_check.exe');
  await checkPasses(tier.check, 'the built-in loader, runtime C:\\EngineStandIn\\');
});

test('the real-runtime check passes every check with the stand-in as its WebView2Loader.dll',
     {timeout: 180000}, async () => {
  const folder = path.join(tier.state, 'check-with-loader');
  fs.rmSync(folder, {recursive: true, force: true});
  fs.mkdirSync(folder, {recursive: true});
  const check = path.join(folder, path.basename(tier.check));
  fs.copyFileSync(tier.check, check);
  fs.copyFileSync(tier.standIn, path.join(folder, 'WebView2Loader.dll'));
  await checkPasses(check, 'WebView2Loader.dll beside the check');
});
