// What lets a test file's process end once its tests are done, whatever its clean-up met: fixture
// servers that neither hold the process nor wait for clients to hang up, and clean-up steps that all
// run even when one of them (closing the program, usually) fails or hangs.

// Longer than closing the program may take (its own waits are bounded, about a minute in all).
const STEP_TIMEOUT_MS = 90_000;

/**
 * Starts `server` (a node:http or node:net server) on 127.0.0.1. Neither it nor the connections it
 * accepts keep the process alive, so a server a failed clean-up left open does not hang the run;
 * `close()` drops the open connections (keep-alive ones and answers still being sent) and resolves
 * once the server has stopped.
 * @returns {Promise<{port: number, url: string, sockets: Set<import('node:net').Socket>, close: () => Promise<void>}>}
 */
export async function listenLoopback(server, port = 0) {
  const sockets = new Set();
  server.on('connection', (socket) => {
    socket.unref();
    sockets.add(socket);
    socket.once('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  server.unref();
  const actual = server.address().port;
  let closing = null;
  return {
    port: actual,
    url: `http://127.0.0.1:${actual}`,
    sockets,
    close: () =>
      (closing ??= new Promise((resolve) => {
        // The callback comes once every connection is gone, also with an error when already stopped.
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      })),
  };
}

/**
 * Runs the clean-up steps in order, each also after an earlier one failed or did not end within
 * `timeoutMs`, then fails with what went wrong. A step is a function (its promise is awaited) or
 * a falsy value (a fixture the file never got to start). An options object may come first.
 * @param {...({timeoutMs?: number} | (() => unknown) | null | undefined | false)} steps
 */
export async function closeAll(...steps) {
  let timeoutMs = STEP_TIMEOUT_MS;
  if (steps[0] && typeof steps[0] === 'object') timeoutMs = steps.shift().timeoutMs ?? timeoutMs;
  const errors = [];
  for (const step of steps) {
    if (!step) continue;
    let timer;
    try {
      await Promise.race([
        Promise.resolve().then(step),
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`clean-up step \`${String(step)}\` did not end within ${timeoutMs} ms`)), timeoutMs);
        }),
      ]);
    } catch (error) {
      errors.push(error);
    } finally {
      clearTimeout(timer);
    }
  }
  if (errors.length === 1) throw errors[0];
  if (errors.length > 1) throw new AggregateError(errors, `clean-up failed: ${errors.map((error) => error?.message ?? error).join('; ')}`);
}
