// A live 720p HLS channel with sound, encoded in real time by ffmpeg and served on loopback.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { removeDir } from '../../e2e/lib/desktop.mjs';
import { startStaticServer } from '../../e2e/lib/static-server.mjs';
import { tempDir } from '../../e2e/lib/temp.mjs';
import { waitUntil } from '../../e2e/lib/wait.mjs';

/**
 * The ffmpeg arguments of a live test picture with sound, encoded in real time into `output`:
 * `size` (e.g. "1280x720"), `bitrate` the video bit rate (e.g. "2500k"; none: the encoder's own),
 * and the output format's arguments.
 */
export function liveEncoderArgs({ size, bitrate, limitS }, output) {
  const rate = bitrate ? ['-b:v', bitrate, '-maxrate', bitrate, '-bufsize', bitrate] : [];
  return [
    ...['-hide_banner', '-loglevel', 'error', '-re'],
    ...['-f', 'lavfi', '-i', `testsrc=size=${size}:rate=25`, '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', String(limitS)],
    ...['-c:v', 'libx264', '-preset', 'ultrafast', '-tune', 'zerolatency', '-pix_fmt', 'yuv420p', '-g', '50', ...rate, '-c:a', 'aac'],
    ...output,
  ];
}

/** Starts ffmpeg writing a live HLS window (2 s segments) and serves it with CORS; resolves once it plays. */
export async function startChannel(bitrate) {
  const dir = tempDir('corvane-bench-live-');
  const encoder = spawn('ffmpeg', liveEncoderArgs({ size: '1280x720', bitrate, limitS: 4 * 3600 }, [
    '-f', 'hls', '-hls_time', '2', '-hls_list_size', '6', '-hls_flags', 'delete_segments+temp_file', 'live.m3u8',
  ]), { cwd: dir, stdio: 'ignore' });
  const server = await startStaticServer(dir, { cors: true });
  await waitUntil(() => {
    try {
      return (readFileSync(path.join(dir, 'live.m3u8'), 'utf8').match(/\.ts$/gm) ?? []).length >= 4;
    } catch {
      return false;
    }
  }, 'the live window to fill', 120_000);
  return { url: `${server.url}/live.m3u8`, dir, close: async () => { encoder.kill('SIGKILL'); await server.close(); removeDir(dir); } };
}

