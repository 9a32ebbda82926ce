// Tooltips drawn by the page (a `data-tip` attribute) rather than the web view's own: a native
// tooltip outlives the button it belongs to, so after a click that removes or changes the button
// it stays on screen over whatever took its place. A drawn one goes with its element, and a press
// puts it away until the pointer leaves and comes back.

const OFF = 'tipOff';

export function installTips(root: Document = document): void {
  root.addEventListener(
    'pointerdown',
    (event) => {
      const target = event.target as Element | null;
      const tipped = target?.closest?.('[data-tip]') as HTMLElement | null | undefined;
      if (!tipped || tipped.dataset[OFF] !== undefined) return;
      tipped.dataset[OFF] = '';
      tipped.addEventListener('pointerleave', () => delete tipped.dataset[OFF], { once: true });
    },
    true,
  );
}
