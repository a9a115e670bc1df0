// The local database through the page's SQL service, and the command channel's argument texts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  invoke,
  launch,
  makeProfile,
  paintedShot,
  removeDir,
  runDirect,
  STARTUP_NOTICE_TITLE,
  STARTUP_NOTICE_TITLE_EN,
  waitForApp,
} from '../lib/desktop.mjs';
import { openDisplay, stopDisplay, captureOnFailure } from '../lib/display.mjs';
import { closeAll } from '../lib/teardown.mjs';
import { waitFor } from '../lib/wait.mjs';

const DB = 'sqlite:database.db';

after(() => stopDisplay());

describe('database from the page', () => {
  let app;
  let profileDir;

  before(async () => {
    profileDir = makeProfile();
    app = await launch(profileDir);
    await waitForApp(app.driver);
  });

  after(() =>
    closeAll(
      () => app?.close(),
      () => profileDir && removeDir(profileDir),
    ),
  );

  const sql = async (command, query, values = []) => {
    const answer = await invoke(app.driver, `plugin:sql|${command}`, { db: DB, query, values });
    assert.equal(answer.ok, true, `${query}: ${answer.error}`);
    return answer.value;
  };

  test('loads the database opened at start, private to the user', async (t) => {
    await capture(t, async () => {
      assert.deepEqual(await invoke(app.driver, 'plugin:sql|load', { db: DB }), { ok: true, value: DB });
      const file = path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.equal(statSync(path.dirname(file)).mode & 0o777, 0o700);
    });
  });

  test('a rolled-back transaction leaves nothing behind', async (t) => {
    await capture(t, async () => {
      const insert = "INSERT INTO playlists (id, name, type) VALUES (?, ?, 'xtream')";
      await sql('execute', 'BEGIN TRANSACTION');
      assert.equal((await sql('execute', insert, ['e2e-a', 'First'])).rowsAffected, 1);
      await sql('execute', insert, ['e2e-b', 'Second']);
      // Same connection: the open transaction's rows are visible to the page.
      assert.deepEqual(await sql('select', "SELECT count(*) AS n FROM playlists WHERE id LIKE 'e2e-%'"), [{ n: 2 }]);
      await sql('execute', 'ROLLBACK');
      assert.deepEqual(await sql('select', "SELECT id FROM playlists WHERE id LIKE 'e2e-%'"), []);
    });
  });

  test('a statement error rejects with the database text', async (t) => {
    await capture(t, async () => {
      const answer = await invoke(app.driver, 'plugin:sql|execute', {
        db: DB,
        query: 'INSERT INTO categories (playlist_id, name, type, xtream_id) VALUES (?, ?, ?, ?)',
        values: ['nobody', 'News', 'live', 1],
      });
      assert.deepEqual(answer, {
        ok: false,
        bare: true,
        error: 'error returned from database: (code: 787) FOREIGN KEY constraint failed',
      });
    });
  });

  test('close_mpv_process rejects a negative process id with the decoding text', async (t) => {
    await capture(t, async () => {
      assert.deepEqual(await invoke(app.driver, 'close_mpv_process', { processId: -1 }), {
        ok: false,
        bare: true,
        error: 'invalid args `processId` for command `close_mpv_process`: invalid value: integer `-1`, expected u32',
      });
    });
  });
});

describe('database start-up failures', () => {
  test('exits with 101 naming the cause when database.db is not a database', async (t) => {
    const profileDir = makeProfile();
    const configDir = path.join(profileDir, 'config', 'com.halbryn.dev');
    mkdirSync(configDir, { mode: 0o700 });
    writeFileSync(path.join(configDir, 'database.db'), 'x'.repeat(200));
    let result;
    try {
      result = await runDirect({ profileDir, noticeShot: 'database-not-a-database-notice' });
    } finally {
      removeDir(profileDir);
    }
    assert.equal(result.timedOut, false, 'the program kept running');
    assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
    assert.match(result.stderr, /error returned from database: \(code: 26\) file is not a database/);
    assert.equal(result.notice?.title, STARTUP_NOTICE_TITLE);
  });

  test('a migrations table changed by another program stops the start with a message naming why and where', async () => {
    const profileDir = makeProfile();
    let result;
    try {
      const first = await launch(profileDir);
      try {
        await waitForApp(first.driver);
      } finally {
        await first.close();
      }
      // As a foreign tool would, on the file the program made.
      const file = path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db');
      execFileSync('sqlite3', [file, "UPDATE schema_migrations SET checksum = x'00' WHERE version = 1"]);
      result = await runDirect({ profileDir, noticeShot: 'database-migrations-changed-notice' });
    } finally {
      removeDir(profileDir);
    }
    assert.equal(result.timedOut, false, 'the program kept running');
    assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
    assert.match(
      result.stderr,
      /^error while running application: failed to initialize plugin `sql`: migration 1 was previously applied but has been modified$/m,
    );
    // The picture (e2e/out/database-migrations-changed-notice.png) shows the reason and the folder.
    assert.deepEqual(result.notice && { title: result.notice.title }, { title: STARTUP_NOTICE_TITLE });
  });
});

