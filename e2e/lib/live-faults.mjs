// The ways a live source goes wrong and what the user must see, played in several engines at once
// on one board (side-by-side.mjs) over the same fixture clock; the window's and chromium's test files
// run the same rounds. Each round prints what it measured.
import assert from 'node:assert/strict';
import http from 'node:http';

import { readFileSync } from 'node:fs';

import { makeHlsClip, makeMp4Film } from './media.mjs';
import { byteRange, serveFile } from './static-server.mjs';
import { listenLoopback } from './teardown.mjs';
import { removeDir } from './temp.mjs';
import { allPlaying, follow, lastMove, longestStand, playedSince } from './side-by-side.mjs';

/** The text of a broadcast that ended, in the check page's language. */
export const ENDED_TEXT = 'A transmissão terminou.';
/** The failure message, in the check page's language. */
export const FAILED_TEXT = 'Não foi possível reproduzir este conteúdo.';

const s = (ms) => (ms / 1000).toFixed(1);

/** Runs each round in turn, also after one failed, so that every round's figures are printed; then fails with every round's failure. */
export async function everyRound(cases, round) {
  const failures = [];
  for (const one of cases) await round(one).catch((error) => failures.push(error.message));
  assert.deepEqual(failures, []);
}
const players = (engines, url) => engines.map((engine) => ({ key: engine, element: engine, url: url(engine) }));

/** The message's appearances in `log` from `since` on: [{at, until, reason}] (until Infinity while it shows). */
function shownSpans(log, since = 0) {
  const spans = [];
  for (const entry of log) {
    const open = spans.at(-1);
    if (open && open.until === Infinity) open.until = entry.at;
    if (entry.reason) spans.push({ at: entry.at, until: Infinity, reason: entry.reason });
  }
  return spans.filter((span) => span.until >= since);
}

/**
 * An outage that the player must ride out: `seconds` of no answer (`kind` "held" or "refused")
 * once every engine plays; every engine plays on by itself, with no message at any moment.
 */
export async function ridesOutOutage({ t, board, live, engines, kind, seconds, name }) {
  const url = (path) => `${live.url}/outage/${kind}/600/${seconds}/${name}/${path}`;
  await board.open(players(engines, () => url('live.m3u8')));
  await allPlaying(board, engines, 3, `${kind} ${seconds} s: every engine plays before the outage`);
  const { from, to } = live.outageNow(name);
  const samples = await follow(
    board,
    (all) => Date.now() > to + 40_000 || (Date.now() > to && engines.every((e) => all[e].at(-1).failed || playedSince(all[e], to) >= 10)),
    `${kind} ${seconds} s outage: every engine plays 10 s after it`,
    seconds * 1000 + 50_000,
  );
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const spans = shownSpans(messages[engine]);
    t.diagnostic(
      `${kind} ${seconds} s outage, ${engine}: longest stand ${s(longestStand(samples[engine], from))} s, ` +
        `${playedSince(samples[engine], to).toFixed(1)} s played after it; ` +
        (spans.length ? `the message ${spans.map((x) => `from ${s(x.at - from)} s for ${s(Math.min(x.until, Date.now()) - x.at)} s`).join(', ')}` : 'no message'),
    );
    if (spans.length) problems.push(`${engine}: the message showed ${spans.length} time(s), first ${s(spans[0].at - from)} s after the outage began`);
    else if (playedSince(samples[engine], to) < 10) problems.push(`${engine}: did not play on (${JSON.stringify(samples[engine].at(-1))})`);
  }
  assert.deepEqual(problems, [], `${kind} ${seconds} s outage`);
}

/**
 * An outage long enough to report: the message while the source is gone, not before 10 s of it; once
 * it answers again, every engine plays again by itself within 10 s, the message gone.
 */
