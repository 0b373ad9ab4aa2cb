// The browser switches the engine takes from the stand-in's connection: only those on the list.
// The connection's word starts a Chromium as the developer (root on CI); a switch such as
// --renderer-cmd-prefix or --utility-cmd-prefix would run a program of its choosing with those
// rights, --disable-web-security would let a page read what it must not. What the program passes
// through WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS (and the tests through it) is on the list; the
// host's own switches (the engine's and the demo panel's) do not come this way and are not
// checked. A word that is not exactly an entry (another spelling, a value on a plain switch, a
// URL or another argument that is not a switch) is refused, and with it the whole start.
//
//   additionalSwitches('--disable-quic')                        // ['--disable-quic']
//   additionalSwitches('--renderer-cmd-prefix=/tmp/x')          // throws: not passed on
import {splitCommandLine} from './command_line.mjs';

const passedOn = new Set([
  '--disable-quic',  // the program's own, the settled choice of no QUIC
]);

// The words of a WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS text (Windows command-line rules), every
// one on the list; else an error that names the first one that is not.
export function additionalSwitches(text) {
  const words = splitCommandLine(text ?? '');
  const refused = words.find(word => !passedOn.has(word));
  if (refused !== undefined) {
    throw new Error(`the engine host does not pass ${JSON.stringify(refused)} on to the engine ` +
                    `(it passes on only ${[...passedOn].join(', ')})`);
  }
  return words;
}
