// The program as a packager lays it out: `cmake --install` into a DESTDIR (desktop entry,
// metainfo, theme icons, the web process extension), the installed program started to its
// home page, and the .deb that CPack builds from the same rules.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { gunzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { launch, pageShot, removeDir, waitForApp } from '../lib/desktop.mjs';
import { captureOnFailure, ensureDisplay, stopDisplay } from '../lib/display.mjs';
import { REPO_ROOT } from '../lib/paths.mjs';
import { listenLoopback } from '../lib/teardown.mjs';
import { waitFor } from '../lib/wait.mjs';
import { tempDir } from '../lib/temp.mjs';

const BUILD = process.env.CORVANE_BUILD_DIR || path.join(REPO_ROOT, 'build');
const APP_ID = 'com.halbryn.dev';
const EXTENSION = 'libcorvane_page_bytes.so';
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];
const DEB = 'corvane-player_2.0.0_amd64.deb';

after(() => stopDisplay());

/** Runs a tool and fails with its output unless it exits 0. */
function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024, ...options });
  assert.equal(result.error, undefined, `${command}: ${result.error?.message}`);
  assert.equal(result.status, 0, `${command} ${args.join(' ')} exited ${result.status}\n${result.stdout}\n${result.stderr}`);
  return result.stdout;
}

/** Every file under dir, as paths relative to it. */
function filesUnder(dir) {
  return readdirSync(dir, { recursive: true })
    .filter((name) => statSync(path.join(dir, name)).isFile())
    .sort();
}

/** The [Desktop Entry] group as a map. */
function desktopEntry(file) {
  const entry = new Map();
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const match = /^([A-Za-z]+)=(.*)$/.exec(line);
    if (match) entry.set(match[1], match[2]);
  }
  return entry;
}

/** The page reads an HTTP body through the host; returns its length. */
async function readBodyThroughHost(driver, size) {
  const body = Buffer.alloc(size, 7);
  const server = await listenLoopback(createServer((req, res) => res.end(body)));
  try {
    return await driver.executeAsyncScript(
      `const [url, done] = arguments;
       (async () => {
         const ipc = window.__CORVANE_IPC__;
         const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url, headers: {} });
         await ipc.invoke('plugin:http|fetch_send', { rid });
         return (await ipc.readBody(rid)).length;
       })().then(done, (error) => done(String(error)));`,
      `${server.url}/body`,
    );
  } finally {
    await server.close();
  }
}

/** The extension files that the program with this pid and its helpers (the web process) have loaded. */
function extensionsLoadedBy(pid) {
  const parents = new Map();
  for (const name of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      // The parent is the second field after the parenthesised command name.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(name, stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    } catch {
      // Gone meanwhile.
    }
  }
  const family = new Set([String(pid)]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [child, parent] of parents) {
      if (family.has(parent) && !family.has(child)) {
        family.add(child);
        grew = true;
      }
    }
  }
  const loaded = new Set();
  for (const member of family) {
    try {
      for (const line of readFileSync(`/proc/${member}/maps`, 'utf8').split('\n')) {
        if (line.endsWith(`/${EXTENSION}`)) loaded.add(line.slice(line.indexOf('/')));
      }
    } catch {
      // Gone meanwhile.
    }
  }
  return [...loaded];
}

/** The undefined dynamic symbols of an ELF file, without their versions. */
function importedSymbols(file) {
  return run('readelf', ['--dyn-syms', '-W', file])
    .split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((columns) => columns[6] === 'UND' && columns[7])
    .map((columns) => columns[7].replace(/@.*$/, ''));
}

