// The stand-in's window input, as Windows reported it, turned into DevTools-protocol input events
// the way Chromium on Windows turns window messages into page events: WM_KEYDOWN → rawKeyDown,
// WM_CHAR → char, WM_KEYUP → keyUp; mouse buttons, moves and the wheel (120 per notch, 100 CSS
// pixels per notch, positive away from the user = up).
//
//   const [method, parameters] = cdpInput({type: 'key', action: 'down', vk: 0x0D, modifiers: 0});
//   await session.send(method, parameters);   // Input.dispatchKeyEvent, key "Enter"

// Windows virtual-key codes of the keys that have a DOM name of their own, with their DOM key
// and code values.
const namedKeys = new Map([
  [0x08, ['Backspace', 'Backspace']], [0x09, ['Tab', 'Tab']], [0x0D, ['Enter', 'Enter']],
  [0x10, ['Shift', 'ShiftLeft']], [0x11, ['Control', 'ControlLeft']], [0x12, ['Alt', 'AltLeft']],
  [0x13, ['Pause', 'Pause']], [0x14, ['CapsLock', 'CapsLock']], [0x1B, ['Escape', 'Escape']],
  [0x20, [' ', 'Space']], [0x21, ['PageUp', 'PageUp']], [0x22, ['PageDown', 'PageDown']],
  [0x23, ['End', 'End']], [0x24, ['Home', 'Home']], [0x25, ['ArrowLeft', 'ArrowLeft']],
  [0x26, ['ArrowUp', 'ArrowUp']], [0x27, ['ArrowRight', 'ArrowRight']], [0x28, ['ArrowDown', 'ArrowDown']],
  [0x2D, ['Insert', 'Insert']], [0x2E, ['Delete', 'Delete']],
]);

function keyNames(vk, shift) {
  if (namedKeys.has(vk)) return namedKeys.get(vk);
  if (vk >= 0x41 && vk <= 0x5A) {
    const letter = String.fromCharCode(vk);
    return [shift ? letter : letter.toLowerCase(), `Key${letter}`];
  }
  if (vk >= 0x30 && vk <= 0x39) return [String.fromCharCode(vk), `Digit${String.fromCharCode(vk)}`];
  if (vk >= 0x70 && vk <= 0x87) return [`F${vk - 0x6F}`, `F${vk - 0x6F}`];
  return ['Unidentified', ''];
}

const shiftModifier = 8;
const mouseTypes = {down: 'mousePressed', up: 'mouseReleased', move: 'mouseMoved', wheel: 'mouseWheel'};
const keyTypes = {down: 'rawKeyDown', up: 'keyUp', char: 'char'};
const wheelNotch = 120;
const pixelsPerNotch = 100;

// [method, parameters] for one input event of the stand-in, or null for one it cannot have sent.
export function cdpInput(event) {
  if (event.type === 'mouse' && mouseTypes[event.action]) {
    const parameters = {
      type: mouseTypes[event.action], x: event.x, y: event.y, modifiers: event.modifiers,
      button: event.button, buttons: event.buttons, clickCount: event.clickCount,
    };
    if (event.action === 'wheel') {
      parameters.deltaX = (event.deltaX * pixelsPerNotch) / wheelNotch;
      parameters.deltaY = (-event.deltaY * pixelsPerNotch) / wheelNotch;
    }
    return ['Input.dispatchMouseEvent', parameters];
  }
  if (event.type === 'key' && keyTypes[event.action]) {
    const parameters = {type: keyTypes[event.action], modifiers: event.modifiers};
    if (event.action === 'char') {
      Object.assign(parameters, {text: event.text, unmodifiedText: event.text, key: event.text});
    } else {
      const [key, code] = keyNames(event.vk, (event.modifiers & shiftModifier) !== 0);
      Object.assign(parameters, {
        windowsVirtualKeyCode: event.vk, nativeVirtualKeyCode: event.vk, key, code, autoRepeat: Boolean(event.repeat),
      });
    }
    return ['Input.dispatchKeyEvent', parameters];
  }
  return null;
}
