// Throwaway: opens clips again and again and records the element's state when it stands at the start.
import { launch, makeProfile, waitForApp } from './lib/desktop.mjs';
import { startMediaServer } from './lib/media.mjs';
const media = await startMediaServer();
const app = await launch(makeProfile(), { GST_DEBUG: process.env.GST_DEBUG ?? '2', ...(process.env.EXTRA ? JSON.parse(process.env.EXTRA) : {}) });
await waitForApp(app.driver);
const STATE = `const m = document.querySelector('app-player-check video'); if (!m) return null;
  const r = (x) => Array.from({ length: x.length }, (_, i) => [+x.start(i).toFixed(2), +x.end(i).toFixed(2)]);
  return { t: m.currentTime, paused: m.paused, seeking: m.seeking, ended: m.ended, rs: m.readyState, ns: m.networkState,
    buffered: r(m.buffered), seekable: r(m.seekable), played: r(m.played), src: (m.currentSrc||'').slice(0, 40),
    failed: !!document.querySelector('app-player-check .playback-failed') };`;
const go = (url) => app.driver.executeScript(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate', { state: {} }));`, url);
const cases = (process.env.CASES ?? 'art:clip5.mp4,dplayer:hls/index.m3u8,html5:clip5.mp4').split(',');
const rounds = Number(process.env.ROUNDS ?? 10);
for (let round = 0; round < rounds; round++) {
  for (const c of cases) {
    const [element, file] = c.split(':');
    await go('/');
    await app.driver.wait(async () => app.driver.executeScript(`return !document.querySelector('app-player-check')`), 10000);
    await go(`/__player-check?${new URLSearchParams({ element, url: `${media.url}/${file}` })}`);
    const began = Date.now();
    let s = null, last = -1, stillSince = Date.now(), reported = false, log = [];
    while (Date.now() - began < 30000) {
      s = await app.driver.executeScript(STATE);
      if (s && s.t !== last) { last = s.t; stillSince = Date.now(); }
      if (s && s.t > 1.5) break;
      if (s && Date.now() - stillSince > 2500 && !reported) { reported = true; console.log(`STAND ${element} ${file} round ${round} at ${((Date.now()-began)/1000).toFixed(1)} s:`, JSON.stringify(s)); }
      await new Promise((r) => setTimeout(r, 200));
    }
    console.log(`${reported ? 'STOOD' : 'ok'} ${element} ${file} round ${round}: ${((Date.now()-began)/1000).toFixed(1)} s ${JSON.stringify(s)}`);
  }
}
const out = app.output();
console.log('---- program output (gst lines, last 300) ----');
console.log(out.split('\n').filter((l) => /gst|GST|WARN|ERROR|stands still|console/i.test(l)).slice(-300).join('\n'));
await app.close(); await media.close();