/** The program window's class and icon size, as the window manager sees them. */
async function windowFacts(title) {
  const display = await ensureDisplay();
  const env = { ...process.env, DISPLAY: display.name };
  const tree = run('xwininfo', ['-root', '-tree'], { env });
  // GTK's hidden 10×10 leader window carries the class too; the window is the large one.
  const [window] = tree
    .split('\n')
    .map((line) => /(0x[0-9a-f]+) "([^"]*)": \("([^"]*)" "([^"]*)"\)\s+(\d+)x(\d+)/.exec(line))
    .filter((match) => match && match[2] === title)
    .map(([, id, , resName, resClass, w, h]) => ({ id, resName, resClass, area: Number(w) * Number(h) }))
    .sort((a, b) => b.area - a.area);
  assert.ok(window, `no window "${title}" in\n${tree}`);
  const { id, resName, resClass } = window;
  // The icon's first two numbers are its width and height (xprop draws no icon this large).
  const props = run('xprop', ['-id', id, '-notype', '-f', '_NET_WM_ICON', '32c', ' = $0, $1\n', '_NET_WM_PID', '_NET_WM_ICON'], { env });
  const size = /_NET_WM_ICON = (\d+), (\d+)/.exec(props);
  return {
    pid: Number(/_NET_WM_PID = (\d+)/.exec(props)?.[1]),
    resName,
    resClass,
    icon: size ? `${size[1]}x${size[2]}` : props.slice(0, 200),
  };
}

