// The hub's lines, measured as a monospaced font would (every character 7 px), in 96 px.
import { describe, expect, test } from 'vitest';
import { breakPieces, hubLines } from '../../src/wheel/hubLines';

const measure = (s: string) => Array.from(s).length * 7;
const lines = (text: string) => hubLines(text, 96, 3, measure);

describe('hub lines', () => {
  test.each([
    ['a short name stays whole', 'sea.jpg', ['sea.jpg']],
    ['a long name breaks before its extension', 'holiday2024.png', ['holiday2024', '.png']],
    ['and before each dot', 'long1080.mp4', ['long1080.mp4']],
    ['spaces and hyphens break too', 'my summer-holiday photo.png', ['my summer-', 'holiday photo', '.png']],
    ['a word wider than a line loses its middle', 'IMG_20240512_183055.jpg', ['IMG_20…183055', '.jpg']],
    ['more than three lines lose the middle of the text', 'one two three four five six seven eight nine.png',
      ['one two three ', 'four five six ', '…ght nine.png']],
  ])('%s', (_name, text, want) => {
    expect(lines(text)).toEqual(want);
    for (const line of lines(text)) expect(measure(line.trimEnd())).toBeLessThanOrEqual(96);
  });

  test('the pieces are the text, cut only after a space or hyphen or before a dot', () => {
    const text = 'a-b c.d..e f';
    expect(breakPieces(text)).toEqual(['a-', 'b ', 'c', '.d', '.', '.e ', 'f']);
    expect(breakPieces(text).join('')).toBe(text);
  });
});
