// splitCommandLine against the Windows rules for WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {splitCommandLine} from './command_line.mjs';

const cases = [
  ['one switch', '--disable-quic', ['--disable-quic']],
  ['blanks and tabs between', ' --a \t --b  ', ['--a', '--b']],
  ['empty', '', []],
  ['a quoted part keeps its blanks', '--host-resolver-rules="MAP a:443 127.0.0.1:1, MAP b:443 127.0.0.1:1"',
   ['--host-resolver-rules=MAP a:443 127.0.0.1:1, MAP b:443 127.0.0.1:1']],
  ['backslashes not before a quote are literal', 'C:\\a\\b\\ x', ['C:\\a\\b\\', 'x']],
  ['2n backslashes before a quote: n, and the quote opens', '"a\\\\" b', ['a\\', 'b']],
  ['2n+1 backslashes before a quote: n and a literal quote', 'a\\"b', ['a"b']],
  ['a doubled quote inside quotes is one quote', '"a""b" c', ['a"b', 'c']],
  ['an empty quoted argument counts', '"" x', ['', 'x']],
];

for (const [name, text, expected] of cases) {
  test(name, () => assert.deepEqual(splitCommandLine(text), expected));
}
