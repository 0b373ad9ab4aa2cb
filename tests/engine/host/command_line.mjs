// Splits a Windows command-line text into arguments by the rules Windows programs use
// (CommandLineToArgvW): blanks separate arguments outside double quotes; 2n backslashes before a
// quote give n backslashes and the quote opens or closes a quoted part; 2n+1 give n backslashes
// and a literal quote; other backslashes are literal. WebView2 hands its browser
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS as such a text.
//
//   splitCommandLine('--disable-quic --lang="ru RU"')  // ['--disable-quic', '--lang=ru RU']
export function splitCommandLine(text) {
  const words = [];
  let word = '';
  let inWord = false;
  let quoted = false;
  for (let at = 0; at < text.length; ++at) {
    const character = text[at];
    if (character === '\\') {
      let count = 0;
      while (text[at] === '\\') { ++count; ++at; }
      if (text[at] === '"') {
        word += '\\'.repeat(Math.floor(count / 2));
        if (count % 2 === 1) word += '"';
        else quoted = !quoted;
      } else {
        word += '\\'.repeat(count);
        --at;
      }
      inWord = true;
    } else if (character === '"') {
      if (quoted && text[at + 1] === '"') { word += '"'; ++at; } else quoted = !quoted;
      inWord = true;
    } else if ((character === ' ' || character === '\t') && !quoted) {
      if (inWord) words.push(word);
      word = '';
      inWord = false;
    } else {
      word += character;
      inWord = true;
    }
  }
  if (inWord) words.push(word);
  return words;
}
