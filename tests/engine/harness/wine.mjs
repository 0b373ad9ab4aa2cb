// Windows programs under Wine for the engine tier and the demo: a prefix of its own with a Xvfb +
// Wine virtual desktop (cmake/wine-run desktop) or on the caller's display (cmake/wine-run
// display), the stand-in installed there as the per-user
// Evergreen runtime, programs started with the engine host's address and token, the program's
// window found, photographed and closed from inside Wine, and a person's mouse and keyboard through
// xdotool (with the X server's cookie).
//
//   const wine = new WinePrefix({wineRun, state});
//   wine.installStandIn(standInDll);
//   const run = wine.start(programExe, host.environment);   // the engine host's address and token
//   await run.exited;   // exit status
//   wine.stop();        // the prefix's Wine processes and its X server end
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const stableChannelClientState =
  'HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
export const standInVersion = '156.0.0.0';

export class WinePrefix {
  // wineRun: cmake/wine-run; state: its state folder; mode: 'desktop' or 'display'; keeper:
  // desktop_keeper.exe, which holds the virtual desktop open between programs.
  constructor({wineRun, state, mode = 'desktop', keeper}) {
    fs.mkdirSync(state, {recursive: true});
    Object.assign(this, {wineRun, state: fs.realpathSync(state), mode, keeper});
    this.prefix = path.join(this.state, `${mode}-prefix`);
  }

  environment(extra = {}) {
    const environment = {...process.env, ...extra};
    // What would change how the program finds or starts its runtime comes only from the caller.
    for (const name of Object.keys(environment)) {
      if (name.startsWith('WEBVIEW2_') && !(name in extra)) delete environment[name];
    }
    if (this.keeper) environment.LARKON_DESKTOP_KEEPER = this.keeper;
    return environment;
  }

  // A short Windows command in the prefix, its standard output.
  run(program, args = []) {
    return execFileSync(this.wineRun, [this.mode, this.state, program, ...args],
                        {env: this.environment(), encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
  }

  // The prefix made, if it is not yet: wine-run makes a prefix anew in an emptied folder at its
  // first program, so a file put into drive_c before then would be gone.
  prepare() {
    if (!fs.existsSync(path.join(this.prefix, '.ready'))) this.run('cmd', ['/c', 'exit']);
  }

  // The stand-in as the Stable channel's per-user runtime: the folder the registry names, with
  // the DLL where the loader looks (EBWebView\x64\EmbeddedBrowserWebView.dll).
  installStandIn(standInDll) { this.registerRuntime(standInDll, standInVersion); }

  // The stand-in as the runtime of that version, as an update installs one: the version's folder
  // first, then the registration that names it.
  registerRuntime(standInDll, version) {
    this.prepare();
    const versionFolder = `C:\\EngineStandIn\\${version}`;
    const folder = path.join(this.prefix, 'drive_c', 'EngineStandIn', version, 'EBWebView', 'x64');
    fs.mkdirSync(folder, {recursive: true});
    fs.copyFileSync(standInDll, path.join(folder, 'EmbeddedBrowserWebView.dll'));
    this.run('reg', ['add', stableChannelClientState, '/v', 'EBWebView', '/d', versionFolder, '/f', '/reg:32']);
  }

  // The program's profile folder (%APPDATA%\LarkonHelper) as a Linux path.
  profileFolder() {
    return path.join(this.prefix, 'drive_c', 'users', os.userInfo().username, 'AppData', 'Roaming', 'LarkonHelper');
  }

  // A Windows program with the given environment on top of this one's. Its standard output and
  // error are collected (the error also handed to onError as it comes); with input, write(text)
  // goes to its standard input; it is killed with its process group by kill().
  start(program, extraEnvironment = {}, {args = [], onError = () => {}, input = false} = {}) {
    const child = spawn(this.wineRun, [this.mode, this.state, program, ...args], {
      env: this.environment(extraEnvironment), stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe'], detached: true,
    });
    const run = {
      pid: child.pid,  // the program's process (wine-run execs Wine, which runs it there)
      stdout: '',
      stderr: '',
      write: text => child.stdin.write(text),
      exited: new Promise(resolve => child.on('exit', (code, signal) => resolve(signal ?? code))),
      kill() {
        try { process.kill(-child.pid, 'SIGKILL'); } catch { /* ended already */ }
      },
    };
    child.stdin?.on('error', () => {});  // a program that has ended reads no more
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', text => { run.stdout += text; });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', text => {
      run.stderr += text;
      onError(text);
    });
    return run;
  }

  // The program's window through the tier's window tool: "origin", "capture <file>" or "close".
  windowTool(tool, ...args) { return this.run(tool, args); }

  // The client area of the program's window on the screen (Wine's virtual desktop fills the X
  // screen from its top left corner, so these are X coordinates too).
  clientArea(tool) {
    const [x, y, width, height] = this.windowTool(tool, 'origin').trim().split(/\s+/).map(Number);
    return {x, y, width, height};
  }

  windowsPath(unixPath) { return `Z:${unixPath.replaceAll('/', '\\')}`; }

  // The prefix's X server (cmake/wine-run desktop) as its clients name it: the display and the
  // file with its cookie, which only this user can read.
  xServer() {
    return {DISPLAY: fs.readFileSync(path.join(this.state, 'xvfb.display'), 'utf8').trim(),
            XAUTHORITY: path.join(this.state, 'xauth', 'cookie')};
  }

  // xdotool on the prefix's X server: input as a person gives it.
  xdotool(...args) {
    return execFileSync('xdotool', args, {env: {...process.env, ...this.xServer()}, encoding: 'utf8'});
  }

  // Ends what this prefix runs: its Wine processes, the desktop keeper and the X server.
  stop() {
    try {
      execFileSync('wineserver', ['-k'], {env: {...process.env, WINEPREFIX: this.prefix}, stdio: 'ignore'});
    } catch { /* no server running */ }
    for (const name of [`${this.mode}-keeper.pid`, 'xvfb.pid']) {
      const file = path.join(this.state, name);
      if (!fs.existsSync(file)) continue;
      try { process.kill(Number(fs.readFileSync(file, 'utf8')), 'SIGTERM'); } catch { /* gone */ }
      fs.rmSync(file, {force: true});
    }
  }
}
