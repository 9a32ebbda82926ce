import { describe, expect, test } from 'vitest';
import * as R from '../../src/panels/requests';

const F = ['/a/one.png', '/a/two.png'];
const A = { x: 0.1, y: 0.2, w: 0.3, h: 0.4 };
type Row = [string, R.Built, Record<string, unknown> | null];

// Each row: what the user set, the builder's answer, and the fields expected (null for none).
const rows: Row[] = [
  ['compress: no movie sends no height', R.compress(F, false, 720), { files: F, maxHeight: null }],
  ['compress: a movie with 720p', R.compress(['/v.mp4'], true, 720), { files: ['/v.mp4'], maxHeight: 720 }],
  ['compress: a movie kept at its size', R.compress(['/v.mp4'], true, 0), { files: ['/v.mp4'], maxHeight: null }],
  ['metadata: pictures are stripped', R.metadata(F, false, true, { title: 'x' }), { files: F, strip: true, tags: {} }],
  ['metadata: sound with edited tags keeps the filled ones', R.metadata(['/s.mp3'], true, true, { title: 'Song', artist: '  ', album: 'LP' }),
    { files: ['/s.mp3'], strip: false, tags: { title: 'Song', album: 'LP' } }],
  ['metadata: sound, remove all', R.metadata(['/s.mp3'], true, false, { title: 'Song' }), { files: ['/s.mp3'], strip: true, tags: {} }],
  ['tune', R.tune(F, { brightness: 0.25, contrast: -1, saturation: 0, warmth: 1, sharpen: 0.5, grayscale: true }),
    { files: F, settings: { brightness: 0.25, contrast: -1, saturation: 0, warmth: 1, sharpen: 0.5, grayscale: true } }],
  ['backdrop: colour', R.backdrop(F, { padding: 0.08, radius: 0.03, shadow: true, transparent: false, color: '#111118' }),
    { files: F, settings: { padding: 0.08, color: '#111118', radius: 0.03, shadow: true } }],
  ['backdrop: transparent', R.backdrop(F, { padding: 0, radius: 0.5, shadow: false, transparent: true, color: '#111118' }),
    { files: F, settings: { padding: 0, color: 'transparent', radius: 0.5, shadow: false } }],
  ['cropPicture: no area', R.cropPicture(F[0], null), null],
  ['cropPicture', R.cropPicture(F[0], A), { file: F[0], region: A }],
  ['redactPicture: no area', R.redactPicture(F[0], [], 'blur'), null],
  ['redactPicture', R.redactPicture(F[0], [A, A], 'black'), { file: F[0], regions: [A, A], style: 'black' }],
  ['resize: percent', R.resize(F, { mode: 'percent', percent: 50, width: NaN, height: NaN, exact: false }), { files: F, settings: { percent: 50 } }],
  ['resize: width', R.resize(F, { mode: 'width', percent: 50, width: 1600, height: NaN, exact: true }), { files: F, settings: { width: 1600 } }],
  ['resize: height', R.resize(F, { mode: 'height', percent: 50, width: 0, height: 1200, exact: true }), { files: F, settings: { height: 1200 } }],
  ['resize: box', R.resize(F, { mode: 'box', percent: 50, width: 800, height: 800, exact: true }),
    { files: F, settings: { width: 800, height: 800, exact: true } }],
  ['resize: empty width field', R.resize(F, { mode: 'width', percent: 50, width: NaN, height: 1, exact: false }), null],
  ['resize: a fraction of a pixel', R.resize(F, { mode: 'box', percent: 50, width: 800, height: 600.5, exact: false }), null],
  ['resize: zero width', R.resize(F, { mode: 'box', percent: 50, width: 0, height: 600, exact: false }), null],
  ['resize: beyond 32 bits', R.resize(F, { mode: 'width', percent: 50, width: 2 ** 32, height: 1, exact: false }), null],
  ['rotate: nothing', R.rotate(F, { quarterTurns: 0, flipHorizontal: false, flipVertical: false }), null],
  ['rotate: left once', R.rotate(F, { quarterTurns: 3, flipHorizontal: false, flipVertical: false }),
    { files: F, turn: { quarterTurns: 3, flipHorizontal: false, flipVertical: false } }],
  ['rotate: a full turn and a mirror', R.rotate(F, { quarterTurns: 4, flipHorizontal: true, flipVertical: false }),
    { files: F, turn: { quarterTurns: 0, flipHorizontal: true, flipVertical: false } }],
  ['imagesToPdf: a4', R.imagesToPdf(F, 'a4', 24), { files: F, pageSize: 'a4', margin: 24 }],
  ['imagesToPdf: fit has no margin', R.imagesToPdf(F, 'fit', 24), { files: F, pageSize: 'fit', margin: 0 }],
  ['collage', R.collage(F, { columns: 3, cell: 600, aspect: 1.333, gap: 16, background: '#ffffff', fill: true, format: 'jpg' }),
    { files: F, settings: { columns: 3, cell: 600, aspect: 1.333, gap: 16, background: '#ffffff', fill: true }, format: 'jpg' }],
  ['collage: fractional columns', R.collage(F, { columns: 2.5, cell: 600, aspect: 1, gap: 16, background: '#fff', fill: true, format: 'png' }), null],
  ['trim: unknown duration', R.trim('/v.mp4', 0, { start: 0, end: 0, fadeIn: 0, fadeOut: 0 }), null],
  ['trim: end before start', R.trim('/v.mp4', 10, { start: 5, end: 5, fadeIn: 0, fadeOut: 0 }), null],
  ['trim', R.trim('/v.mp4', 10, { start: 1.5, end: 3, fadeIn: 0.5, fadeOut: 1 }), { file: '/v.mp4', start: 1.5, end: 3, fadeIn: 0.5, fadeOut: 1 }],
  ['cropVideo: no area', R.cropVideo('/v.mp4', null), null],
  ['cropVideo', R.cropVideo('/v.mp4', A), { file: '/v.mp4', region: A }],
  ['speed', R.speed('/v.mp4', 0.25, false), { file: '/v.mp4', factor: 0.25, keepAudio: false }],
  ['speed: NaN', R.speed('/v.mp4', NaN, true), null],
  ['join', R.join(F), { files: F }],
  ['frames', R.frames('/v.mp4', 0.5, 'png'), { file: '/v.mp4', every: 0.5, format: 'png' }],
  ['splitVideo: parts', R.splitVideo('/v.mp4', false, 4, [3]), { file: '/v.mp4', parts: 4 }],
  ['splitVideo: at times without a cut', R.splitVideo('/v.mp4', true, 4, []), null],
  ['splitVideo: at times', R.splitVideo('/v.mp4', true, 4, [1.5, 90]), { file: '/v.mp4', cuts: [1.5, 90] }],
  ['redactVideo: no area', R.redactVideo('/v.mp4', [], 'blur', true, 0, 1), null],
  ['redactVideo: whole video', R.redactVideo('/v.mp4', [A], 'pixelate', true, 1, 2), { file: '/v.mp4', regions: [A], style: 'pixelate', window: null }],
  ['redactVideo: a stretch', R.redactVideo('/v.mp4', [A], 'blur', false, 1, 2), { file: '/v.mp4', regions: [A], style: 'blur', window: [1, 2] }],
  ['normalize', R.normalize(F, -23), { files: F, loudness: -23 }],
  ['visualize', R.visualize('/s.mp3', 'bars', '#fbb413', 1080, 1920), { file: '/s.mp3', style: 'bars', color: '#fbb413', width: 1080, height: 1920 }],
  ['channels', R.channels(F, 'swap'), { files: F, mode: 'swap' }],
  ['bleep: nothing added', R.bleep('/s.mp3', [], true), null],
  ['bleep', R.bleep('/s.mp3', [[1, 2], [3, 4.5]], false), { file: '/s.mp3', ranges: [[1, 2], [3, 4.5]], tone: false }],
  ['markupPdf: no mark', R.markupPdf('/d.pdf', []), null],
  ['markupPdf', R.markupPdf('/d.pdf', [{ kind: 'ink', page: 1, points: [[0, 0], [1, 1]], color: '#111111', width: 2.2 }]),
    { file: '/d.pdf', marks: [{ kind: 'ink', page: 1, points: [[0, 0], [1, 1]], color: '#111111', width: 2.2 }] }],
  ['mergePdf: one file', R.mergePdf(['/d.pdf']), null],
  ['mergePdf', R.mergePdf(['/d.pdf', '/e.pdf']), { files: ['/d.pdf', '/e.pdf'] }],
  ['pagesPdf: no page left', R.pagesPdf(['/d.pdf'], []), null],
  ['pagesPdf', R.pagesPdf(['/d.pdf'], [{ source: 0, page: 2, rotate: 270 }]), { files: ['/d.pdf'], picks: [{ source: 0, page: 2, rotate: 270 }] }],
  ['splitPdf: each page', R.splitPdf('/d.pdf', false, '1-2'), { file: '/d.pdf', ranges: '' }],
  ['splitPdf: blank ranges', R.splitPdf('/d.pdf', true, '  '), null],
  ['splitPdf: ranges as typed', R.splitPdf('/d.pdf', true, ' 1-3, 5-'), { file: '/d.pdf', ranges: ' 1-3, 5-' }],
];

describe('request fields', () => {
  test.each(rows)('%s', (_name, built, fields) => {
    expect(built.fields).toEqual(fields);
  });

  test('bad numbers give a sentence in place of fields', () => {
    expect(R.resize(F, { mode: 'width', percent: 50, width: NaN, height: 1, exact: false }).message)
      .toBe('Enter the width as a whole number of pixels, at least 1.');
    expect(R.speed('/v.mp4', 20, true).message).toBe('Choose a speed from 0.1× to 16×.');
    expect(R.checked(R.tune(F, { brightness: NaN, contrast: 0, saturation: 0, warmth: 0, sharpen: 0, grayscale: false })))
      .toEqual({ fields: null, message: 'Some options are not valid numbers.' });
    expect(R.checked(R.normalize(F, -16)).fields).toEqual({ files: F, loudness: -16 });
  });
});
