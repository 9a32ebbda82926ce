// Which key a key press is, for the pages' own key handlers.
//
// WebKitGTK names a key by the X key symbol the press gives, and some symbols that a modifier
// gives have no name there: Shift+Tab gives X's ISO_Left_Tab, which arrives as key "Unidentified"
// with code "Tab" and key code 9, where other engines say "Tab". The physical key and the legacy
// key code still tell such a key, so they name it when the key itself does not.

// The named keys the pages act on, by the physical key and by the legacy key code.
const BY_CODE: Record<string, string> = {
  Tab: 'Tab',
  Enter: 'Enter',
  NumpadEnter: 'Enter',
  Escape: 'Escape',
  ArrowLeft: 'ArrowLeft',
  ArrowRight: 'ArrowRight',
  ArrowUp: 'ArrowUp',
  ArrowDown: 'ArrowDown',
};
const BY_KEY_CODE: Record<number, string> = {
  9: 'Tab',
  13: 'Enter',
  27: 'Escape',
  37: 'ArrowLeft',
  38: 'ArrowUp',
  39: 'ArrowRight',
  40: 'ArrowDown',
};

/** The standard name of the key pressed ("Tab", "ArrowLeft", "a"), whatever the engine reports. */
export function keyName(event: Pick<KeyboardEvent, 'key' | 'code' | 'keyCode'>): string {
  if (event.key && event.key !== 'Unidentified') return event.key;
  return BY_CODE[event.code] ?? BY_KEY_CODE[event.keyCode] ?? event.key;
}
