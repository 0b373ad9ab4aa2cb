// How an engine's processes fail, told as the WebView2 runtime tells it (ProcessFailed), from what
// the engine itself shows: a page's renderer that ended (the DevTools protocol's
// Target.targetCrashed, with Chromium's termination status and code), a renderer that stops
// answering (an evaluation left unanswered for a few seconds), and the end of the browser's own
// process; and when all of an engine's processes are gone.
//
//   send({event: 'processFailed', ...rendererFailure({status: 'killed', errorCode: 9})});
//   const watch = new ResponsivenessWatch(session, () => send({event: 'processFailed', ...unresponsiveFailure}));
//   await processGroupGone(engine.processId);
import fs from 'node:fs';
import os from 'node:os';

// COREWEBVIEW2_PROCESS_FAILED_KIND and _REASON.
export const failedKinds = {browserProcessExited: 0, renderProcessExited: 1, renderProcessUnresponsive: 2};
const reasons = {unexpected: 0, unresponsive: 1, terminated: 2, crashed: 3, launchFailed: 4, outOfMemory: 5};
const stillActive = 259;  // a process that has not ended: the exit code of an unresponsive one

// Chromium's termination statuses (as Target.targetCrashed names them) against the runtime's
// reasons; the exit code is Chromium's: a signal's number for a process a signal ended.
const reasonsOfStatus = new Map([
  ['killed', reasons.terminated], ['crashed', reasons.crashed], ['oom', reasons.outOfMemory],
  ['failed to launch', reasons.launchFailed], ['launch failed', reasons.launchFailed],
]);

export function rendererFailure({status, errorCode}) {
  return {kind: failedKinds.renderProcessExited, reason: reasonsOfStatus.get(status) ?? reasons.unexpected,
          exitCode: errorCode ?? 0, status};
}

// The runtime gives the browser's end no other reason than unexpected.
export function browserFailure(code, signal) {
  return {kind: failedKinds.browserProcessExited, reason: reasons.unexpected,
          exitCode: code ?? os.constants.signals[signal] ?? 0};
}

export const unresponsiveFailure = {kind: failedKinds.renderProcessUnresponsive, reason: reasons.unresponsive,
                                    exitCode: stillActive};

// How soon a page that does not answer counts as unresponsive, and how often that is told again
// while it lasts ("every few seconds", the runtime's documentation says).
export const unresponsiveAfter = 5000;
export const unresponsiveRepeat = 5000;
const probeInterval = 1000;

// Asks the page's renderer something trivial every second, one question at a time; once one has
// waited unresponsiveAfter, report() is called, and again every unresponsiveRepeat until it is
// answered. A renderer that has ended is not asked (pause) until there is a new one (resume).
export class ResponsivenessWatch {
  constructor(session, report) {
    Object.assign(this, {session, report, probe: null, paused: false});
    this.timer = setInterval(() => this.tick(), probeInterval);
    this.timer.unref();
  }

  tick() {
    if (this.paused) return;
    const now = performance.now();
    const probe = this.probe;
    if (!probe) {
      const sent = {sentAt: now, reportedAt: null};
      this.probe = sent;
      this.session.send('Runtime.evaluate', {expression: '0'}).catch(() => {}).finally(() => {
        if (this.probe === sent) this.probe = null;
      });
    } else if (now - probe.sentAt >= unresponsiveAfter &&
               (probe.reportedAt === null || now - probe.reportedAt >= unresponsiveRepeat)) {
      probe.reportedAt = now;
      this.report();
    }
  }

  pause() {
    this.paused = true;
    this.probe = null;  // its answer will never come
  }

  resume() { this.paused = false; }

  stop() { clearInterval(this.timer); }
}

// The processes of a process group (an engine's are the group of its browser process), zombies
// left out: [{pid, commandLine}]. Chromium's child processes write their command line over their
// arguments as one text, so it is one text here.
export function processGroupMembers(groupId) {
  const members = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    // pid (comm) state ppid pgrp ...; the command name may hold blanks and parentheses.
    const [state, , group] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(group) !== groupId || state === 'Z') continue;
    let commandLine = '';
    try {
      commandLine = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').filter(Boolean).join(' ');
    } catch { /* ended meanwhile */ }
    members.push({pid: Number(name), commandLine});
  }
  return members;
}

// Resolves once no process of the group is left. The browser's children end by themselves when it
// has gone; those still there after `patience` milliseconds are killed.
export async function processGroupGone(groupId, patience = 10000) {
  const deadline = performance.now() + patience;
  while (processGroupMembers(groupId).length > 0) {
    if (performance.now() > deadline) {
      try { process.kill(-groupId, 'SIGKILL'); } catch { /* gone meanwhile */ }
    }
    await new Promise(resolve => setTimeout(resolve, 50));
  }
}
