// The clipboard against a real engine, shared with the other programs on the display (the X
// clipboard, through Wine's): text another program copied pastes in the page, by the page's paste
// button (a clipboard read: the stand-in raises PermissionRequested with the requesting
// document's address, and the program's answer decides) and by Ctrl+V; the page's copy reaches the
// other programs. The panel's own origin reads without a prompt; a page of another origin gets no
// silent read. Seen in the page and through xclip, the other program, after clicks and keys sent
// through the X server.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import {after, before, test} from 'node:test';

import {panelFixture} from './harness/session.mjs';

const fixture = panelFixture();
const {tier} = fixture;
const xEnvironment = () => ({...process.env, ...tier.wine.xServer()});
let panel;
let session;
let owner = null;

before(async () => {
  ({panel, session} = await fixture.ready);
  await session.waitInPage(`document.readyState === 'complete' && document.getElementById('paste')`, 'the panel');
});

after(() => owner?.kill());

// Another program on the display copies the text: xclip holds it on the X clipboard until
// something else is copied.
async function copyElsewhere(text) {
  owner?.kill();
  owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], {env: xEnvironment(), stdio: ['pipe', 'ignore', 'ignore']});
  owner.stdin.end(text);
  for (let attempt = 0; attempt < 100 && readElsewhere() !== text; ++attempt) {
    await new Promise(resolve => setTimeout(resolve, 50));
  }
  assert.equal(readElsewhere(), text, 'xclip holds the text');
}

// What another program on the display pastes; null while nothing is on the X clipboard.
function readElsewhere() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], {env: xEnvironment(), encoding: 'utf8',
                                                                     stdio: ['ignore', 'pipe', 'ignore'], timeout: 5000});
  } catch {
    return null;
  }
}

// A click on one of the page's elements as a person makes it.
async function click(id) {
  const box = await session.evaluate(`(() => {
    const box = document.getElementById(${JSON.stringify(id)}).getBoundingClientRect();
    return {x: box.x + box.width / 2, y: box.y + box.height / 2};
  })()`);
  const client = tier.wine.clientArea(tier.windowTool);
  tier.wine.xdotool('mousemove', String(Math.round(client.x + box.x)), String(Math.round(client.y + box.y)), 'click', '1');
}

const field = () => session.evaluate(`document.getElementById('paste-field').value`);

// A click on the page's paste button; the outcome the page shows.
async function pasteByClick() {
  await click('paste');
  return session.waitInPage(`(result => ['pasted', 'refused'].includes(result.dataset.outcome) &&
                               {outcome: result.dataset.outcome, text: result.textContent,
                                field: document.getElementById('paste-field').value})(document.getElementById('paste-result'))`,
                            'the paste outcome');
}

async function clearField() {
  await session.evaluate(`(() => {
    document.getElementById('paste-field').value = '';
    delete document.getElementById('paste-result').dataset.outcome;
  })()`);
}

test('text another program copied pastes in the page: by the paste button, without a prompt for the panel, and by Ctrl+V',
     {timeout: 60000}, async () => {
  const text = `RA${Date.now() % 1000000000}RU, скопировано в другой программе`;
  await copyElsewhere(text);
  await clearField();
  const pasted = await pasteByClick();
  assert.equal(pasted.outcome, 'pasted', pasted.text);
  assert.equal(pasted.field, text);

  const second = `Трек-номер ${Date.now()}`;
  await copyElsewhere(second);
  await clearField();
  await click('paste-field');
  tier.wine.xdotool('key', 'ctrl+v');
  assert.equal(await session.waitInPage(`document.getElementById('paste-field').value`, 'the pasted text'), second);
});

test('the page\'s copy reaches the other programs on the display', {timeout: 60000}, async () => {
  const text = `Заказ ${Date.now()} скопирован на странице`;
  await session.evaluate(`document.getElementById('paste-field').value = ${JSON.stringify(text)}`);
  await click('paste-field');
  tier.wine.xdotool('key', 'ctrl+a', 'ctrl+c');
  for (let attempt = 0; attempt < 100 && readElsewhere() !== text; ++attempt) {
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  assert.equal(readElsewhere(), text);
  assert.equal(await field(), text, 'the copy changed nothing in the page');
});

test('a page of another origin gets no silent clipboard read', {timeout: 60000}, async () => {
  await copyElsewhere(`не для партнёра ${Date.now()}`);
  await session.navigatePage(`${panel.secondOrigin}/`);
  await session.waitInPage(`document.getElementById('paste')`, 'the partner page\'s paste button');
  const refused = await pasteByClick();
  assert.equal(refused.outcome, 'refused', refused.text);
  assert.equal(refused.field, '');
  assert.equal(await session.evaluate(`navigator.permissions.query({name: 'clipboard-read'}).then(status => status.state)`),
               'prompt', 'the engine was left to ask, and it has no prompt to ask with');
});
