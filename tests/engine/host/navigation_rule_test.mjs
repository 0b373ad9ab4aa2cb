// The addresses the engine opens when the stand-in asks it to navigate, and those it refuses.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {navigationAllowed} from './navigation_rule.mjs';

const cases = [
  ['the panel', 'https://panel.larkon.example/', true],
  ['https in capitals', 'HTTPS://panel.larkon.example/', true],
  ['a data document', 'data:text/html,<p>error</p>', true],
  ['the empty page', 'about:blank', true],
  ['the empty page with a fragment', 'about:blank#top', true],
  ['a file', 'file:///root/.bash_history', false],
  ['a file in capitals after a blank', ' FILE:///etc/shadow', false],
  ['a file on a host', 'file://localhost/etc/shadow', false],
  ['plain http', 'http://127.0.0.1:9222/json', false],
  ['the browser\'s own page', 'chrome://version/', false],
  ['another about: page', 'about:version', false],
  ['a script', 'javascript:alert(1)', false],
  ['a source view', 'view-source:https://panel.larkon.example/', false],
  ['a file system entry', 'filesystem:https://panel.larkon.example/temporary/a', false],
  ['not an address', 'panel.larkon.example', false],
  ['empty', '', false],
];

for (const [name, address, allowed] of cases) {
  test(`${allowed ? 'opened' : 'refused'}: ${name}`, () => assert.equal(navigationAllowed(address), allowed));
}
