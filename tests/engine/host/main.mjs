// The engine host as a program, for scripts/run and scripts/bench: prints {"port": N} on one line
// of standard output once it listens, and runs until its standard input ends (or SIGINT/SIGTERM),
// then ends every engine it started.
//   node tests/engine/host/main.mjs [--chromium-arguments '<JSON array>']
import {startEngineHost} from './engine_host.mjs';

const at = process.argv.indexOf('--chromium-arguments');
const chromiumArguments = at >= 0 ? JSON.parse(process.argv[at + 1]) : [];
const host = await startEngineHost({chromiumArguments});
process.stdout.write(`${JSON.stringify({port: host.port})}\n`);

let closing = null;
const stop = () => {
  closing ??= host.close().then(() => process.exit(0));
};
process.stdin.on('end', stop);
process.stdin.on('error', stop);
process.stdin.resume();
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
