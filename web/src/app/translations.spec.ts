// Checks the language files under public/assets/i18n against "pt" and against the keys the code uses.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

import { TestBed } from '@angular/core/testing';
import { TranslateService } from '@ngx-translate/core';

import { provideTestTranslations } from './services/testing/translations';
import { Language } from './settings-store/settings.model';

const I18N_DIR = join(process.cwd(), 'public/assets/i18n');
const SOURCE_DIRS = [join(process.cwd(), 'src'), join(process.cwd(), 'shared')];

type Texts = { [name: string]: string | Texts };

/** Groups that only "pt" carries. */
const PT_ONLY_GROUPS = ['ACCOUNT_INFO', 'SEARCH', 'FAVORITES', 'PLAYER'];
/** Languages that also lack REMOTE_CONTROL, and those that also lack two top-level texts. */
const WITHOUT_REMOTE = ['de', 'ru', 'by', 'es', 'fr', 'ko', 'zh', 'zhtw'];
const WITHOUT_TOP_TEXTS = ['es', 'fr', 'ko', 'zh', 'zhtw'];
/** Keys the other files may carry though "pt" does not; no screen shows them. */
const EXTRAS = [
  'HOME.PLAYLISTS.GLOBAL_FAVORITES',
  'HOME.PLAYLISTS.GLOBAL_FAVORITES_DESCRIPTION',
  'HOME.XTREAM_PLAYLIST.TEST_CREDENTIALS',
  'HOME.XTREAM_PLAYLIST.URL_VALIDATION_ERROR',
];
/** Newer "pt" keys that "en" leaves to the fallback, besides the pt-only groups. */
const NEWER_THAN_EN = /^(HOME\.SERVER_LIST\.|HOME\.XTREAM_PLAYLIST\.TESTING_|HOME\.PLAYLISTS\.(LAST_UPDATE|NEEDS_UPDATE|UPDATE_WARNING)$|XTREAM\.(MARK_AS_|TOTAL_|WATCHED_EPISODES|WATCH_PROGRESS|NEW$|IN_PROGRESS|CONTINUE))/;
/**
 * The screens' texts as they must read: key → [Portuguese, English], English null where only the
 * Portuguese file carries the key (English then shows the Portuguese text).
 */
const SCREEN_TEXTS = JSON.parse(readFileSync(join(process.cwd(), 'src/app/screen-texts.json'), 'utf8')) as Record<
  string,
  [string, string | null]
>;
const PT_ONLY_KEYS = Object.keys(SCREEN_TEXTS).filter((key) => SCREEN_TEXTS[key][1] === null);
/**
 * Keys this program added beyond the shared key set. Unlike the shared keys, none is left to the Portuguese
 * fallback: "en" carries each, and so does every other file that holds the key's neighbours.
 */
const OWN_KEYS = [
  'HOME.DOWNLOADS_DESKTOP_ONLY',
  'HOME.PLAYLISTS.REMOVE_DIALOG.FAILURE',
  'PLAYER.BROADCAST_ENDED',
  'PLAYER.PLAYBACK_FAILED',
  'PLAYER.PROGRAM_UNUSABLE',
  'PORTALS.PAGINATOR.FIRST_PAGE',
  'PORTALS.PAGINATOR.ITEMS_PER_PAGE',
  'PORTALS.PAGINATOR.LAST_PAGE',
  'PORTALS.PAGINATOR.NEXT_PAGE',
  'PORTALS.PAGINATOR.OF',
  'PORTALS.PAGINATOR.PREVIOUS_PAGE',
  'SETTINGS.REMOTE_CONTROL_PORT_ERROR',
  'SETTINGS.SAVE_ERROR',
];
/** Size of the shared key set of "pt". */
const SHARED_KEY_COUNT = 354;
/** Keys that code may show although no file defines them (they show as the key). */
const UNDEFINED_ON_PURPOSE = ['HOME.PLAYLISTS.PLAYLIST_UPDATE_FAILED'];

function load(code: string): Texts {
  return JSON.parse(readFileSync(join(I18N_DIR, `${code}.json`), 'utf8')) as Texts;
}

function leafKeys(texts: Texts, prefix = ''): string[] {
  return Object.entries(texts).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : leafKeys(value, `${prefix}${name}.`),
  );
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name: string) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|html)$/.test(name) && !name.endsWith('.spec.ts') ? [path] : [];
  });
}

