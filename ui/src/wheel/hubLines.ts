// The hub's text laid out in lines that break only where a name may: after a space or a hyphen,
// or before a dot ("holiday2024" / ".png"), never inside a word. A run that is wider than a line
// by itself, or a text that needs more lines than the hub holds, loses its middle to an ellipsis.

const ELLIPSIS = '…';

/** The text's pieces between its break opportunities, in order; together they are the text. */
export function breakPieces(text: string): string[] {
  return text.split(/(?<=[ -])|(?=\.)/).filter((p) => p.length > 0);
}

/** The text, or as much of its start and end as fits around an ellipsis. */
export function middleEllipsis(text: string, width: number, measure: (s: string) => number): string {
  if (measure(text) <= width) return text;
  const chars = Array.from(text);
  const shown = (k: number) => chars.slice(0, Math.ceil(k / 2)).join('') + ELLIPSIS + chars.slice(chars.length - Math.floor(k / 2)).join('');
  let low = 0;
  let high = chars.length - 1;
  while (low < high) {
    const k = Math.ceil((low + high) / 2);
    if (measure(shown(k)) <= width) low = k;
    else high = k - 1;
  }
  return shown(low);
}

/** The longest end of the text that fits after an ellipsis. */
function endEllipsis(text: string, width: number, measure: (s: string) => number): string {
  const chars = Array.from(text.trimStart());
  let keep = chars.length;
  while (keep > 0 && measure(ELLIPSIS + chars.slice(chars.length - keep).join('')) > width) keep--;
  return ELLIPSIS + chars.slice(chars.length - keep).join('');
}

/** At most `most` lines of the text, each no wider than `width`. */
export function hubLines(text: string, width: number, most: number, measure: (s: string) => number): string[] {
  const lines: string[][] = [];
  let line: string[] = [];
  for (const piece of breakPieces(text)) {
    if (line.length === 0 || measure((line.join('') + piece).trimEnd()) <= width) {
      line.push(piece);
    } else {
      lines.push(line);
      line = [piece];
    }
  }
  if (line.join('').trim() !== '') lines.push(line);
  // A line keeps the space it ends with, which shows nothing, so that the lines read together
  // are the text.
  const fitted = (l: string[]) => {
    const whole = l.join('');
    return measure(whole.trimEnd()) <= width ? whole : middleEllipsis(whole.trimEnd(), width, measure);
  };
  if (lines.length <= most) return lines.map(fitted);
  // What the first lines leave out of the middle, the last line's ellipsis stands for.
  const rest = lines.slice(most - 1).map((l) => l.join('')).join('');
  return [...lines.slice(0, most - 1).map(fitted), endEllipsis(rest.trimEnd(), width, measure)];
}