export async function reportsLongOutage({ t, board, live, engines, kind, seconds, name, shot }) {
  const url = (path) => `${live.url}/outage/${kind}/600/${seconds}/${name}/${path}`;
  await board.open(players(engines, () => url('live.m3u8')));
  await allPlaying(board, engines, 3, `${kind} ${seconds} s: every engine plays before the outage`);
  const { from, to } = live.outageNow(name);
  const samples = await throughFault({ board, engines, to, shot, graceMs: 20_000, timeoutMs: seconds * 1000 + 40_000, what: `${kind} ${seconds} s outage: every engine back after it` });
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const list = samples[engine];
    const spans = shownSpans(messages[engine]);
    const during = spans.find((x) => x.at < to);
    const again = playingAgain(list, to);
    const gone = spans.length ? spans.at(-1).until : null;
    t.diagnostic(
      `${kind} ${seconds} s outage, ${engine}: ` +
        (during ? `the message ${s(during.at - from)} s after it began` : 'no message while gone') +
        (spans.length > 1 ? ` (shown ${spans.length} times)` : '') +
        `; ${again ? `playing again ${s(again.at - to)} s after the return` : 'not playing again'}` +
        (gone !== null && gone !== Infinity ? `, the message gone ${s(gone - to)} s after it` : gone === Infinity ? ', the message still shows' : ''),
    );
    if (!during) problems.push(`${engine}: no message while the source was gone`);
    else if (during.at - from < 10_000) problems.push(`${engine}: the message ${s(during.at - from)} s into the outage, before 10 s`);
    if (!again || again.at - to > 10_000) problems.push(`${engine}: not playing again within 10 s of the return (${JSON.stringify(list.at(-1))})`);
    else if (list.at(-1).failed) problems.push(`${engine}: the message shows again after it played`);
  }
  assert.deepEqual(problems, [], `${kind} ${seconds} s outage`);
}

/**
 * Segments that take 6–8 s each to arrive, a window of five: every engine plays with pauses, at
 * least 8 s of media in the minute from its first frame; it never cuts off a download while its
 * bytes arrive (letting its position fall behind the window instead), never loads the source again
 * and never shows the message. With `abortsApart` the downloads cut off are answered
 * (`{engine: count}`) for a step of their own instead of failing this one.
 */
export async function playsTrickle({ t, board, live, engines, name, abortsApart = false }) {
  const names = Object.fromEntries(engines.map((e) => [e, `${name}-${e}`]));
  await board.open(players(engines, (e) => `${live.url}/trickle/${names[e]}/live.m3u8`));
  const began = Date.now();
  // A minute of each engine's life from its first move, or its message.
  const firstMove = (list) => list.find((x, i) => i > 0 && x.t > list[i - 1].t)?.at;
  const samples = await follow(
    board,
    (all) => Date.now() - began > 110_000 || engines.every((e) => all[e]?.at(-1)?.failed || (firstMove(all[e]) && Date.now() - firstMove(all[e]) >= 60_000)),
    'the trickling channel: a minute of play in every engine',
    130_000,
  );
  const messages = await board.messages();
  const problems = [];
  const cutOff = {};
  for (const engine of engines) {
    const list = samples[engine];
    const spans = shownSpans(messages[engine]);
    const first = firstMove(list);
    const minute = first ? list.filter((x) => x.at <= first + 60_000) : list;
    const played = playedSince(minute, first ?? began);
    const aborts = live.trickleAborts(names[engine]);
    // A reload makes the source anew: the element's address changes (a new media source, or the address loaded again).
    const sources = new Set(list.map((x) => x.src).filter(Boolean)).size;
    t.diagnostic(
      `trickle, ${engine}: first frame ${first ? `${s(first - began)} s` : 'never'}, ${played.toFixed(1)} s played in the minute after it, ` +
        `longest stand ${s(longestStand(list, first ?? began))} s, ${sources - 1} reload(s), ${aborts} segment download(s) cut off; ` +
        (spans.length ? `the message from ${s(spans[0].at - began)} s (${spans.length} time(s))` : 'no message'),
    );
    if (spans.length) problems.push(`${engine}: the message showed, first ${s(spans[0].at - began)} s after the channel was opened`);
    if (played < 8) problems.push(`${engine}: only ${played.toFixed(1)} s played in the minute from its first frame`);
    if (aborts) cutOff[engine] = aborts;
    if (aborts && !abortsApart) problems.push(`${engine}: ${aborts} segment download(s) cut off while their bytes arrived`);
    if (sources > 1) problems.push(`${engine}: the source was loaded ${sources - 1} time(s) again while its bytes arrived`);
  }
  assert.deepEqual(problems, [], 'the trickling channel');
  return { cutOff };
}

