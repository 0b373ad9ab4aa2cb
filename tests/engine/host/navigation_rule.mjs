// Which addresses the engine opens when the stand-in asks it to navigate: https, data and
// about:blank. A navigation the browser is told to make is not bound by the page's rules, so the
// connection could otherwise open file:///root/... and read it back through a script, or one of
// the browser's own pages (chrome://, and about: addresses other than blank). The address is read
// as the URL standard reads it, as Chromium does (blanks and controls around it dropped, the
// scheme in any case); what does not parse is refused.
//
//   navigationAllowed('https://panel.larkon.example/')   // true
//   navigationAllowed('file:///root/.bash_history')      // false
const allowedSchemes = new Set(['https:', 'data:']);

export function navigationAllowed(address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return allowedSchemes.has(url.protocol) || (url.protocol === 'about:' && url.pathname === 'blank');
}
