// The real program: its window, the app:// origin and policy, the command channel, exit paths.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  APP_ORIGIN,
  invoke,
  launch,
  makeProfile,
  removeDir,
  runDirect,
  STARTUP_NOTICE_TITLE,
  waitForApp,
} from '../lib/desktop.mjs';
import { ensureDisplay, stopDisplay, captureOnFailure } from '../lib/display.mjs';
import { closeAll, listenLoopback } from '../lib/teardown.mjs';
import { waitFor } from '../lib/wait.mjs';

const TITLE = 'Corvane Player';
// styles.css paints the body with the dark palette (#131316) once start-up has applied the default
// theme, which it does when it has read the stored settings; until then the light base shows.
const BODY_BACKGROUND = 'rgb(19, 19, 22)';

after(() => stopDisplay());

describe('running program', () => {
  let app;

  before(async () => {
    app = await launch();
    await waitForApp(app.driver);
  });

  after(() => closeAll(() => app?.close()));

  test('opens one 800×600 window titled "Corvane Player"', async (t) => {
    await capture(t, async () => {
      const display = await ensureDisplay();
      const tree = spawnSync('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display.name } });
      const windows = tree.stdout
        .toString()
        .split('\n')
        .map((line) => /"([^"]*)":.*?\s(\d+)x(\d+)[+-]/.exec(line))
        .filter((match) => match && match[1] === TITLE)
        .map((match) => ({ width: Number(match[2]), height: Number(match[3]) }));
      assert.deepEqual(windows, [{ width: 800, height: 600 }]);

      const rect = await app.driver.manage().window().getRect();
      assert.deepEqual({ width: rect.width, height: rect.height }, { width: 800, height: 600 });
    });
  });

  test('serves the page and everything it loads from app://localhost', async (t) => {
    await capture(t, async () => {
      const page = await app.driver.executeScript(`return {
        origin: document.location.origin,
        href: document.location.href,
        entry: performance.getEntriesByType('navigation').map((n) => n.name)[0],
        scripts: [...document.scripts].map((s) => s.src).filter(Boolean),
        resources: performance.getEntriesByType('resource').map((r) => r.name),
      };`);
      assert.equal(page.origin, APP_ORIGIN);
      // The window opens index.html; the router may then rewrite the address.
      assert.equal(page.entry, `${APP_ORIGIN}/index.html`);
      assert.ok(page.href.startsWith(`${APP_ORIGIN}/`), page.href);
      assert.ok(page.scripts.length > 0, 'the page has no external scripts');
      const foreign = [...page.scripts, ...page.resources].filter((url) => !url.startsWith(`${APP_ORIGIN}/`));
      assert.deepEqual(foreign, []);
    });
  });

  test('marks the page as the desktop edition, read-only', async (t) => {
    await capture(t, async () => {
      const marker = await app.driver.executeScript(`
        const before = window.__CORVANE_DESKTOP__;
        try { window.__CORVANE_DESKTOP__ = false; } catch {}
        try { delete window.__CORVANE_DESKTOP__; } catch {}
        return { before, after: window.__CORVANE_DESKTOP__ };`);
      assert.deepEqual(marker, { before: true, after: true });
    });
  });

  test('sends index.html with a policy whose script-src holds the hash of its inline script', async (t) => {
    await capture(t, async () => {
      const page = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const inline = [...document.scripts].filter((s) => !s.src).map((s) => s.textContent);
        fetch('/index.html').then(
          (r) => done({ inline, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy') }),
          (error) => done({ inline, error: String(error) }),
        );`);
      assert.equal(page.error, undefined);
      assert.match(page.type ?? '', /^text\/html/);
      const scriptSrc = (page.csp ?? '')
        .split(';')
        .map((directive) => directive.trim().split(/\s+/))
        .find(([name]) => name === 'script-src');
      assert.ok(scriptSrc, `no script-src in ${page.csp}`);
      assert.equal(page.inline.length, 1, 'index.html should hold exactly one inline script');
      const hash = `'sha256-${createHash('sha256').update(page.inline[0]).digest('base64')}'`;
      assert.ok(scriptSrc.includes(hash), `${hash} missing from ${scriptSrc.join(' ')}`);
    });
  });

  test('runs the hashed inline script of index.html and refuses an injected one', async (t) => {
    await capture(t, async () => {
      const result = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const hashedRan = typeof global !== 'undefined' && global === window;
        // An allowed inline script runs as it is added; the refusal is reported by an event after it.
        document.addEventListener('securitypolicyviolation', (event) => {
          const violation = { directive: event.effectiveDirective || event.violatedDirective, blocked: event.blockedURI };
          done({ hashedRan, injectedRan: window.__corvaneInjectedRan === true, violation });
        }, { once: true });
        const script = document.createElement('script');
        script.textContent = 'window.__corvaneInjectedRan = true;';
        document.head.appendChild(script);`);
      assert.equal(result.hashedRan, true, 'the inline script of index.html did not run');
      assert.equal(result.injectedRan, false, 'an inline script without a hash ran');
      assert.ok(result.violation, 'no securitypolicyviolation event fired');
      assert.match(result.violation.directive, /^script-src/);
      assert.equal(result.violation.blocked, 'inline');
    });
  });

  test('applies styles.css and its bundled fonts', async (t) => {
    await capture(t, async () => {
      await waitFor(app.driver, 'return document.body.classList.contains("dark-theme");', Boolean, "start-up's dark theme");
      const styles = await app.driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const background = getComputedStyle(document.body).backgroundColor;
        document.fonts.load('16px Roboto').then(
          (faces) => done({ background, roboto: faces.length > 0 }),
          (error) => done({ background, roboto: String(error) }),
        );`);
      assert.deepEqual(styles, { background: BODY_BACKGROUND, roboto: true });
    });
  });

  test('rejects an unknown command with the bare text "Command foo not found"', async (t) => {
    await capture(t, async () => {
      assert.deepEqual(await invoke(app.driver, 'foo', {}), { ok: false, error: 'Command foo not found', bare: true });
    });
  });

  test('runs a call whose argument holds half an emoji, reading it as U+FFFD', async (t) => {
    await capture(t, async () => {
      // A title cut inside a surrogate pair, made in the page: the bridge's JSON.stringify writes it as \\ud83d.
      const answer = await app.driver.executeAsyncScript(
        `const done = arguments[0];
         const title = 'Filme ' + String.fromCharCode(0xd83d);
         window.__CORVANE_IPC__
           .invoke('plugin:sql|select', { db: 'sqlite:database.db', query: 'SELECT ? AS title', values: [title] })
           .then((rows) => done({ codes: [...rows[0].title].map((c) => c.codePointAt(0)) }), (error) => done({ error: String(error) }));`,
      );
      assert.deepEqual(answer, { codes: [...'Filme '].map((c) => c.codePointAt(0)).concat(0xfffd) });
    });
  });

  // Answers that come from the host's worker threads: the page's JavaScript context the calls are
  // answered in once went with a worker's last reference while the window took it up for the next
  // call, and the program died in JavaScriptCore (within 20 s of this, seven times in eight, on two busy cores).
  test('answers a flood of calls from its worker threads and goes on answering', async (t) => {
    await capture(t, async () => {
      const until = Date.now() + 20_000;
      let answered = 0;
      while (Date.now() < until) {
        const round = await app.driver.executeAsyncScript(
          `const done = arguments[0];
           const until = Date.now() + 2000;
           let answered = 0, failed = null, inFlight = 0;
           const one = () => {
             if (Date.now() > until || failed) {
               if (inFlight === 0) done({ answered, failed });
               return;
             }
             inFlight++;
             window.__CORVANE_IPC__
               .invoke('plugin:sql|select', { db: 'sqlite:database.db', query: 'SELECT 1 AS n', values: [] })
               .then((rows) => { if (rows[0]?.n !== 1) failed = JSON.stringify(rows); }, (error) => (failed = String(error)))
               .finally(() => { inFlight--; answered++; one(); });
           };
           for (let i = 0; i < 16; i++) one();`,
        );
        assert.equal(round.failed, null);
        answered += round.answered;
      }
      t.diagnostic(`${answered} calls answered`);
      assert.deepEqual(await invoke(app.driver, 'plugin:sql|select', { db: 'sqlite:database.db', query: 'SELECT 2 AS n', values: [] }), {
        ok: true,
        value: [{ n: 2 }],
      });
    });
  });

  test('hands an HTTP body to the page as bytes, once, and only with the token of this run', async (t) => {
    const body = Buffer.from(Array.from({ length: 70_000 }, (_, i) => (i * 7) % 256));
    const server = await listenLoopback(createServer((req, res) => res.end(body)));
    try {
      await capture(t, async () => {
        const seen = await app.driver.executeAsyncScript(
          `const [url, origin, done] = arguments;
           (async () => {
             const ipc = window.__CORVANE_IPC__;
             const rid = await ipc.invoke('plugin:http|fetch', { method: 'GET', url, headers: {} });
             await ipc.invoke('plugin:http|fetch_send', { rid });
             const address = origin + '/__ipc/http/fetch_read_body?' + encodeURIComponent(JSON.stringify({ rid }));
             const refused = [];
             for (const headers of [{}, { 'X-Corvane-Token': '0'.repeat(32) }]) {
               const response = await fetch(address, { headers });
               refused.push([response.status, await response.text()]);
             }
             const bytes = await ipc.readBody(rid);
             const again = await ipc.readBody(rid).then(() => 'read twice', (error) => error);
             return { refused, length: bytes.length, sum: bytes.reduce((a, b) => (a * 31 + b) % 1000003, 0), again, rid };
           })().then(done, (error) => done({ error: String(error) }));`,
          `${server.url}/body`,
          APP_ORIGIN,
        );
        const refusal = 'call refused: it does not come from the application page';
        assert.deepEqual(seen.refused, [[403, refusal], [403, refusal]]);
        assert.equal(seen.length, body.length);
        assert.equal(seen.sum, body.reduce((a, b) => (a * 31 + b) % 1000003, 0));
        assert.equal(seen.again, `resource id ${seen.rid} is invalid`);
      });
    } finally {
      await server.close();
    }
  });
});

describe('large answers', () => {
  // Bodies and answers of several of the host's 4 MiB pieces.
  const BODY_BYTES = 24 * 1024 * 1024 + 5;
  const PATTERN = Buffer.from(Array.from({ length: 65_536 }, (_, i) => (i * 131 + (i >> 7) * 17) & 255));
  const body = Buffer.alloc(BODY_BYTES);
  for (let at = 0; at < BODY_BYTES; at += PATTERN.length) PATTERN.copy(body, at, 0, Math.min(PATTERN.length, BODY_BYTES - at));
  const fnv = (text) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193) >>> 0;
    return h;
  };
  let app;
  let server;

  before(async () => {
    server = await listenLoopback(createServer((req, res) => res.end(body)));
    app = await launch();
    await waitForApp(app.driver);
    await app.driver.manage().setTimeouts({ script: 120_000 });
  });

  after(() => closeAll(() => app?.close(), () => server?.close()));

  test('arrive whole and unchanged: a body as base64, a blob, and texts of several-byte characters and escapes', async (t) => {
    await capture(t, async () => {
      const seen = await app.driver.executeAsyncScript(
        `const [url, done] = arguments;
         const fnv = ${fnv.toString()};
         (async () => {
           const ipc = window.__CORVANE_IPC__;
           const db = 'sqlite:database.db';
           const rid = await ipc.invoke('plugin:http|fetch', { url });
           await ipc.invoke('plugin:http|fetch_send', { rid });
           const base64 = await ipc.invoke('plugin:http|fetch_read_body', { rid });
           const [{ b }] = await ipc.invoke('plugin:sql|select', { db, query: 'SELECT zeroblob(6000000) AS b' });
           // Characters of two, three and four bytes, a quote and a backslash, cut by the pieces' ends somewhere.
           const unit = 'é€😀"\\\\';
           const [{ t }] = await ipc.invoke('plugin:sql|select', {
             db, query: "SELECT replace(hex(zeroblob(700000)), '00', ?) AS t", values: [unit] });
           const [{ plain }] = await ipc.invoke('plugin:sql|select', {
             db, query: "SELECT replace(hex(zeroblob(700000)), '00', 'é€😀') AS plain" });
           return {
             base64: { type: typeof base64, length: base64.length, hash: fnv(base64) },
             blob: { array: Array.isArray(b), length: b.length, zeros: b.reduce((n, x) => n + (x === 0 ? 1 : 0), 0) },
             escaped: t === unit.repeat(700000),
             plain: plain === 'é€😀'.repeat(700000),
             after: await ipc.invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one' }),
           };
         })().then(done, (error) => done({ error: String(error) }));`,
        `${server.url}/body`,
      );
      const expected = body.toString('base64');
      assert.deepEqual(seen, {
        base64: { type: 'string', length: expected.length, hash: fnv(expected) },
        blob: { array: true, length: 6_000_000, zeros: 6_000_000 },
        escaped: true,
        plain: true,
        after: [{ one: 1 }],
      });
    });
  });

  test('cost the host about their own size, not several copies of it', async (t) => {
    const pid = app.pid();
    const hwm = () => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmHWM:\s+(\d+) kB/m)[1]);
    const rss = () => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1]);
    // Writing 5 sets the peak back to what the program holds now.
    const resetPeak = () => {
      try {
        writeFileSync(`/proc/${pid}/clear_refs`, '5');
        return true;
      } catch {
        return false;
      }
    };
    if (!resetPeak()) return t.skip('the peak memory of the program cannot be reset here');
    await capture(t, async () => {
      const read = async (script, ...args) => {
        resetPeak();
        const before = rss();
        const seen = await app.driver.executeAsyncScript(script, ...args);
        return { seen, growth: hwm() - before };
      };
      const body = await read(
        `const [url, done] = arguments;
         (async () => {
           const ipc = window.__CORVANE_IPC__;
           const rid = await ipc.invoke('plugin:http|fetch', { url });
           await ipc.invoke('plugin:http|fetch_send', { rid });
           return (await ipc.invoke('plugin:http|fetch_read_body', { rid })).length;
         })().then(done, (error) => done(String(error)));`,
        `${server.url}/body`,
      );
      assert.equal(body.seen, Math.ceil(BODY_BYTES / 3) * 4);
      // Its base64 text is 1.33 times the body; sent whole, the host held 5.4 times it.
      const bodyKib = BODY_BYTES / 1024;
      assert.ok(body.growth < bodyKib * 1.5 + 48 * 1024, `the host grew by ${body.growth} KiB for a body of ${bodyKib} KiB`);

      const BLOB = 16_000_000;
      const blob = await read(
        `const [bytes, done] = arguments;
         window.__CORVANE_IPC__.invoke('plugin:sql|select', { db: 'sqlite:database.db', query: 'SELECT zeroblob(' + bytes + ') AS b' })
           .then((rows) => done(rows[0].b.length), (error) => done(String(error)));`,
        BLOB,
      );
      assert.equal(blob.seen, BLOB);
      t.diagnostic(`host growth: ${body.growth} KiB for the body, ${blob.growth} KiB for the blob`);
      // SQLite's blob and its text of two bytes a byte; sent whole, 8.5 times the blob.
      const blobKib = BLOB / 1024;
      assert.ok(blob.growth < blobKib * 3.5 + 16 * 1024, `the host grew by ${blob.growth} KiB for a blob of ${blobKib} KiB`);
    });
  });
});

describe('ending the program', () => {
  for (const how of ['window', 'quit']) {
    test(`exits with status 0 when the window closes (${how === 'window' ? 'close window' : 'end session'})`, async () => {
      const app = await launch();
      let result;
      try {
        await waitForApp(app.driver);
      } finally {
        result = await app.close(how);
      }
      assert.deepEqual(
        { exitStatus: result.exitStatus, signal: result.signal, closeError: result.closeError },
        { exitStatus: 0, signal: null, closeError: null },
        `program output:\n${result.output}`,
      );
    });
  }

  test('exits with 101, one line of reason and a message when the config folder is taken by a file', async () => {
    const profileDir = makeProfile();
    writeFileSync(path.join(profileDir, 'config', 'com.halbryn.dev'), 'not a folder');
    let result;
    try {
      result = await runDirect({ profileDir, noticeShot: 'foundation-config-folder-notice' });
    } finally {
      removeDir(profileDir);
    }
    assert.equal(result.timedOut, false, 'the program kept running');
    assert.equal(result.status, 101, `stderr:\n${result.stderr}`);
    assert.equal(result.notice?.title, STARTUP_NOTICE_TITLE);
    const reasons = result.stderr.split('\n').filter((line) => line.includes("Couldn't create app config dir"));
    assert.equal(reasons.length, 1, `stderr:\n${result.stderr}`);
  });
});

const capture = (t, body) => captureOnFailure('foundation', t, body);
