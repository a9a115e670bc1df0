// Media made with ffmpeg at test time: MP4 (30 s indexed first, 25 s indexed last), AAC (30 s), HLS (one rendition and a two-rendition master),
// raw MPEG-TS, served from loopback with CORS so hls.js and VHS may fetch them; an HEVC MP4 on request.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { removeDir, tempDir } from './temp.mjs';
import { startStaticServer } from './static-server.mjs';

function ffmpeg(args, cwd) {
  const result = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { cwd, timeout: 120_000 });
  if (result.status !== 0) throw new Error(`ffmpeg ${args.join(' ')} failed: ${result.stderr}`);
}

const picture = (size, seconds) => ['-f', 'lavfi', '-i', `testsrc=size=${size}:rate=25`, '-f', 'lavfi', '-i', 'sine', '-t', String(seconds)];
const h264 = ['-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac'];

/** Writes the fixtures into a new folder and returns it. */
export function makeMedia() {
  const dir = tempDir('corvane-e2e-media-');
  ffmpeg([...picture('320x240', 5), ...h264, '-movflags', '+faststart', 'clip5.mp4'], dir);
  ffmpeg([...picture('320x240', 30), ...h264, '-movflags', '+faststart', 'clip30.mp4'], dir);
  // Without faststart: the index sits at the end, as in many films a server hands out.
  ffmpeg([...picture('320x240', 25), ...h264, 'clip25.mp4'], dir);
  ffmpeg(['-i', 'clip5.mp4', '-c', 'copy', '-f', 'mpegts', 'clip5.ts'], dir);
  // As long as the 30 s films: a radio channel is still playing when a busy machine first reads it.
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '30', '-c:a', 'aac', 'tone.aac'], dir);
  mkdirSync(path.join(dir, 'hls'));
  ffmpeg(['-i', 'clip5.mp4', '-c', 'copy', '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', 'hls/index.m3u8'], dir);
  // As long as the 30 s film: a source zapped to is still playing when a busy machine first reads it.
  mkdirSync(path.join(dir, 'hls30'));
  ffmpeg(['-i', 'clip30.mp4', '-c', 'copy', '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', 'hls30/index.m3u8'], dir);
  const renditions = [
    { name: 'low', size: '320x240', bandwidth: 400_000 },
    { name: 'high', size: '640x360', bandwidth: 900_000 },
  ];
  for (const { name, size } of renditions) {
    mkdirSync(path.join(dir, name));
    ffmpeg([...picture(size, 5), ...h264, '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', `${name}/index.m3u8`], dir);
  }
  const master = ['#EXTM3U', '#EXT-X-VERSION:3'];
  for (const { name, size, bandwidth } of renditions) {
    master.push(`#EXT-X-STREAM-INF:BANDWIDTH=${bandwidth},RESOLUTION=${size},CODECS="avc1.64001e,mp4a.40.2"`, `${name}/index.m3u8`);
  }
  writeFileSync(path.join(dir, 'master.m3u8'), `${master.join('\n')}\n`);
  return dir;
}

/** An HLS clip of `seconds` (one-second segments) in a new folder: index.m3u8 and its segments. */
export function makeHlsClip(seconds = 30) {
  const dir = tempDir('corvane-e2e-hls-');
  ffmpeg([...picture('320x240', seconds), ...h264, '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', 'index.m3u8'], dir);
  return dir;
}

/** A progressive MP4 film of `seconds` (index first) written into `dir` as `name`; answers its path. */
export function makeMp4Film(dir, seconds = 60, name = 'film.mp4') {
  ffmpeg([...picture('320x240', seconds), ...h264, '-movflags', '+faststart', name], dir);
  return path.join(dir, name);
}

/** Whether this ffmpeg has the HEVC encoder (Debian's does, through libx265). */
export function canEncodeHevc() {
  const result = spawnSync('ffmpeg', ['-hide_banner', '-encoders'], { encoding: 'utf8', timeout: 30_000 });
  return result.status === 0 && /\blibx265\b/.test(result.stdout);
}

/**
 * Writes `hevc.mp4` into `dir`: `seconds` of HEVC picture tagged hvc1 (the tag MP4 players look
 * for), with AAC sound, indexed first.
 */
export function makeHevcClip(dir, seconds = 6) {
  ffmpeg([...picture('320x240', seconds), '-c:v', 'libx265', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-tag:v', 'hvc1', '-c:a', 'aac', '-movflags', '+faststart', 'hevc.mp4'], dir);
  return path.join(dir, 'hevc.mp4');
}

/** Makes the fixtures and serves them; `close()` stops the server and removes the folder. */
export async function startMediaServer() {
  const dir = makeMedia();
  const server = await startStaticServer(dir, { cors: true });
  return {
    url: server.url,
    dir,
    requests: server.requests,
    close: async () => {
      await server.close();
      removeDir(dir);
    },
  };
}