// A profile whose database the program made and closed, as a user's is.
async function profileWithDatabase() {
  const profileDir = makeProfile();
  const first = await launch(profileDir);
  try {
    await waitForApp(first.driver);
  } finally {
    await first.close();
  }
  return { profileDir, file: path.join(profileDir, 'config', 'com.halbryn.dev', 'database.db') };
}

// The lines of a failed start's message on standard error, from its title to its technical line.
function messageLines(stderr, title) {
  const lines = stderr.split('\n');
  const at = lines.indexOf(title);
  return at < 0 ? [] : lines.slice(at, at + 6);
}

describe('a database file that cannot be written', () => {
  // SQLite opens such a file read-only without a word: the window used to open and every save failed
  // with "(code: 8) attempt to write a readonly database".
  const ways = [
    {
      // The user's own file at 0444, as a profile restored from a backup has it; the user is not
      // root, who may write any file, so the program runs as nobody.
      name: 'the user\'s own file at 0444',
      shot: 'database-read-only-0444-notice',
      prepare: (profileDir, file) => {
        chmodSync(file, 0o444);
        execFileSync('chown', ['-R', 'nobody:nogroup', profileDir]);
      },
      wrap: ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--'],
      error: 'Permission denied (os error 13)',
    },
    {
      name: 'an immutable file',
      shot: 'database-read-only-immutable-notice',
      prepare: (profileDir, file) => execFileSync('chattr', ['+i', file]),
      undo: (file) => execFileSync('chattr', ['-i', file]),
      error: 'Operation not permitted (os error 1)',
    },
    {
      // A read-only medium: the data folder mounted read-only, in a mount namespace of the program's own.
      name: 'a file on a read-only medium',
      shot: 'database-read-only-medium-notice',
      prepare: () => {},
      wrap: (folder) => ['unshare', '-m', 'sh', '-c', 'mount --bind -o ro "$0" "$0" && exec "$@"', folder],
      error: 'Read-only file system (os error 30)',
    },
  ];
  for (const way of ways) {
    test(`${way.name} stops the start with the message window and 101, and is left as it was`, async (t) => {
      const { profileDir, file } = await profileWithDatabase();
      let result;
      let before;
      let left;
      try {
        way.prepare(profileDir, file);
        // The file and the companions the closed program left beside it, mode for mode and byte for byte;
        // the -shm only by its mode, as it is SQLite's shared memory, which any reader may rebuild.
        const look = () =>
          readdirSync(path.dirname(file))
            .filter((name) => name.startsWith('database.db'))
            .map((name) => {
              const entry = path.join(path.dirname(file), name);
              const bytes = name.endsWith('-shm') ? '' : createHash('sha256').update(readFileSync(entry)).digest('hex');
              return `${name} ${statSync(entry).mode.toString(8)} ${bytes}`;
            });
        before = look();
        const wrap = typeof way.wrap === 'function' ? way.wrap(path.dirname(file)) : way.wrap;
        result = await runDirect({ profileDir, noticeShot: way.shot, wrap });
        left = look();
      } finally {
        way.undo?.(file);
        removeDir(profileDir);
      }
      assert.equal(result.timedOut, false, `the program kept running (a window opened?)\nstderr:\n${result.stderr}`);
      assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
      assert.deepEqual(messageLines(result.stderr, STARTUP_NOTICE_TITLE), [
        STARTUP_NOTICE_TITLE,
        'O arquivo da sua biblioteca não pode ser gravado: nada do que você fizer seria guardado.',
        `Arquivo: ${file}`,
        'O que fazer: Dê a si mesmo o direito de gravar nele (por exemplo, chmod 600) ou, se ele estiver numa mídia ' +
          'somente leitura, copie a pasta para o seu disco. Para começar com uma biblioteca nova, mova este arquivo ' +
          '(e database.db-wal e database.db-shm, se existirem) para outra pasta e abra o programa de novo. O programa ' +
          'nunca apaga este arquivo.',
        'Detalhe técnico:',
        'error while running application: failed to initialize plugin `sql`: the database file cannot be written: ' +
          `${file}: ${way.error}`,
      ]);
      // The picture (e2e/out/<shot>.png) shows the same text.
      assert.equal(result.notice?.title, STARTUP_NOTICE_TITLE);
      t.diagnostic(`${way.name}: status ${result.status}, window ${result.notice.width}×${result.notice.height}`);
      assert.ok(before.some((entry) => entry.startsWith('database.db ')));
      assert.deepEqual(left, before, 'the database or its companions changed');
    });
  }
});

