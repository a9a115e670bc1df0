// The six steps that fill the local library of one account, and the one-import-per-account rule.

import { Injectable } from '@angular/core';

import { XtreamCodeActions, type XtreamAccount, type XtreamCategory, type XtreamStream } from '../../../shared/xtream-codes';
import type { DatabaseService } from '../services/database.service';
import { timed, type CategoryType, type ContentType, type XtreamCategoryRow, type XtreamContentRow } from '../services/xtream-library-rows';
import type { XtreamApiService, XtreamListAction } from '../services/xtream-api.service';

export const IMPORT_ERROR_TOAST = 'Erro ao importar a playlist Xtream';

export type CategoryListField = 'liveCategories' | 'vodCategories' | 'serialCategories';
export type StreamListField = 'liveStreams' | 'vodStreams' | 'serialStreams';

export interface CategoryStep {
  kind: 'categories';
  action: XtreamListAction;
  type: CategoryType;
  field: CategoryListField;
}

export interface StreamStep {
  kind: 'streams';
  action: XtreamListAction;
  type: ContentType;
  field: StreamListField;
}

export type ImportStep = CategoryStep | StreamStep;

export const IMPORT_STEPS = {
  liveCategories: { kind: 'categories', action: XtreamCodeActions.GetLiveCategories, type: 'live', field: 'liveCategories' },
  vodCategories: { kind: 'categories', action: XtreamCodeActions.GetVodCategories, type: 'movies', field: 'vodCategories' },
  serialCategories: { kind: 'categories', action: XtreamCodeActions.GetSeriesCategories, type: 'series', field: 'serialCategories' },
  liveStreams: { kind: 'streams', action: XtreamCodeActions.GetLiveStreams, type: 'live', field: 'liveStreams' },
  vodStreams: { kind: 'streams', action: XtreamCodeActions.GetVodStreams, type: 'movie', field: 'vodStreams' },
  serialStreams: { kind: 'streams', action: XtreamCodeActions.GetSeries, type: 'series', field: 'serialStreams' },
} as const satisfies Record<CategoryListField | StreamListField, ImportStep>;

/** In the order they run, each waiting for the one before. */
export const IMPORT_ORDER: readonly ImportStep[] = [
  IMPORT_STEPS.liveCategories,
  IMPORT_STEPS.vodCategories,
  IMPORT_STEPS.serialCategories,
  IMPORT_STEPS.liveStreams,
  IMPORT_STEPS.vodStreams,
  IMPORT_STEPS.serialStreams,
];

/** What a stream step tells the store while it stores a fetched list. */
export interface StreamStepReport {
  /** A list of `length` entries came from the server and is about to be stored. */
  fetched(length: number): void;
  /** Rows stored so far of this list. */
  progress(count: number): void;
  /** The fetched list is stored; reading it back is all that is left of the step. */
  stored?(): void;
}

/** Reads the step's list from SQL, fetching and storing it first when SQL holds none of it. */
export async function runImportStep(
  step: ImportStep,
  playlistId: string,
  account: XtreamAccount,
  db: DatabaseService,
  api: XtreamApiService,
  report?: StreamStepReport,
): Promise<XtreamCategoryRow[] | XtreamContentRow[]> {
  if (step.kind === 'categories') {
    return timed(`import ${step.type} categories`, async () => {
      if (!(await db.hasXtreamCategories(playlistId, step.type))) {
        const answer = await api.getList(account, step.action);
        // Anything but an array counts as an empty list.
        if (Array.isArray(answer) && answer.length > 0) await db.saveXtreamCategories(playlistId, answer as XtreamCategory[], step.type);
      }
      return db.getXtreamCategories(playlistId, step.type);
    });
  }
  if (!(await db.hasXtreamContent(playlistId, step.type))) {
    // Where the host keeps the body, it is stored there and never comes to the page.
    const held = api.getListBody(account, step.action);
    if (held) {
      const rid = await timed(`import ${step.type} fetched`, () => held);
      const { length, stored } = await timed(`import ${step.type} stored`, () => db.storeXtreamContentBody(playlistId, rid, step.type));
      if (length !== null) {
        report?.fetched(length);
        if (length > 0) report?.progress(stored);
        report?.stored?.();
      }
      return timed(`import ${step.type} read back`, () => db.getXtreamContent(playlistId, step.type));
    }
    const answer = await api.getList(account, step.action);
    if (Array.isArray(answer)) {
      report?.fetched(answer.length);
      if (answer.length > 0) await db.saveXtreamContent(playlistId, answer as XtreamStream[], step.type, (count) => report?.progress(count));
      report?.stored?.();
    }
  }
  return db.getXtreamContent(playlistId, step.type);
}

/** One import per account at a time, across every library shell of the application. */
@Injectable({ providedIn: 'root' })
export class XtreamImportQueue {
  private readonly tails = new Map<string, Promise<unknown>>();

  /** Runs `work` once the previous import of the same account has ended, however it ended. */
  run<T>(playlistId: string, work: () => Promise<T>): Promise<T> {
    const previous = this.tails.get(playlistId) ?? Promise.resolve();
    const run = previous.then(work, work);
    const tail = run.catch(() => undefined);
    this.tails.set(playlistId, tail);
    void tail.then(() => {
      if (this.tails.get(playlistId) === tail) this.tails.delete(playlistId);
    });
    return run;
  }
}
