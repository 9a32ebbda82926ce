// Guards for what arrives from outside the page. An event whose payload has an unexpected shape
// is dropped by its listener instead of reaching the views, where it would break rendering.
import type { AppSettings, Job, JobChanges, JobItem, JobUpdate, WheelSlice, WheelState } from './types';

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const isString = (v: unknown): v is string => typeof v === 'string';
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isStringOrNull = (v: unknown) => v === null || isString(v);

export const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every(isString);

const STATUSES = ['queued', 'running', 'done', 'failed', 'cancelled'];

function isJobItem(v: unknown): v is JobItem {
  return (
    isObject(v) &&
    isString(v.name) &&
    (v.source === undefined || isStringOrNull(v.source)) &&
    isNumber(v.progress) &&
    STATUSES.includes(v.status as string) &&
    isStringList(v.outputs) &&
    (v.error === undefined || isStringOrNull(v.error)) &&
    (v.text === undefined || isStringOrNull(v.text))
  );
}

function isJob(v: unknown): v is Job {
  return (
    isObject(v) &&
    isNumber(v.id) &&
    isString(v.title) &&
    isString(v.kind) &&
    Array.isArray(v.items) &&
    v.items.every(isJobItem) &&
    isNumber(v.started) &&
    (v.finished === undefined || v.finished === null || isNumber(v.finished))
  );
}

export const isJobList = (v: unknown): v is Job[] => Array.isArray(v) && v.every(isJob);

const isIndexedItem = (v: unknown): v is [number, JobItem] =>
  Array.isArray(v) && v.length === 2 && Number.isInteger(v[0]) && v[0] >= 0 && isJobItem(v[1]);

function isJobUpdate(v: unknown): v is JobUpdate {
  return (
    isObject(v) &&
    isNumber(v.id) &&
    (v.finished === null || isNumber(v.finished)) &&
    Array.isArray(v.items) &&
    v.items.every(isIndexedItem)
  );
}

export function isJobChanges(v: unknown): v is JobChanges {
  return (
    isObject(v) &&
    Array.isArray(v.removed) &&
    v.removed.every(isNumber) &&
    isJobList(v.added) &&
    Array.isArray(v.updated) &&
    v.updated.every(isJobUpdate)
  );
}

/** A "jobs" event: the whole list, or what changed since the event before. */
export const isJobsEvent = (v: unknown): v is Job[] | JobChanges => isJobList(v) || isJobChanges(v);

function isWheelSlice(v: unknown): v is WheelSlice {
  return isObject(v) && isString(v.id) && isString(v.label) && isString(v.detail) && isString(v.kind);
}

export function isWheelState(v: unknown): v is WheelState {
  return (
    isObject(v) &&
    isString(v.mode) &&
    isStringList(v.files) &&
    typeof v.clickable === 'boolean' &&
    Array.isArray(v.slices) &&
    v.slices.every(isWheelSlice) &&
    (v.note === undefined || isStringOrNull(v.note)) &&
    (v.headline === undefined || isString(v.headline)) &&
    (v.side === undefined || v.side === null || (isNumber(v.side) && v.side > 0))
  );
}

export function isSettings(v: unknown): v is AppSettings {
  return (
    isObject(v) &&
    ['alongside', 'downloads', 'desktop', 'custom'].includes(v.outputSpot as string) &&
    isStringOrNull(v.customFolder) &&
    isNumber(v.quality) &&
    ['light', 'medium', 'strong'].includes(v.squeeze as string) &&
    isStringOrNull(v.ffmpegPath) &&
    typeof v.gestures === 'boolean' &&
    isStringList(v.excludedApps) &&
    typeof v.island === 'boolean' &&
    isString(v.shortcut) &&
    isNumber(v.parallel) &&
    typeof v.openAtLaunch === 'boolean'
  );
}

export function isOpenTool(v: unknown): v is { files: string[]; tool: string } {
  return isObject(v) && isStringList(v.files) && isString(v.tool);
}