/**
 * A live channel that stops as a CDN's does: its playlist frozen, each segment a 404 that a page can
 * read (CORS and a short body). The message within 15 s of the stop in every engine.
 */
export async function reportsCdnStop({ t, board, live, engines, name, shot }) {
  await board.open(players(engines, () => `${live.url}/stops-cdn/600/${name}/live.m3u8`));
  await allPlaying(board, engines, 3, 'every engine plays before the stop');
  const stopped = live.stopNow(name);
  const samples = await follow(
    board,
    (all) => Date.now() - stopped > 25_000 || engines.every((e) => all[e].at(-1).failed),
    'the stopped channel',
    35_000,
  );
  if (engines.some((e) => samples[e].at(-1).failed)) await shot?.();
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const told = shownSpans(messages[engine], stopped).find((x) => x.at >= stopped);
    const stood = lastMove(samples[engine]);
    t.diagnostic(
      `stop with readable 404s, ${engine}: ` +
        (told ? `the message ${s(told.at - stopped)} s after the stop, ${s(told.at - stood)} s after the picture stood` : `no message in ${s(Date.now() - stopped)} s; ${JSON.stringify(samples[engine].at(-1))}`),
    );
    if (!told || told.at - stopped > 15_000) problems.push(`${engine}: ${told ? `the message only ${s(told.at - stopped)} s` : 'no message'} after the stop`);
  }
  assert.deepEqual(problems, [], 'the stop with readable 404s');
}

/**
 * Follows the board through a fault that lasts until `to`: pictures it (`shot`) once every engine
 * shows the message while it lasts, and ends once every engine has played 5 s since `to` without
 * the message, or `graceMs` after `to`. Answers the samples.
 */
async function throughFault({ board, engines, to, shot, graceMs, timeoutMs, what }) {
  let pictured = false;
  const back = (list) => !list.at(-1).failed && playedSince(list.filter((x) => x.at >= to && !x.failed), to) >= 5;
  return follow(
    board,
    (all) => {
      if (!pictured && Date.now() < to && engines.every((e) => all[e].at(-1).failed)) {
        pictured = true;
        void shot?.();
      }
      return Date.now() > to + graceMs || (Date.now() > to && engines.every((e) => back(all[e])));
    },
    what,
    timeoutMs,
  );
}

/** The first sample from `to` on without the message after which the position moves 1 s within 3 s. */
function playingAgain(list, to) {
  return list.find((x, i) => x.at >= to && !x.failed && list.slice(i).some((y) => y.at <= x.at + 3000 && !y.failed && y.t >= x.t + 1));
}

/**
 * A live playlist that stops moving for `seconds` while its segments are still served, then moves
 * on: the message within 20 s of the freeze, staying while it is frozen; once the playlist moves,
 * every engine plays again by itself within 10 s, the message gone.
 */
