// A row of buttons acting as a radio group.
export interface Choice<T> {
  value: T;
  label: string;
}

export function Segmented<T>({ label, choices, value, onChange }: {
  label: string;
  choices: Choice<T>[];
  value: T;
  onChange: (value: T) => void;
}) {
  return (
    <div class="segmented" role="radiogroup" aria-label={label}>
      {choices.map((c) => (
        <button
          type="button"
          key={String(c.value)}
          role="radio"
          aria-checked={c.value === value}
          class={c.value === value ? 'on' : ''}
          onClick={() => onChange(c.value)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}
