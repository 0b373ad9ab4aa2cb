// The cache purge against the engine's own folders: a first run of the program on a new profile
// fills the engine's three caches, Local Storage and a cookie; the second run starts with the
// three caches gone before the engine starts, and the page finds Local Storage and the cookie
// kept. Seen on the engine's disk and in the page.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {test} from 'node:test';

import {panelFixture, Session} from './harness/session.mjs';

const fixture = panelFixture({session: false, freshProfile: true});
const {tier} = fixture;
const caches = ['Cache', 'Code Cache', 'Service Worker'];

const engineProfile = () => path.join(fs.realpathSync(tier.wine.profileFolder()), 'EBWebView', 'Default');

// Files below a folder, none when it is missing.
function fileCount(folder) {
  if (!fs.existsSync(folder)) return 0;
  return fs.readdirSync(folder, {recursive: true, withFileTypes: true}).filter(entry => entry.isFile()).length;
}

// What the profile holds besides the caches: Local Storage and the cookie store.
function keptStores(profile) {
  return {
    localStorage: fileCount(path.join(profile, 'Local Storage')) > 0,
    cookies: fs.existsSync(path.join(profile, 'Network', 'Cookies')) || fs.existsSync(path.join(profile, 'Cookies')),
  };
}

const storageStatus = session => session.waitInPage(
  `(status => status.dataset.mark && {mark: status.dataset.mark, localStorage: status.dataset.localStorage,
                                      cookie: status.dataset.cookie})(document.getElementById('storage-status'))`,
  'the storage status');

let firstMark;

test('a first run fills the engine\'s three caches, Local Storage and a cookie', {timeout: 120000}, async () => {
  const session = await Session.start(tier, fixture.panel);
  try {
    await session.viewCreated;
    const status = await storageStatus(session);
    assert.deepEqual([status.localStorage, status.cookie], ['written', 'written']);
    firstMark = status.mark;
    // The service worker has taken the panel's files into its cache.
    await session.waitInPage(`navigator.serviceWorker.ready.then(() => caches.keys()).then(keys => keys.length > 0)`,
                             'the service worker\'s cache');
  } finally {
    assert.equal(await session.close(), 0, 'the program ends with status 0');
  }
  const profile = engineProfile();
  for (const cache of caches) assert.ok(fileCount(path.join(profile, cache)) > 0, `${cache} has files`);
  assert.deepEqual(keptStores(profile), {localStorage: true, cookies: true});
});

test('the second run starts with the three caches gone and Local Storage and the cookie kept', {timeout: 120000}, async () => {
  assert.ok(firstMark, 'the first run left its mark');
  let atLaunch = null;
  const session = await Session.start(tier, fixture.panel, {
    hooks: {
      launching: ({userDataFolder}) => {
        const profile = path.join(userDataFolder, 'Default');
        atLaunch = {caches: caches.filter(cache => fs.existsSync(path.join(profile, cache))), ...keptStores(profile)};
      },
    },
  });
  try {
    await session.viewCreated;
    assert.deepEqual(atLaunch, {caches: [], localStorage: true, cookies: true}, 'the profile when the engine started');
    assert.deepEqual(await storageStatus(session), {mark: firstMark, localStorage: 'kept', cookie: 'kept'});
  } finally {
    assert.equal(await session.close(), 0, 'the program ends with status 0');
  }
});
