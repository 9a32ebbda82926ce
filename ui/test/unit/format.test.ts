import { describe, expect, test } from 'vitest';
import { baseName, durationText, extension, formatOfPath, parseTime, sizeText } from '../../src/format';
import { catalog } from '../fixtures';

describe('paths', () => {
  test.each([
    ['C:\\Users\\me\\photo.JPG', 'photo.JPG', 'jpg'],
    ['/home/me/archive.tar.gz', 'archive.tar.gz', 'gz'],
    ['/home/me.d/README', 'README', ''],
    ['mixed/dir\\name.Png', 'name.Png', 'png'],
  ])('%s', (path, base, ext) => {
    expect(baseName(path)).toBe(base);
    expect(extension(path)).toBe(ext);
  });

  test('format by any of its extensions, none for unknown ones', () => {
    expect(formatOfPath(catalog, '/a/b.JPEG')?.id).toBe('jpg');
    expect(formatOfPath(catalog, '/a/b.aac')?.id).toBe('m4a');
    expect(formatOfPath(catalog, '/a/b.xyz')).toBeUndefined();
    expect(formatOfPath(catalog, '/a/noext')).toBeUndefined();
  });
});

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [524288, '512 KB'],
  [3.4 * 1024 * 1024, '3.4 MB'],
  [10 * 1024 * 1024 - 1, '10 MB'],
  [5 * 1024 ** 4, '5.0 TB'],
  [5000 * 1024 ** 4, '5000 TB'],
])('size of %d bytes is %s', (bytes, text) => {
  expect(sizeText(bytes)).toBe(text);
});

test.each([
  [null, '–'],
  [undefined, '–'],
  [Number.NaN, '–'],
  [Number.POSITIVE_INFINITY, '–'],
  [-1, '–'],
  [0, '0:00.0'],
  [5.96, '0:05.9'],
  [59.99, '0:59.9'],
  [61.25, '1:01.2'],
  [3599.9, '59:59.9'],
  [3600, '1:00:00.0'],
  [36000 + 62.5, '10:01:02.5'],
])('duration %s reads %s', (seconds, text) => {
  expect(durationText(seconds)).toBe(text);
});

test.each([
  ['90', 90],
  [' 1:30 ', 90],
  ['1:02:03.5', 3723.5],
  ['0.5', 0.5],
  ['', null],
  ['1::2', null],
  ['1:2:3:4', null],
  ['-5', null],
  ['abc', null],
  ['1:x', null],
])('time %j parses to %s', (text, seconds) => {
  expect(parseTime(text)).toBe(seconds);
});