describe('the message window of a failed start', () => {
  // Two cases, each in its language, on the two screen sizes the program is laid out for, closed by
  // Enter and by Escape: the window fits, its text is whole, and the keyboard ends the wait.
  const cases = [
    {
      name: 'not a database',
      prepare: (file) => writeFileSync(file, 'x'.repeat(200)),
      env: {},
      title: STARTUP_NOTICE_TITLE,
      sentence: 'O arquivo da sua biblioteca está danificado ou não é um banco de dados do Corvane Player.',
    },
    {
      name: 'a newer version',
      prepare: (file) =>
        execFileSync('sqlite3', [
          file,
          "INSERT INTO schema_migrations VALUES (9999, 'later', CURRENT_TIMESTAMP, 1, x'00', 0)",
        ]),
      env: { LANGUAGE: 'en_GB:en' },
      title: STARTUP_NOTICE_TITLE_EN,
      sentence: "Your library's file was made by a newer version of Corvane Player.",
    },
  ];
  for (const size of ['800x600', '1280x960']) {
    for (const [index, c] of cases.entries()) {
      const key = index === 0 ? 'Escape' : 'Return';
      test(`${c.name} at ${size}: its own sentence and the file, closed by ${key}`, async (t) => {
        const { profileDir, file } = await profileWithDatabase();
        const display = await openDisplay(size);
        let result;
        try {
          c.prepare(file);
          result = await runDirect({
            profileDir,
            env: c.env,
            display,
            noticeKey: key,
            noticeShot: `database-notice-${c.name.replaceAll(' ', '-')}-${size}`,
          });
        } finally {
          display.stop();
          removeDir(profileDir);
        }
        assert.equal(result.timedOut, false, `the window did not close on ${key}\nstderr:\n${result.stderr}`);
        assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
        const lines = messageLines(result.stderr, c.title);
        assert.deepEqual(lines.slice(0, 3), [c.title, c.sentence, `${c.title === STARTUP_NOTICE_TITLE ? 'Arquivo' : 'File'}: ${file}`]);
        assert.equal(result.notice?.title, c.title);
        t.diagnostic(`${c.name} at ${size}: window ${result.notice.width}×${result.notice.height}`);
        const [width, height] = size.split('x').map(Number);
        assert.ok(result.notice.width <= width && result.notice.height <= height,
          `the window (${result.notice.width}×${result.notice.height}) is larger than the screen ${size}`);
      });
    }
  }
});

