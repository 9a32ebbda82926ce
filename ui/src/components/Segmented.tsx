// A row of buttons acting as a radio group. As a radio group does, it takes one stop of the tab
// order, on the chosen button (or the first when none is chosen), and the arrow keys move the
// choice to the next or previous button, round the ends; Home and End go to the first and last.
import { useRef } from 'preact/hooks';

export interface Choice<T> {
  value: T;
  label: string;
}

const STEPS: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export function Segmented<T>({ label, choices, value, onChange }: {
  label: string;
  choices: Choice<T>[];
  value: T;
  onChange: (value: T) => void;
}) {
  const group = useRef<HTMLDivElement>(null);
  const chosen = choices.findIndex((c) => c.value === value);
  const stop = chosen >= 0 ? chosen : 0;

  const key = (e: KeyboardEvent, index: number) => {
    const n = choices.length;
    let next: number;
    if (e.key in STEPS) next = (index + STEPS[e.key] + n) % n;
    else if (e.key === 'Home') next = 0;
    else if (e.key === 'End') next = n - 1;
    else return;
    e.preventDefault();
    group.current?.querySelectorAll<HTMLElement>('[role="radio"]')[next]?.focus();
    if (next !== chosen) onChange(choices[next].value);
  };

  return (
    <div ref={group} class="segmented" role="radiogroup" aria-label={label}>
      {choices.map((c, i) => (
        <button
          type="button"
          key={String(c.value)}
          role="radio"
          aria-checked={i === chosen}
          tabIndex={i === stop ? 0 : -1}
          class={i === chosen ? 'on' : ''}
          onClick={() => onChange(c.value)}
          onKeyDown={(e) => key(e, i)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}