export async function reportsFrozenPlaylist({ t, board, live, engines, name, seconds = 60, shot }) {
  await board.open(players(engines, () => `${live.url}/freeze/600/${seconds}/${name}/live.m3u8`));
  await allPlaying(board, engines, 3, 'every engine plays before the freeze');
  const { from, to } = live.freezeNow(name);
  const samples = await throughFault({ board, engines, to, shot, graceMs: 20_000, timeoutMs: seconds * 1000 + 40_000, what: 'the frozen playlist: every engine back after it moves' });
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const list = samples[engine];
    const spans = shownSpans(messages[engine], from).filter((x) => x.at < to);
    const first = spans[0];
    // The message gone while still frozen: each gap between its appearances, and after the last one.
    const gaps = spans.map((x, i) => [x.until, spans[i + 1]?.at ?? to]).filter(([a, b]) => a < to && b - a > 0);
    const again = playingAgain(list, to);
    t.diagnostic(
      `playlist frozen ${seconds} s, ${engine}: ` +
        (first ? `the message ${s(first.at - from)} s after the freeze` : `no message while frozen (longest stand ${s(longestStand(list, from))} s)`) +
        (gaps.length ? `, gone while frozen for ${gaps.map(([a, b]) => `${s(b - a)} s from ${s(a - from)} s`).join(', ')}` : '') +
        `; ${again ? `playing again ${s(again.at - to)} s after the move` : 'not playing again'}; last ${JSON.stringify(list.at(-1))}`,
    );
    if (!first || first.at - from > 20_000) problems.push(`${engine}: ${first ? `the message only ${s(first.at - from)} s` : 'no message'} after the freeze`);
    if (gaps.length) problems.push(`${engine}: the message went while the playlist was still frozen (${gaps.length} time(s), first ${s(gaps[0][0] - from)} s after the freeze)`);
    if (!again || again.at - to > 10_000) problems.push(`${engine}: not playing again within 10 s of the move (${JSON.stringify(list.at(-1))})`);
    else if (list.at(-1).failed) problems.push(`${engine}: the message shows again after it played`);
  }
  assert.deepEqual(problems, [], `the playlist frozen ${seconds} s`);
}

/**
 * A live MPEG-TS channel whose packets turn undecodable for `seconds` (scrambled: bytes keep
 * coming, nothing decodes), then good again: the message within 20 s, and playing again by itself
 * within 20 s of the packets' return.
 */
export async function undecodableTs({ t, board, live, engines, name, seconds = 90, shot }) {
  await board.open(players(engines, () => `${live.url}/ts-garbled/600/${seconds}/${name}/live.ts`));
  await allPlaying(board, engines, 3, 'every engine plays the live MPEG-TS channel', 70_000);
  const { from, to } = live.garbleNow(name);
  const samples = await throughFault({ board, engines, to, shot, graceMs: 30_000, timeoutMs: seconds * 1000 + 50_000, what: 'the undecodable MPEG-TS channel: every engine back after it' });
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const list = samples[engine];
    const first = shownSpans(messages[engine], from).find((x) => x.at >= from && x.at < to);
    const again = playingAgain(list, to);
    t.diagnostic(
      `MPEG-TS undecodable ${seconds} s, ${engine}: ` +
        (first ? `the message ${s(first.at - from)} s after the packets turned` : `no message while undecodable (longest stand ${s(longestStand(list.filter((x) => x.at < to), from))} s)`) +
        `; ${again ? `playing again ${s(again.at - to)} s after they were good` : 'not playing again'}; last ${JSON.stringify(list.at(-1))}`,
    );
    if (!first || first.at - from > 20_000) problems.push(`${engine}: ${first ? `the message only ${s(first.at - from)} s` : 'no message'} after the packets turned undecodable`);
    if (!again || again.at - to > 20_000) problems.push(`${engine}: not playing again within 20 s of good packets (${JSON.stringify(list.at(-1))})`);
    else if (list.at(-1).failed) problems.push(`${engine}: the message shows again after it played`);
  }
  assert.deepEqual(problems, [], `the MPEG-TS channel undecodable for ${seconds} s`);
}

/**
 * The user pauses during a stall (the channel's segments held back while its playlist moves) and
 * presses play once data is there again: no message at any moment, an element the user paused
 * stays paused until the user plays, and every engine plays on after the play.
 */