describe('installed into a DESTDIR', () => {
  let destdir;
  let files;

  before(() => {
    destdir = tempDir('corvane-e2e-install-');
    run('cmake', ['--install', BUILD, '--prefix', '/usr'], { env: { ...process.env, DESTDIR: destdir } });
    files = filesUnder(destdir);
  });

  after(() => removeDir(destdir));

  const installed = (name) => path.join(destdir, name);

  test('lays out the program, its extension, the desktop entry, the metainfo and the icons', () => {
    assert.ok(files.includes('usr/bin/corvane-player'), files.join('\n'));
    assert.ok(statSync(installed('usr/bin/corvane-player')).mode & 0o111, 'the program is not executable');
    assert.ok(!files.some((f) => f.startsWith('usr/bin/webext')), 'the extension belongs under lib, not beside the program');
    assert.ok(files.some((f) => /^usr\/lib\/([^/]+\/)?corvane-player\/webext\/libcorvane_page_bytes\.so$/.test(f)), files.join('\n'));
    for (const size of ICON_SIZES) {
      const icon = `usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`;
      assert.ok(files.includes(icon), `${icon} missing`);
      assert.equal(run('identify', ['-format', '%wx%h', installed(icon)]), `${size}x${size}`, icon);
    }
    assert.ok(files.includes('usr/share/doc/corvane-player/copyright'));
    const manual = gunzipSync(readFileSync(installed('usr/share/man/man1/corvane-player.1.gz'))).toString();
    for (const section of ['NAME', 'SYNOPSIS', 'OPTIONS', 'FILES', 'ENVIRONMENT']) assert.match(manual, new RegExp(`^\\.SH ${section}$`, 'm'), section);
  });

  test('has its program and extension built with Debian\'s hardening', () => {
    const program = installed('usr/bin/corvane-player');
    const extension = installed(files.find((f) => f.endsWith(EXTENSION)));
    for (const file of [program, extension]) {
      const dynamic = run('readelf', ['-dW', file]);
      assert.match(dynamic, /\(FLAGS\)\s+BIND_NOW/, `${file}: no BIND_NOW\n${dynamic}`);
      assert.match(dynamic, /\(FLAGS_1\)\s+Flags:.* NOW/, `${file}: no FLAGS_1 NOW\n${dynamic}`);
      assert.match(run('readelf', ['-lW', file]), /^\s*GNU_RELRO\s/m, `${file}: no RELRO segment`);
      const imports = importedSymbols(file);
      assert.ok(imports.includes('__stack_chk_fail'), `${file}: no stack protector`);
    }
    assert.match(run('readelf', ['-hW', program]), /Type:\s+DYN/, 'the program is position-independent');
    // The extension calls no function whose size the compiler knows; the program does.
    const checked = importedSymbols(program).filter((name) => /^__\w+_chk$/.test(name) && name !== '__stack_chk_fail');
    assert.ok(checked.length > 0, 'the program imports no _FORTIFY_SOURCE checked functions');
  });

  test('has a desktop entry and metainfo that the validators accept', () => {
    const entryFile = installed(`usr/share/applications/${APP_ID}.desktop`);
    assert.equal(run('desktop-file-validate', [entryFile]), '', 'desktop-file-validate reported something');
    const entry = desktopEntry(entryFile);
    assert.equal(entry.get('Name'), 'Corvane Player');
    assert.equal(entry.get('Categories'), 'AudioVideo;Video;Player;TV;');
    assert.equal(entry.get('Exec'), 'corvane-player');
    assert.equal(entry.get('Icon'), APP_ID);
    // This release adds Xtream Codes accounts only: the entry is not found by kinds it cannot add.
    assert.equal(entry.get('Keywords'), 'IPTV;Xtream;EPG;television;');

    const metainfo = installed(`usr/share/metainfo/${APP_ID}.metainfo.xml`);
    run('appstreamcli', ['validate', '--no-net', metainfo]);
    const xml = readFileSync(metainfo, 'utf8');
    assert.match(xml, new RegExp(`<id>${APP_ID}</id>`));
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_ID}.desktop</launchable>`));
    assert.match(xml, /<release version="2\.0\.0"/);
    const keywords = [...xml.matchAll(/<keyword>([^<]*)<\/keyword>/g)].map((m) => m[1]);
    assert.deepEqual(keywords, ['IPTV', 'Xtream', 'EPG']);
  });

  test('starts the installed program to the home page, with its extension and the entry\'s class and icon', async (t) => {
    const app = await launch(undefined, {}, { bin: installed('usr/bin/corvane-player') });
    try {
      await captureOnFailure('install', t, async () => {
        await waitForApp(app.driver);
        await waitFor(app.driver, `return !!document.querySelector('app-home');`, Boolean, 'the home page');

        // The frame with the entry's icon, and the page as the view draws it.
        await app.screenshot('install-window');
        await pageShot(app.driver, 'install-home');
        const entry = desktopEntry(installed(`usr/share/applications/${APP_ID}.desktop`));
        const { pid, ...facts } = await windowFacts('Corvane Player');
        assert.deepEqual(facts, { resName: entry.get('StartupWMClass'), resClass: entry.get('StartupWMClass'), icon: '256x256' });

        // The page's byte answers come through the installed extension, mapped by the web process.
        assert.equal(await readBodyThroughHost(app.driver, 4 * 1024 * 1024), 4 * 1024 * 1024);
        assert.deepEqual(extensionsLoadedBy(pid), [installed(files.find((f) => f.endsWith(EXTENSION)))]);
      });
    } finally {
      await app.close();
    }
  });

  test('a copy of the executable alone still starts, without the extension', async (t) => {
    // With the package installed on this machine the copy would find the installed extension.
    const systemDir = files.find((f) => f.endsWith(EXTENSION)).replace(/\/[^/]+$/, '');
    if (existsSync(path.join('/', systemDir))) return t.skip(`the package is installed here (/${systemDir})`);
    const alone = path.join(destdir, 'alone');
    mkdirSync(alone);
    copyFileSync(installed('usr/bin/corvane-player'), path.join(alone, 'corvane-player'));
    const app = await launch(undefined, {}, { bin: path.join(alone, 'corvane-player') });
    try {
      await captureOnFailure('install-alone', t, async () => {
        await waitForApp(app.driver);
        await waitFor(app.driver, `return !!document.querySelector('app-home');`, Boolean, 'the home page');
        // The bytes come the slower way, through the app:// scheme.
        assert.equal(await readBodyThroughHost(app.driver, 256 * 1024), 256 * 1024);
        assert.deepEqual(extensionsLoadedBy((await windowFacts('Corvane Player')).pid), []);
      });
    } finally {
      await app.close();
    }
  });
});

describe('the package', () => {
  let outDir;
  let deb;

  before(() => {
    outDir = tempDir('corvane-e2e-package-');
    run('cpack', ['-G', 'DEB', '--config', path.join(BUILD, 'CPackConfig.cmake'), '-B', outDir]);
    deb = path.join(outDir, DEB);
  });

  after(() => removeDir(outDir));

  test(`is ${DEB}, with its dependencies from the binary and the players as suggestions`, () => {
    assert.ok(existsSync(deb), `${DEB} not among ${readdirSync(outDir).join(', ')}`);
    const info = run('dpkg-deb', ['-I', deb]);
    const field = (name) => new RegExp(`^ ${name}: (.*)$`, 'm').exec(info)?.[1] ?? '';
    assert.equal(field('Package'), 'corvane-player');
    assert.equal(field('Version'), '2.0.0');
    assert.equal(field('Architecture'), 'amd64');
    assert.match(field('Maintainer'), /^.+ <[^@\s]+@[^@\s]+>$/);
    const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
    // From dpkg-shlibdeps: the libraries the program and its extension link.
    for (const lib of ['libc6', 'libstdc++6', 'libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsqlite3-0', 'libcurl4', 'libsodium23']) {
      assert.ok(depends.includes(lib), `Depends lacks ${lib}: ${field('Depends')}`);
    }
    for (const plugin of ['gstreamer1.0-plugins-good', 'gstreamer1.0-plugins-bad', 'gstreamer1.0-libav']) {
      assert.ok(depends.includes(plugin), `Depends lacks ${plugin}: ${field('Depends')}`);
    }
    assert.deepEqual(field('Suggests').split(/,\s*/).sort(), ['mpv', 'vlc']);
    assert.ok(!depends.includes('mpv') && !depends.includes('vlc'), field('Depends'));
  });

  test('holds the installed layout, owned by root', () => {
    const listing = run('dpkg-deb', ['-c', deb])
      .trim()
      .split('\n')
      .map((line) => line.split(/\s+/));
    const owners = new Set(listing.map((columns) => columns[1]));
    assert.deepEqual([...owners], ['root/root']);
    const entries = new Map(listing.map((columns) => [columns[5].replace(/^\.\//, ''), columns[0]]));
    const expect = {
      'usr/bin/corvane-player': '-rwxr-xr-x',
      [`usr/share/applications/${APP_ID}.desktop`]: '-rw-r--r--',
      [`usr/share/metainfo/${APP_ID}.metainfo.xml`]: '-rw-r--r--',
      [`usr/share/icons/hicolor/256x256/apps/${APP_ID}.png`]: '-rw-r--r--',
      'usr/share/doc/corvane-player/copyright': '-rw-r--r--',
      'usr/share/doc/corvane-player/changelog.gz': '-rw-r--r--',
      'usr/share/man/man1/corvane-player.1.gz': '-rw-r--r--',
    };
    for (const [name, mode] of Object.entries(expect)) assert.equal(entries.get(name), mode, name);
    const extension = [...entries.keys()].find((name) => name.endsWith(`/corvane-player/webext/${EXTENSION}`));
    assert.ok(extension?.startsWith('usr/lib/'), [...entries.keys()].join('\n'));
    assert.equal(entries.get(extension), '-rw-r--r--');
    // Only under /usr, nothing of the build or the tests.
    assert.deepEqual([...entries.keys()].filter((name) => name && !name.startsWith('usr/')), []);
    assert.deepEqual([...entries.keys()].filter((name) => /test|bench|\.a$/.test(name)), []);
  });

  test('lintian reports no error and no missing hardening', () => {
    // With the informational tags too: the hardening ones are among them.
    const result = spawnSync('lintian', ['--display-info', '--fail-on', 'error', deb], { encoding: 'utf8' });
    assert.equal(result.error, undefined, result.error?.message);
    assert.equal(result.status, 0, `lintian:\n${result.stdout}${result.stderr}`);
    assert.doesNotMatch(result.stdout, /^E: /m, result.stdout);
    // Built with the hardening flags: full RELRO, BIND_NOW, the fortified functions.
    assert.doesNotMatch(result.stdout, /hardening-no-(bindnow|fortify-functions|relro|pie)/, result.stdout);
    // The manual page is shipped, and one lintian can read.
    assert.doesNotMatch(result.stdout, /no-manual-page|manpage-has-/, result.stdout);
  });
});