describe('a full disk or a folder that cannot be written', () => {
  // SQLite reports both as a file it cannot open or read: the window said "O arquivo da sua biblioteca não pode
  // ser lido." with chmod advice for the file, where the disk was full or the folder was root's.
  const digest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
  const cases = [
    {
      name: 'a full disk',
      // The config folder becomes a small disk of its own (a tmpfs in a mount namespace of the program's own)
      // holding a copy of the library, filled to its last byte. The disk goes with the namespace, so the
      // wrapper tells what it left on standard error once the program has ended.
      prepare: () => {},
      wrap: (profileDir) => [
        'unshare', '-m', 'sh', '-c',
        'config=$0; keep=$1; shift; cp -a "$config" "$keep" && mount -t tmpfs -o size=4m tmpfs "$config" && ' +
          'cp -a "$keep/." "$config/" && { cat /dev/zero > "$config/filler" 2>/dev/null; true; } && ' +
          '{ "$@"; status=$?; rm "$config/filler"; echo "left: $(sha256sum < "$config/com.halbryn.dev/database.db" | cut -c1-64) ' +
          '$(ls -A "$config/com.halbryn.dev" | tr "\n" " ")" >&2; exit $status; }',
        path.join(profileDir, 'config'),
        path.join(profileDir, 'kept-config'),
      ],
      env: {},
      title: STARTUP_NOTICE_TITLE,
      lines: (profileDir, folder) => [
        'O disco onde fica a sua biblioteca está cheio: não há espaço para abri-la.',
        `Pasta: ${folder}`,
        `O que fazer: Libere espaço no disco montado em ${path.join(profileDir, 'config')} (restam 0 bytes livres) e ` +
          'abra o programa de novo.',
        'Detalhe técnico:',
        'error while running application: failed to initialize plugin `sql`: error returned from database: (code: ' +
          '4874) disk I/O error',
      ],
    },
    {
      name: 'a folder of root\'s around the user\'s own library',
      // The user is not root, who may write any folder: the program runs as nobody, whose profile it is but for
      // the data folder, left root's at 0755.
      prepare: (profileDir, folder) => {
        execFileSync('chown', ['-R', 'nobody:nogroup', profileDir]);
        execFileSync('chown', ['root:root', folder]);
        chmodSync(folder, 0o755);
      },
      wrap: () => ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups', '--'],
      env: { LANGUAGE: 'en_GB:en' },
      title: STARTUP_NOTICE_TITLE_EN,
      lines: (profileDir, folder) => [
        "Your library's folder cannot be written: Corvane Player cannot save anything in it.",
        `Folder: ${folder}`,
        `What to do: Give the folder back to yourself, for example with sudo chown "$USER" '${folder}' and chmod ` +
          `u+rwx '${folder}', then start the program again.`,
        'Technical detail:',
        'error while running application: failed to initialize plugin `sql`: error returned from database: (code: ' +
          '1544) attempt to write a readonly database',
      ],
    },
  ];
  for (const size of ['1280x960', '800x600']) {
    for (const [index, c] of cases.entries()) {
      const key = index === 0 ? 'Return' : 'Escape';
      test(`${c.name} at ${size}: named as such with what to do, the library left as it was`, async (t) => {
        const { profileDir, file } = await profileWithDatabase();
        const folder = path.dirname(file);
        const display = await openDisplay(size);
        const before = digest(file);
        const names = readdirSync(folder).sort();
        let result;
        let after;
        try {
          c.prepare(profileDir, folder);
          result = await runDirect({
            profileDir,
            env: c.env,
            display,
            noticeKey: key,
            wrap: c.wrap(profileDir),
            noticeShot: `database-notice-${c.name.replaceAll(/\W+/g, '-')}-${size}`,
          });
          after = { digest: digest(file), names: readdirSync(folder).sort() };
        } finally {
          display.stop();
          removeDir(profileDir);
        }
        assert.equal(result.timedOut, false, `the window did not close on ${key}\nstderr:\n${result.stderr}`);
        assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
        const expected = [c.title, ...c.lines(profileDir, folder)];
        assert.deepEqual(messageLines(result.stderr, c.title).slice(0, expected.length), expected);
        assert.equal(result.notice?.title, c.title);
        t.diagnostic(`${c.name} at ${size}: window ${result.notice.width}×${result.notice.height}, drawn at ` +
          `${(result.notice.drawnMs / 1000).toFixed(2)} s`);
        const [width, height] = size.split('x').map(Number);
        assert.ok(result.notice.width <= width && result.notice.height <= height,
          `the window (${result.notice.width}×${result.notice.height}) is larger than the screen ${size}`);
        // The library byte for byte, and nothing made beside it: on the full disk as its wrapper saw it.
        assert.deepEqual(after, { digest: before, names });
        const left = result.stderr.split('\n').find((line) => line.startsWith('left: '));
        if (index === 0) assert.equal(left, `left: ${before} ${names.join(' ')} `);
      });
    }
  }
});

describe('the migrations table from the page', () => {
  test('a page statement cannot change it, and the next start opens', async (t) => {
    const profileDir = makeProfile();
    let app;
    try {
      app = await launch(profileDir);
      await capture(t, async () => {
        await waitForApp(app.driver);
        for (const query of [
          "UPDATE schema_migrations SET checksum = x'00' WHERE version = 1",
          'UPDATE schema_migrations SET success = 0',
          "INSERT INTO schema_migrations VALUES (99999, 'x', CURRENT_TIMESTAMP, 1, x'00', 0)",
        ]) {
          assert.deepEqual(await invoke(app.driver, 'plugin:sql|execute', { db: DB, query, values: [] }), {
            ok: false,
            bare: true,
            error:
              "error returned from database: (code: 23) not authorized: schema_migrations is the program's own record " +
              'of its database and may not be changed',
          }, query);
        }
        // Reading it stays allowed.
        assert.deepEqual(
          await invoke(app.driver, 'plugin:sql|select', { db: DB, query: 'SELECT count(*) AS n FROM schema_migrations', values: [] }),
          { ok: true, value: [{ n: 7 }] },
        );
      });
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);

      app = await launch(profileDir);
      await capture(t, async () => {
        await waitForApp(app.driver);
        await paintedShot(app.driver, 'database-next-start-opens');
      });
      const again = await app.close();
      assert.equal(again.exitStatus, 0, again.output);
    } finally {
      await app?.close();
      removeDir(profileDir);
    }
  });
});

