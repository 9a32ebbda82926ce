import { expect, test } from 'vitest';
import { isJobList, isSettings, isWheelState } from '../../src/validate';
import { item, job, settings } from '../fixtures';

const wheel = { mode: 'convert', files: [], clickable: true, slices: [], note: 'Reading files…', headline: 'convert', side: 396 };

test.each([
  ['a job list', isJobList, [job(1), job(2, { finished: 5 })], true],
  ['an empty job list', isJobList, [], true],
  ['a job without items', isJobList, [{ ...job(1), items: undefined }], false],
  ['an item with an unknown status', isJobList, [job(1, { items: [item({ status: 'paused' as never })] })], false],
  ['an item whose outputs are not paths', isJobList, [job(1, { items: [item({ outputs: [3] as never })] })], false],
  ['a job whose id is text', isJobList, [{ ...job(1), id: '1' }], false],
  ['an object for a list', isJobList, { 0: job(1) }, false],
  ['a wheel state', isWheelState, wheel, true],
  ['a wheel state without side', isWheelState, { ...wheel, side: undefined }, true],
  ['a wheel slice without detail', isWheelState, { ...wheel, slices: [{ id: 'a', label: 'A', kind: 'x' }] }, false],
  ['a wheel with a negative side', isWheelState, { ...wheel, side: -1 }, false],
  ['settings', isSettings, settings, true],
  ['settings with an unknown output spot', isSettings, { ...settings, outputSpot: 'cloud' }, false],
  ['settings with text for quality', isSettings, { ...settings, quality: '85' }, false],
  ['null settings', isSettings, null, false],
] as const)('%s', (_name, guard, value, accepted) => {
  expect((guard as (v: unknown) => boolean)(value)).toBe(accepted);
});