/** Every quoted dotted upper-case text in the code, such as 'HOME.TITLE'. */
function keysUsedByCode(): string[] {
  const found = new Set<string>();
  for (const file of SOURCE_DIRS.flatMap(sourceFiles)) {
    for (const match of readFileSync(file, 'utf8').matchAll(/['"`]([A-Z][A-Z0-9_]*(?:\.[A-Z0-9_]+)+)['"`]/g)) {
      found.add(match[1]);
    }
  }
  return [...found];
}

const CODES = Object.values(Language) as string[];
const pt = load('pt');
const ptKeys = new Set(leafKeys(pt));

describe('language files', () => {
  it('exist for exactly the seventeen languages', () => {
    expect(readdirSync(I18N_DIR).sort()).toEqual(CODES.map((code) => `${code}.json`).sort());
  });

  it.each(CODES)('%s.json is a JSON object of texts with upper-case names, at most four deep', (code) => {
    const texts = load(code);
    expect(typeof texts).toBe('object');
    for (const key of leafKeys(texts)) {
      expect(key.split('.').length, key).toBeLessThanOrEqual(4);
      expect(key, key).toMatch(/^[A-Z0-9_]+(\.[A-Z0-9_]+)*$/);
    }
  });

  it.each(CODES.filter((code) => code !== 'pt'))('%s.json has no key that "pt" lacks apart from the four extras', (code) => {
    const stray = leafKeys(load(code)).filter((key) => !ptKeys.has(key) && !EXTRAS.includes(key));
    expect(stray).toEqual([]);
  });

  it.each(CODES.filter((code) => code !== 'pt'))('%s.json lacks the groups only "pt" carries', (code) => {
    const texts = load(code);
    const absent = [...PT_ONLY_GROUPS];
    if (WITHOUT_REMOTE.includes(code)) absent.push('REMOTE_CONTROL');
    if (WITHOUT_TOP_TEXTS.includes(code)) absent.push('PLAYLISTS', 'INFORMATION');
    // A group the shared set leaves to "pt" may still hold this program's own keys.
    for (const group of absent) {
      const held = typeof texts[group] === 'object' ? leafKeys(texts[group], `${group}.`) : [];
      expect(texts[group] === undefined || held.every((key) => OWN_KEYS.includes(key)), `${code}: ${group}`).toBe(true);
    }
  });

  it('"pt" holds the shared keys and exactly the listed own keys besides', () => {
    // A key added to "pt" without being listed as the program's own fails here, so it cannot skip the checks below.
    for (const key of OWN_KEYS) expect(ptKeys.has(key), key).toBe(true);
    expect(ptKeys.size).toBe(SHARED_KEY_COUNT + OWN_KEYS.length);
  });

  it('"pt" has all 23 top-level members and every language label', () => {
    expect(Object.keys(pt)).toHaveLength(23);
    for (const member of Object.keys(Language)) expect(ptKeys.has(`LANGUAGES.${member}`), member).toBe(true);
  });

  it('keeps the placeholders of "pt" in every translation of the same key', () => {
    const placeholders = (text: string) => [...text.matchAll(/\{\{\s?(\w+)\s?\}\}/g)].map((m) => m[1]).sort();
    const lookup = (texts: Texts, key: string) =>
      key.split('.').reduce<string | Texts | undefined>((node, name) => (typeof node === 'object' ? node[name] : undefined), texts);
    for (const code of CODES) {
      const texts = load(code);
      for (const key of leafKeys(texts).filter((k) => ptKeys.has(k))) {
        expect(placeholders(lookup(texts, key) as string), `${code}: ${key}`).toEqual(placeholders(lookup(pt, key) as string));
      }
    }
  });
});

describe('keys used by the code', () => {
  const used = keysUsedByCode().filter((key) => !UNDEFINED_ON_PURPOSE.includes(key) && /^[A-Z_]+\./.test(key));
  const enKeys = new Set(leafKeys(load('en')));

  it('all exist in "pt"', () => {
    // Dotted texts that are not translation keys would show up here too; none are expected.
    expect(used.filter((key) => !ptKeys.has(key))).toEqual([]);
  });

  it('all exist in "en" unless "en" leaves them to the fallback on purpose', () => {
    const missing = used.filter(
      (key) =>
        !enKeys.has(key) &&
        (OWN_KEYS.includes(key) || (!PT_ONLY_GROUPS.includes(key.split('.')[0]) && !NEWER_THAN_EN.test(key) && !PT_ONLY_KEYS.includes(key))),
    );
    expect(missing).toEqual([]);
  });

  it('own keys exist in "en" and in every other file that holds their neighbours', () => {
    const ownUsed = OWN_KEYS.filter((key) => used.includes(key));
    expect(ownUsed.length).toBeGreaterThan(0);
    const missing = CODES.filter((code) => code !== 'pt').flatMap((code) => {
      const keys = leafKeys(load(code));
      const hasNeighbours = (key: string) => {
        const group = key.slice(0, key.lastIndexOf('.') + 1);
        return keys.some((other) => other.startsWith(group) && !other.slice(group.length).includes('.'));
      };
      return ownUsed.filter((key) => !keys.includes(key) && (code === 'en' || hasNeighbours(key))).map((key) => `${code}: ${key}`);
    });
    expect(missing).toEqual([]);
  });
});

describe('texts the screens show', () => {
  const lookup = (texts: Texts, key: string) =>
    key.split('.').reduce<string | Texts | undefined>((node, name) => (typeof node === 'object' ? node[name] : undefined), texts);

  it('"pt" and "en" hold the texts of the table; "en" leaves out the Portuguese-only keys', () => {
    const en = load('en');
    const wrong = Object.entries(SCREEN_TEXTS).flatMap(([key, [ptText, enText]]) => [
      ...(lookup(pt, key) === ptText ? [] : [`pt ${key}: ${String(lookup(pt, key))}`]),
      ...(lookup(en, key) === (enText ?? undefined) ? [] : [`en ${key}: ${String(lookup(en, key))}`]),
    ]);
    expect(wrong).toEqual([]);
  });

  it('read in English, with the Portuguese text where "en" has none', () => {
    TestBed.configureTestingModule({ providers: provideTestTranslations('en') });
    const translate = TestBed.inject(TranslateService);
    const shown = Object.keys(SCREEN_TEXTS).filter((key) => translate.instant(key) !== (SCREEN_TEXTS[key][1] ?? SCREEN_TEXTS[key][0]));
    expect(shown).toEqual([]);
    expect(translate.instant('HOME.TABS.SERVER_LIST_IMPORT')).toBe('Adicionar Lista');
  });
});
