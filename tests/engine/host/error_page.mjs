// The pages the engine shows in place of one it could not show, as the runtime shows its own: a
// navigation that failed (with its network error's name, e.g. ERR_CONNECTION_REFUSED) and a page
// whose renderer ended. Each says what went wrong and has a button that loads the address again.
// A data: address, so that it needs nothing but the engine (the headless engine's own error page is
// an empty white one).
//
//   await session.send('Page.navigate', {url: errorPageUrl({kind: 'network', url, error: 'net::ERR_NAME_NOT_RESOLVED'})});
//   isErrorPage(frame.url);   // true for such a page

// Marks the stand-in's error pages among the engine's documents.
const prefix = 'data:text/html;charset=utf-8;stand-in-error-page,';

export function isErrorPage(url) { return typeof url === 'string' && url.startsWith(prefix); }

const escapeHtml = text => String(text).replace(/[&<>"']/g, character => `&#${character.charCodeAt(0)};`);

// kind 'network': error is Chromium's net error text; kind 'renderer': status and exitCode tell
// how the renderer ended.
export function errorPageUrl({kind, url, error = '', status = '', exitCode = 0}) {
  const network = kind === 'network';
  const title = network ? 'Не удаётся открыть страницу' : 'Страница перестала работать';
  const explanation = network
    ? `Страница <strong>${escapeHtml(url)}</strong> не открылась.`
    : `Процесс, в котором работала страница <strong>${escapeHtml(url)}</strong>, завершился.`;
  const code = network ? error.replace(/^net::/, '') : `${status || 'ended'} (${exitCode})`;
  const html = `<!doctype html>
<html lang="ru"><head><meta charset="utf-8"><title>${title}</title>
<style>
  body { font: 16px/1.5 system-ui, sans-serif; color: #1b1f24; background: #f6f8fa; margin: 0; }
  main { max-width: 36em; margin: 12vh auto; padding: 0 24px; }
  h1 { font-size: 24px; font-weight: 600; margin: 0 0 12px; }
  p { margin: 0 0 12px; word-break: break-all; }
  code { font-size: 14px; color: #57606a; }
  a#reload { display: inline-block; margin-top: 12px; padding: 8px 20px; border-radius: 6px;
             background: #1f6feb; color: #fff; text-decoration: none; font-weight: 600; }
</style></head>
<body><main>
  <h1 id="error-title">${title}</h1>
  <p>${explanation}</p>
  <p>Код ошибки: <code id="error-code">${escapeHtml(code)}</code></p>
  <a id="reload" href="${escapeHtml(url)}">Обновить</a>
</main></body></html>`;
  return prefix + encodeURIComponent(html);
}
