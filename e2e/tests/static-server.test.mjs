// The loopback server the browser-edition tests rely on.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startStaticServer } from '../lib/static-server.mjs';
import { tempDir } from '../lib/temp.mjs';
import { closeAll } from '../lib/teardown.mjs';

describe('static server', () => {
  let root;
  let outside;
  let server;

  before(async () => {
    outside = tempDir('corvane-e2e-static-');
    root = path.join(outside, 'site');
    mkdirSync(path.join(root, 'media'), { recursive: true });
    writeFileSync(path.join(root, 'index.html'), '<!doctype html><title>index</title>');
    writeFileSync(path.join(root, 'main.js'), 'console.log(1);');
    writeFileSync(path.join(root, 'media', 'font.woff2'), 'w2');
    writeFileSync(path.join(outside, 'secret.txt'), 'secret');
    server = await startStaticServer(root);
  });

  after(() =>
    closeAll(
      () => server?.close(),
      () => rmSync(outside, { recursive: true, force: true }),
    ),
  );

  test('serves files, falls back to index.html for routes, and keeps missing assets 404', async () => {
    const cases = [
      { path: '/', status: 200, type: 'text/html', body: '<!doctype html><title>index</title>' },
      { path: '/main.js', status: 200, type: 'text/javascript', body: 'console.log(1);' },
      { path: '/media/font.woff2', status: 200, type: 'font/woff2', body: 'w2' },
      { path: '/playlists/42/live', status: 200, type: 'text/html', body: '<!doctype html><title>index</title>' },
      { path: '/missing-chunk.js', status: 404 },
      { path: '/media/missing.woff2', status: 404 },
    ];
    for (const c of cases) {
      const response = await fetch(server.url + c.path);
      assert.equal(response.status, c.status, c.path);
      const body = await response.text();
      if (c.type) assert.ok(response.headers.get('content-type')?.startsWith(c.type), `${c.path}: ${response.headers.get('content-type')}`);
      if (c.body) assert.equal(body, c.body, c.path);
    }
  });

  test('never serves a file outside its root', async () => {
    for (const raw of ['/../secret.txt', '/%2e%2e/secret.txt', '/media/..%2f..%2fsecret.txt', '/%2e%2e%5csecret.txt']) {
      const response = await rawGet(server.port, raw);
      assert.notEqual(response.body, 'secret', raw);
    }
  });
});

// fetch() would normalise the dots away before sending; send the path as written.
function rawGet(port, target) {
  return new Promise((resolve, reject) => {
    import('node:http').then(({ request }) => {
      const req = request({ host: '127.0.0.1', port, path: target, method: 'GET' }, (res) => {
        let body = '';
        res.on('data', (chunk) => (body += chunk));
        res.on('end', () => resolve({ status: res.statusCode, body }));
      });
      req.once('error', reject);
      req.end();
    }, reject);
  });
}