export async function pausedDuringStall({ t, board, live, engines, name }) {
  const names = Object.fromEntries(engines.map((e) => [e, `${name}-${e}`]));
  await board.open(players(engines, (e) => `${live.url}/slow/${names[e]}/live.m3u8`));
  await allPlaying(board, engines, 3, 'every engine plays before the stall');
  const releases = engines.map((e) => live.holdSegments(names[e]));
  const held = Date.now();
  let paused = [];
  let pausedAt = 0;
  try {
    await follow(board, (all) => engines.every((e) => all[e].at(-1).failed || longestStand(all[e], held) >= 1000), 'every engine stands in the stall', 30_000);
    paused = await board.userPause();
    pausedAt = Date.now();
  } finally {
    releases.forEach((release) => release());
  }
  const released = Date.now();
  // Data there again: the paused elements hold what is next.
  await follow(board, (all) => engines.every((e) => all[e].at(-1).failed || all[e].at(-1).readyState >= 3), 'data again in every engine after the stall', 30_000);
  const dataAt = Date.now();
  const beforePlay = await board.read();
  await board.userPlay();
  const played = Date.now();
  const samples = await follow(
    board,
    (all) => Date.now() - played > 30_000 || engines.every((e) => all[e].at(-1).failed || playedSince(all[e], played) >= 5),
    'every engine plays on after the play',
    40_000,
  );
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const spans = shownSpans(messages[engine], held);
    const after = playedSince(samples[engine], played);
    t.diagnostic(
      `paused in the stall, ${engine}: ${paused.includes(engine) ? `paused by the user ${s(pausedAt - held)} s into the stall` : 'its element had paused itself'}, ` +
        `data again in every engine ${s(dataAt - released)} s after the release, ${after.toFixed(1)} s played after the play; ` +
        (spans.length ? `the message from ${s(spans[0].at - held)} s` : 'no message'),
    );
    if (spans.length) problems.push(`${engine}: the message showed ${s(spans[0].at - held)} s into the stall`);
    if (paused.includes(engine) && !beforePlay[engine]?.paused) problems.push(`${engine}: played again before the user pressed play (${JSON.stringify(beforePlay[engine])})`);
    if (after < 5) problems.push(`${engine}: only ${after.toFixed(1)} s played after the play (${JSON.stringify(samples[engine].at(-1))})`);
  }
  assert.deepEqual(problems, [], 'paused during the stall');
}

/** A live playlist that gains the end tag: every engine plays out and says the broadcast ended, not the failure message. */
export async function saysBroadcastEnded({ t, board, live, engines, name, shot }) {
  await board.open(players(engines, () => `${live.url}/ends/600/${name}/live.m3u8`));
  await allPlaying(board, engines, 3, 'every engine plays before the broadcast ends');
  const ended = live.endNow(name);
  const samples = await follow(
    board,
    (all) => engines.every((e) => all[e].at(-1).reason === 'ended') || Date.now() - ended > 40_000,
    'the ended broadcast',
    50_000,
  );
  await shot?.();
  const messages = await board.messages();
  const problems = [];
  for (const engine of engines) {
    const list = samples[engine];
    const last = list.at(-1);
    const told = shownSpans(messages[engine]).find((x) => x.at >= ended);
    const stood = lastMove(list);
    t.diagnostic(
      `ENDLIST, ${engine}: ` +
        (told ? `"${messages[engine].find((x) => x.at === told.at)?.text}" (${told.reason}) ${s(told.at - ended)} s after the end tag, ${s(told.at - stood)} s after the picture stood` : `nothing said; the picture stood from ${s(stood - ended)} s after the end tag`) +
        `; last seen ${JSON.stringify(last)}`,
    );
    if (last.reason !== 'ended' || last.message !== ENDED_TEXT) problems.push(`${engine}: shows ${last.message === null ? 'nothing' : `"${last.message}" (${last.reason})`} ${s(Date.now() - ended)} s after the end tag, at ${last.t.toFixed(1)} s ${last.paused ? 'paused' : 'not paused'}`);
  }
  assert.deepEqual(problems, [], 'the ended broadcast');
}

/**
 * A live MPEG-TS answer that the server ends: where the source is still there (`kind` "back") every
 * engine plays it again by itself; where it is gone, the message within 15 s.
 */
