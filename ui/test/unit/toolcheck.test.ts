import { expect, test } from 'vitest';
import { toolFilesMessage } from '../../src/toolcheck';
import { catalog } from '../fixtures';

const tool = (id: string) => catalog.tools.find((t) => t.id === id)!;

test.each([
  ['collage', [], 'Add two or more files.'],
  ['cropPicture', [], 'Add a file to start.'],
  ['resize', [], 'Add a file to start.'],
  ['cropPicture', ['/a/song.mp3'], "song.mp3 doesn't work with Crop image."],
  ['cropPicture', ['/a/x.unknown'], "x.unknown doesn't work with Crop image."],
  ['splitPdf', ['/a/notes.docx'], "notes.docx doesn't work with Split PDF."],
  ['cropPicture', ['/a/anim.gif'], 'Animated GIFs would lose their animation here. Convert to MP4 first.'],
  ['resize', ['/a/anim.gif'], null],
  ['cropPicture', ['/a/1.png', '/a/2.png'], 'Crop image works on one file at a time — remove the others.'],
  ['collage', ['/a/1.png'], 'Add at least one more file.'],
  ['collage', ['/a/1.png', '/a/2.JPG'], null],
  ['mergePdf', ['/a/1.PDF', '/a/2.pdf'], null],
  // The first failing file wins over the count checks.
  ['cropPicture', ['/a/1.png', '/a/2.mp3'], "2.mp3 doesn't work with Crop image."],
])('%s with %j', (id, files, message) => {
  expect(toolFilesMessage(catalog, tool(id), files)).toBe(message);
});
