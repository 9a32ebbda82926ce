// The time range's rules and the lists of times the media panels build: split cuts and bleeped
// stretches. Times are seconds; a stretch is never shorter than a tenth of a second.
import { parseTime } from '../format';

export const GAP = 0.1;

export interface Span {
  start: number;
  end: number;
  current: number;
}

/** Drops the noise of binary fractions so that 2.9 stays 2.9 after 3 − 0.1. */
export const tidy = (t: number) => Math.round(t * 1e6) / 1e6;
export const toTenth = (t: number) => Math.round(t * 10) / 10;
const within = (t: number, duration: number) => Math.min(duration, Math.max(0, t));

export function dragStart(span: Span, t: number, duration: number): Span {
  const start = tidy(Math.max(0, Math.min(toTenth(within(t, duration)), span.end - GAP)));
  return { ...span, start, current: start };
}

export function dragEnd(span: Span, t: number, duration: number): Span {
  const end = tidy(Math.min(duration, Math.max(toTenth(within(t, duration)), span.start + GAP)));
  return { ...span, end, current: end };
}

export const seek = (span: Span, t: number, duration: number): Span => ({
  ...span,
  current: toTenth(within(t, duration)),
});

/** The "Start" field's text when changed; text that is no time leaves the span as it was. */
export function editStart(span: Span, text: string): Span {
  const v = parseTime(text);
  if (v === null) return span;
  return { ...span, start: tidy(Math.min(Math.max(0, v), span.end - GAP)) };
}

export function editEnd(span: Span, text: string, duration: number): Span {
  const v = parseTime(text);
  if (v === null) return span;
  return { ...span, end: tidy(Math.max(Math.min(duration, v), span.start + GAP)) };
}

/** A cut from the field's text (or the current time when the text is no time), added once. */
export function addCut(cuts: number[], text: string, current: number, duration: number): number[] {
  const typed = text.trim() === '' ? null : parseTime(text);
  const t = typed ?? current;
  if (!(t > 0 && t < duration) || cuts.includes(t)) return cuts;
  return [...cuts, t].sort((a, b) => a - b);
}

export function addStretch(list: [number, number][], start: number, end: number): [number, number][] {
  return [...list, [start, end] as [number, number]].sort((a, b) => a[0] - b[0]);
}