export async function closedTsSource({ t, board, live, engines, kind, name, shot }) {
  const names = Object.fromEntries(engines.map((e) => [e, `${name}-${e}`]));
  const path = (e) => `/ts/${kind}/600/${names[e]}/live.ts`;
  const opened = Date.now();
  await board.open(players(engines, (e) => `${live.url}${path(e)}`));
  // An engine that cannot play the source at all is reported, and the others go on.
  const problems = [];
  const before = await follow(
    board,
    (all) => Date.now() - opened > 60_000 || engines.every((e) => all[e].at(-1).failed || playedSince(all[e]) >= 3),
    `live MPEG-TS (${kind}) before the close`,
    70_000,
  );
  for (const engine of engines.filter((e) => playedSince(before[e]) < 3)) {
    t.diagnostic(`live MPEG-TS (${kind}), ${engine}: does not play: ${JSON.stringify(before[engine].at(-1))}`);
    problems.push(`${engine}: did not play the live MPEG-TS source (${JSON.stringify(before[engine].at(-1))})`);
  }
  engines = engines.filter((e) => playedSince(before[e]) >= 3);
  if (!engines.length) assert.deepEqual(problems, [], `live MPEG-TS (${kind})`);
  const asked = live.requests.length;
  const closed = Math.max(...engines.map((e) => live.closeNow(names[e])));
  // Back: asked again, and 5 s of media played since with the message gone; gone: the message.
  const recovered = (e, list) => live.requests.slice(asked).includes(path(e)) && !list.at(-1).failed && playedSince(list, closed) >= 5;
  const samples = await follow(
    board,
    (all) => Date.now() - closed > 40_000 || engines.every((e) => (kind === 'back' ? recovered(e, all[e]) : all[e].at(-1).failed)),
    `live MPEG-TS (${kind}) after the close`,
    50_000,
  );
  if (kind === 'gone' && engines.some((e) => samples[e].at(-1).failed)) await shot?.();
  const messages = await board.messages();
  for (const engine of engines) {
    const list = samples[engine];
    const spans = shownSpans(messages[engine], closed);
    const again = live.requests.slice(asked).filter((r) => r === path(engine)).length;
    t.diagnostic(
      `live MPEG-TS (${kind}), ${engine}: asked again ${again} time(s), ${playedSince(list, closed).toFixed(1)} s played after the close; ` +
        (spans.length ? `the message ${s(spans[0].at - closed)} s after the close${spans.at(-1).until === Infinity ? '' : `, gone after ${s(spans.at(-1).until - closed)} s`}` : 'no message') +
        `; last seen ${JSON.stringify(list.at(-1))}`,
    );
    if (kind === 'back' && !recovered(engine, list)) problems.push(`${engine}: did not play the source again (${JSON.stringify(list.at(-1))})`);
    if (kind === 'gone' && !(spans.length && spans[0].at - closed <= 15_000 && list.at(-1).reason === 'failed')) {
      problems.push(`${engine}: no message within 15 s of the close (${JSON.stringify(list.at(-1))})`);
    }
  }
  assert.deepEqual(problems, [], `live MPEG-TS (${kind})`);
}

/**
 * A 60 s film on loopback from a slow server: `{url, urls, close()}` (`urls`: four more origins of the same server, one per engine). The HLS film at `${url}/index.m3u8`
 * (one-second segments), each segment answered `delayMs` late; the same film as a progressive MP4
 * at `${url}/film.mp4`, each request (a seek asks for a new byte range) answered `delayMs` late
 * and then at about one and a half times its bit rate, so that a seek outside what came waits.
 */
export async function startSlowFilm(delayMs = 3000) {
  const dir = makeHlsClip(60);
  const mp4 = readFileSync(makeMp4Film(dir, 60));
  const perTick = Math.ceil((mp4.length / 60) * 1.5 / 10);
  const answer = (req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.url === '/film.mp4') return void later(() => trickleRange(mp4, req, res, perTick), delayMs);
    const send = () => serveFile(dir, req, res).catch(() => res.destroy());
    if (req.url.endsWith('.ts')) later(send, delayMs);
    else send();
  };
  // One origin per engine as well: a user plays one film at a time, and four players' answers on
  // one origin wait for each other's connections in the web view (an older answer still trickling
  // holds one for its whole length).
  const servers = await Promise.all(Array.from({ length: 5 }, () => listenLoopback(http.createServer(answer))));
  return {
    url: servers[0].url,
    urls: servers.slice(1).map((server) => server.url),
    close: async () => {
      await Promise.all(servers.map((server) => server.close()));
      removeDir(dir);
    },
  };
}

