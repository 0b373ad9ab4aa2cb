// The error pages as text: what they say, and that the address that failed, which a page can
// choose, stays text in them (Node's standard library only).
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {errorPageUrl, isErrorPage} from './error_page.mjs';

const html = url => decodeURIComponent(url.slice(url.indexOf(',') + 1));

const cases = [
  ['a plain address', {kind: 'network', url: 'https://nowhere.invalid/', error: 'net::ERR_NAME_NOT_RESOLVED'},
   ['ERR_NAME_NOT_RESOLVED', 'href="https://nowhere.invalid/"']],
  ['markup and quotes in the address stay text',
   {kind: 'network', url: "https://x.invalid/'><script>alert(1)</script>&a=\"b\"", error: 'net::ERR_FAILED'},
   ['href="https://x.invalid/&#39;&#62;&#60;script&#62;alert(1)&#60;/script&#62;&#38;a=&#34;b&#34;"']],
  ['a renderer that ended', {kind: 'renderer', url: 'https://panel.larkon.example/', status: 'killed', exitCode: 9},
   ['Страница перестала работать', 'killed (9)', 'href="https://panel.larkon.example/"']],
];

for (const [name, page, expected] of cases) {
  test(name, () => {
    const url = errorPageUrl(page);
    assert.ok(isErrorPage(url));
    const text = html(url);
    for (const part of expected) assert.ok(text.includes(part), `${part} in ${text}`);
    assert.ok(!/<script/i.test(text), 'no script in the page');
  });
}

test('other documents are not error pages', () => {
  for (const url of ['https://panel.larkon.example/', 'data:text/html,<p>x', 'chrome-error://chromewebdata/', undefined]) {
    assert.equal(isErrorPage(url), false, String(url));
  }
});
