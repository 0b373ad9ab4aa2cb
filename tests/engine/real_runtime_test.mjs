// tests/real_runtime's check (the program's own window, pane, bridge and remote-call handling)
// against the stand-in runtime and its engine: it must find the runtime and pass every check.
import assert from 'node:assert/strict';
import path from 'node:path';
import {after, before, test} from 'node:test';

import {Session, startPanel, tierFromEnvironment} from './harness/session.mjs';

const tier = tierFromEnvironment();
let panel;

before(async () => {
  tier.wine.installStandIn(tier.standIn);
  panel = await startPanel(path.join(tier.state, 'panel'));
});

after(async () => {
  await panel?.stop();
  tier.wine.stop();
});

test('the real-runtime check passes every check against the stand-in', {timeout: 180000}, async () => {
  assert.ok(tier.check, 'LARKON_ENGINE_CHECK names real_runtime_check.exe');
  const session = await Session.start(tier, panel, {program: tier.check});
  const status = await session.run.exited;
  await session.close();
  const lines = session.run.stderr.split('\n');
  const verdicts = lines.filter(line => /^(PASS|FAIL|SKIP) /.test(line));
  assert.equal(status, 0, session.run.stderr);
  assert.ok(lines.some(line => line.startsWith('INFO runtime found through the built-in loader, runtime ')),
            session.run.stderr);
  assert.deepEqual(verdicts.filter(line => !line.startsWith('PASS ')), [], session.run.stderr);
  assert.equal(verdicts.length, 9, session.run.stderr);
});