const later = (fn, ms) => setTimeout(fn, ms).unref();

/** Answers the byte range a request asks of `body` (all of it without one), `perTick` bytes every 100 ms. */
function trickleRange(body, req, res, perTick) {
  const asked = byteRange(req.headers.range, body.length);
  if (asked === 'unsatisfiable') return void res.writeHead(416, { 'Content-Range': `bytes */${body.length}` }).end();
  const { start, end } = asked ?? { start: 0, end: body.length - 1 };
  const headers = { 'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Content-Length': end - start + 1, 'Cache-Control': 'no-store' };
  res.writeHead(asked ? 206 : 200, asked ? { ...headers, 'Content-Range': `bytes ${start}-${end}/${body.length}` } : headers);
  let at = start;
  const tick = () => {
    if (res.destroyed) return;
    const next = Math.min(at + perTick, end + 1);
    res.write(body.subarray(at, next));
    at = next;
    if (at > end) res.end();
    else later(tick, 100);
  };
  tick();
}

/**
 * The user seeks in a film whose segments come slowly: forward to 40 s, and once that part has come
 * and the position stands for the next one, back to 10 s. Each seek lands where it was asked
 * and plays on from there (`playOn` seconds): the position never more than 1 s away until it moves
 * on; with `quiet`, no message at any moment once it plays there.
 */
export async function seeksLand({ t, board, engines, url, playOn = 3, quiet = false }) {
  await board.open(players(engines, (engine) => (typeof url === 'function' ? url(engine) : url)));
  await allPlaying(board, engines, 1, 'every engine plays the slow film', 90_000);
  const problems = [];
  for (const target of [40, 10]) {
    const asked = Date.now();
    await board.seek(target);
    const samples = await follow(
      board,
      (all) => engines.every((e) => all[e].at(-1).failed || playedSince(all[e], asked) >= playOn) || Date.now() - asked > 15_000 + playOn * 5000,
      `every engine plays on after the seek to ${target} s`,
      25_000 + playOn * 5000,
    );
    const messages = quiet ? await board.messages() : {};
    for (const engine of engines) {
      // An element loading its source anew (nothing loaded yet) shows no place of its own.
      const list = samples[engine].filter((x) => x.at >= asked && x.readyState !== 0);
      // From the first sample that shows the seek, every position is near the target until it has played 3 s.
      const from = list.findIndex((x) => Math.abs(x.t - target) <= 1);
      // A move of the position by more than 1 s beyond what the time between two reads played.
      const away = from < 0 ? list.at(-1) : list.slice(from + 1).find((x, i) => Math.abs(x.t - list[from + i].t) > (x.at - list[from + i].at) / 1000 + 1);
      const moved = from < 0 ? null : list.slice(from).find((x) => x.t > target + 0.5);
      t.diagnostic(`seek to ${target} s, ${engine}: ${from < 0 ? 'never there' : `there after ${s(list[from].at - asked)} s`}, ` +
        `${moved ? `playing on ${s(moved.at - asked)} s after the seek` : 'not playing on'}; ${away ? `moved to ${away.t.toFixed(1)} s` : 'stayed'}; last ${JSON.stringify(list.at(-1))}`);
      if (from < 0 || away || list.at(-1).failed || playedSince(list) < playOn) problems.push(`${engine}: the seek to ${target} s: last seen ${JSON.stringify(list.at(-1))}${away ? `, moved to ${away.t.toFixed(1)} s` : ''}`);
      // Once it plays there, no message at any moment.
      const told = quiet && moved && shownSpans(messages[engine], moved.at).find((x) => x.until >= moved.at);
      if (told) problems.push(`${engine}: the message ${s(told.at - asked)} s after the seek to ${target} s, once it played there`);
    }
  }
  assert.deepEqual(problems, [], 'the seeks in the slow film');
}