describe('the start-up cleaning', () => {
  const INTERRUPTED = 'Download interrompido: o programa foi encerrado antes do fim';
  // Rows a page left behind, written as another program would (the CLI), after a first start made the file.
  const RUNNING_ROWS =
    'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) ' +
    'INSERT INTO downloads (download_id, content_title, content_type, status, file_path) ' +
    "SELECT 'left-' || i, 'Film ' || i, 'movie', 'downloading', '/nowhere/Film ' || i || '.mp4' FROM n";

  // The window is open once the driver's session is: WebKit's automation starts with the window's view.
  const timedLaunch = async (profileDir) => {
    const started = Date.now();
    const app = await launch(profileDir);
    return { app, windowMs: Date.now() - started };
  };

  // The home page has read the stored playlists and shows its shortcuts.
  const homeShows = (app) =>
    waitFor(app.driver, "return document.querySelector('.shortcut-downloads') ? true : null", undefined, 'the home page');

  const select = async (app, query) => {
    const answer = await invoke(app.driver, 'plugin:sql|select', { db: DB, query, values: [] });
    assert.equal(answer.ok, true, `${query}: ${answer.error}`);
    return answer.value;
  };

  test('100,000 running rows let the window open within 5 s, and all are marked interrupted', async (t) => {
    const { profileDir, file } = await profileWithDatabase();
    let app;
    try {
      execFileSync('sqlite3', [file, RUNNING_ROWS]);
      let windowMs;
      ({ app, windowMs } = await timedLaunch(profileDir));
      t.diagnostic(`window after ${windowMs} ms with 100,000 running rows`);
      assert.ok(windowMs < 5_000, `the window took ${windowMs} ms`);
      await capture(t, async () => {
        await waitForApp(app.driver);
        // The page's statements run after the cleaning, so its first read already sees every row marked.
        assert.deepEqual(
          await select(app, "SELECT status, error_message AS reason, count(*) AS n FROM downloads GROUP BY status, error_message"),
          [{ status: 'failed', reason: INTERRUPTED, n: 100_000 }],
        );
        await homeShows(app);
        await paintedShot(app.driver, 'startup-cleaning-100000-rows');
      });
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);
    } finally {
      await app?.close();
      removeDir(profileDir);
    }
  });

  test('a view named downloads that never ends lets the window open within 5 s and is left alone', async (t) => {
    const { profileDir, file } = await profileWithDatabase();
    let app;
    try {
      // As a page could before it was refused: the table renamed, a view that never ends in its place.
      execFileSync('sqlite3', [
        file,
        "INSERT INTO downloads (download_id, content_title, content_type, status) VALUES ('left', 'Film', 'movie', 'downloading'); " +
          'ALTER TABLE downloads RENAME TO downloads_kept; ' +
          'CREATE VIEW downloads AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ' +
          "SELECT i AS id, 'x' || i AS download_id, NULL AS file_path, 'downloading' AS status FROM n",
      ]);
      let windowMs;
      ({ app, windowMs } = await timedLaunch(profileDir));
      t.diagnostic(`window after ${windowMs} ms with a view named downloads`);
      assert.ok(windowMs < 5_000, `the window took ${windowMs} ms`);
      await capture(t, async () => {
        await waitForApp(app.driver);
        assert.deepEqual(await select(app, 'SELECT download_id, status FROM downloads_kept'), [
          { download_id: 'left', status: 'downloading' },
        ]);
        // Nor can the page put one there itself.
        const refused = await invoke(app.driver, 'plugin:sql|execute', {
          db: DB,
          query: 'CREATE TEMP VIEW downloads AS SELECT 1 AS id',
          values: [],
        });
        assert.deepEqual(refused, {
          ok: false,
          bare: true,
          error:
            'error returned from database: (code: 23) not authorized: downloads is a table the program itself reads and ' +
            'may not be renamed, dropped, altered or shadowed',
        });
        await homeShows(app);
        await paintedShot(app.driver, 'startup-cleaning-view-named-downloads');
      });
      const closed = await app.close();
      assert.equal(closed.exitStatus, 0, closed.output);
    } finally {
      await app?.close();
      removeDir(profileDir);
    }
  });
});

const capture = (t, body) => captureOnFailure('database', t, body);
