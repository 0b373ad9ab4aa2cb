// The switches the engine host passes on from WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, and those it
// refuses (the whole start with them).
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {additionalSwitches} from './switches.mjs';

const passed = [
  ['nothing', '', []],
  ['the program\'s own', '--disable-quic', ['--disable-quic']],
  ['given twice (the variable and the options)', '--disable-quic  --disable-quic', ['--disable-quic', '--disable-quic']],
  ['quoted', '"--disable-quic"', ['--disable-quic']],
];

const refused = [
  ['a command prefix for the renderers', '--renderer-cmd-prefix=/tmp/x', '--renderer-cmd-prefix=/tmp/x'],
  ['one after an allowed one, quoted with a blank', '--disable-quic "--utility-cmd-prefix=/tmp/a b"',
   '--utility-cmd-prefix=/tmp/a b'],
  ['a single dash, which Chromium reads as a switch too', '-renderer-cmd-prefix=/tmp/x', '-renderer-cmd-prefix=/tmp/x'],
  ['another profile', '--user-data-dir=/root', '--user-data-dir=/root'],
  ['the page\'s security off', '--disable-web-security', '--disable-web-security'],
  ['a value on a plain switch', '--disable-quic=0', '--disable-quic=0'],
  ['another spelling', '--Disable-Quic', '--Disable-Quic'],
  ['an address to open', 'file:///root/.ssh/id_rsa', 'file:///root/.ssh/id_rsa'],
  ['the end of the switches', '-- --disable-quic', '--'],
];

for (const [name, text, expected] of passed) {
  test(`passed on: ${name}`, () => assert.deepEqual(additionalSwitches(text), expected));
}

for (const [name, text, word] of refused) {
  test(`refused: ${name}`, () => assert.throws(() => additionalSwitches(text),
                                               error => error.message.includes(JSON.stringify(word))));
}
