// Holds the interface's floors against its import lines: a folder imports only its own floor and
// those below, features never import each other, the app enters a feature only through its
// routes file, and no files import each other in a loop.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';

/** Top to bottom; each entry names the rooms of one floor. */
const FLOORS: readonly { name: string; rooms: readonly string[]; apart?: boolean }[] = [
  { name: 'app', rooms: ['app'] },
  { name: 'features', rooms: ['home', 'player', 'xtream-library', 'xtream', 'stalker', 'downloads', 'settings', 'play-check'], apart: true },
  { name: 'playlist-list', rooms: ['playlist-list'] },
  { name: 'library', rooms: ['library'] },
  { name: 'portals', rooms: ['portals'] },
  { name: 'media', rooms: ['media'] },
  { name: 'shared', rooms: ['shared'] },
  { name: 'epg', rooms: ['epg'] },
  { name: 'core', rooms: ['services', 'state', 'settings-store'] },
  { name: 'ground', rooms: ['desktop-host.ts', 'automation.ts'] },
  { name: 'web/shared', rooms: ['web/shared'] },
];

/** Files of the interface, by path relative to web/, with their text. */
export type SourceTree = ReadonlyMap<string, string>;

const IMPORT_LINE = /(?:^|[;\s])(?:import|export)\s+(?:type\s+)?(?:[\w*{}\s,$]+\s+from\s+)?['"]([^'"]+)['"]|\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;

/** The relative modules a source names in its import and export lines and import() calls. */
export function importedModules(source: string): string[] {
  // Only comments that open a line: a '/*' inside a text ("video/*") must not swallow code.
  const withoutComments = source.replace(/^\s*\/\*[\s\S]*?\*\//gm, '').replace(/^\s*\/\/.*$/gm, '');
  return [...withoutComments.matchAll(IMPORT_LINE)].map((m) => m[1] ?? m[2]).filter((name) => name.startsWith('.'));
}

/** The room a file stands in: its first folder under src/app, a root file by name, or web/shared. */
export function roomOf(file: string): string {
  if (file.startsWith('shared/')) return 'web/shared';
  const inApp = file.replace(/^src\/app\//, '');
  if (inApp === file) return file;
  const [first, ...rest] = inApp.split('/');
  if (rest.length > 0) return first;
  return first === 'desktop-host.ts' || first === 'automation.ts' ? first : 'app';
}

function resolveModule(tree: SourceTree, from: string, name: string): string | undefined {
  const base = normalize(join(dirname(from), name));
  return [base, `${base}.ts`, `${base}.d.ts`, join(base, 'index.ts')].find((candidate) => tree.has(candidate));
}

/** Every import of the tree that one of the rules refuses, one readable line each. */
export function floorViolations(tree: SourceTree): string[] {
  const floorOf = new Map<string, number>();
  FLOORS.forEach((floor, index) => floor.rooms.forEach((room) => floorOf.set(room, index)));
  const apart = new Set(FLOORS.filter((floor) => floor.apart).flatMap((floor) => floor.rooms));
  const found: string[] = [];
  const edges = new Map<string, string[]>();

  for (const [file, source] of tree) {
    const room = roomOf(file);
    const floor = floorOf.get(room);
    if (floor === undefined) {
      found.push(`${file}: its folder "${room}" stands on no floor`);
      continue;
    }
    const targets: string[] = [];
    for (const name of importedModules(source)) {
      const target = resolveModule(tree, file, name);
      if (target === undefined) continue;
      targets.push(target);
      const targetRoom = roomOf(target);
      const targetFloor = floorOf.get(targetRoom);
      if (targetFloor === undefined || targetRoom === room) continue;
      const line = `${file} -> ${target}`;
      if (targetFloor < floor) found.push(`${line}: runs up from ${FLOORS[floor].name} to ${FLOORS[targetFloor].name}`);
      else if (targetFloor === floor && apart.has(room)) found.push(`${line}: a feature imports another feature`);
      else if (room === 'app' && apart.has(targetRoom) && target !== `src/app/${targetRoom}/${targetRoom}.routes.ts`)
        found.push(`${line}: the app enters a feature only through its routes file`);
    }
    edges.set(file, targets);
  }
  return [...found, ...circles(edges)];
}

/** One line per loop of files that import each other. */
function circles(edges: ReadonlyMap<string, readonly string[]>): string[] {
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const found: string[] = [];
  const visit = (file: string): void => {
    state.set(file, 'open');
    path.push(file);
    for (const next of edges.get(file) ?? []) {
      if (state.get(next) === 'open') found.push(`circle: ${[...path.slice(path.indexOf(next)), next].join(' -> ')}`);
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(file, 'done');
  };
  for (const file of edges.keys()) if (!state.has(file)) visit(file);
  return found;
}

function readTree(root: string, dirs: readonly string[]): Map<string, string> {
  const tree = new Map<string, string>();
  const walk = (dir: string): void => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.ts')) tree.set(relative(root, path), readFileSync(path, 'utf8'));
    }
  };
  dirs.forEach((dir) => walk(join(root, dir)));
  return tree;
}

describe('the floors of the interface', () => {
  it('hold in the tree as it stands', () => {
    expect(floorViolations(readTree(process.cwd(), ['src/app', 'shared']))).toEqual([]);
  });

  it.each([
    ['a feature importing another', { 'src/app/home/a.ts': "import { b } from '../player/b';", 'src/app/player/b.ts': '' }, 'a feature imports another feature'],
    ['a lower floor importing a higher one', { 'src/app/services/a.ts': "import type { B } from '../shared/b';", 'src/app/shared/b.ts': '' }, 'runs up from core to shared'],
    ['a lazy import running up', { 'src/app/shared/a.ts': "const load = () => import('../settings/settings.component');", 'src/app/settings/settings.component.ts': '' }, 'runs up from shared to features'],
    ['web/shared reaching into the app', { 'shared/a.ts': "export { b } from '../src/app/state/b';", 'src/app/state/b.ts': '' }, 'runs up from web/shared to core'],
    ['the app reaching past a routes file', { 'src/app/app.component.ts': "import { X } from './xtream/x.component';", 'src/app/xtream/x.component.ts': '' }, 'only through its routes file'],
    ['a folder on no floor', { 'src/app/extras/a.ts': '' }, 'stands on no floor'],
    ['files importing each other', { 'src/app/state/a.ts': "import { b } from '../services/b';", 'src/app/services/b.ts': "import { a } from '../state/a';" }, 'circle: '],
  ])('refuse %s', (_case, files, reason) => {
    const found = floorViolations(new Map(Object.entries(files)));
    expect(found).toHaveLength(1);
    expect(found[0]).toContain(reason);
  });

  it('let a floor use itself and those below, and the app mount routes files', () => {
    const tree = new Map(
      Object.entries({
        'src/app/app.routes.ts': "import { homeRoutes } from './home/home.routes';",
        'src/app/home/home.routes.ts': "import { x } from '../library/x';\n// import { y } from '../player/y';",
        'src/app/library/x.ts': "import { a } from '../media/a';\nimport type { P } from '../../../shared/p';",
        'src/app/media/a.ts': "export * from './b';\nimport '../state/c';",
        'src/app/media/b.ts': '',
        'src/app/state/c.ts': "import { d } from '../services/d';",
        'src/app/services/d.ts': "import { isDesktopHost } from '../desktop-host';",
        'src/app/desktop-host.ts': '',
        'src/app/player/y.ts': '',
        'shared/p.ts': '',
      }),
    );
    expect(floorViolations(tree)).toEqual([]);
  });
});
