// The web pages as a browser meets them, in Debian's chromium headless with
// software GL (SwiftShader), driven by playwright-core, on loopback:
//  - the ranking page of the game server itself (--http) on N accounts
//    (1,000,000 by default) in SQLite: first contentful paint and the moment
//    the table's rows are painted, from the navigation's start; the first
//    visit (nothing cached) and the median and slowest of later ones;
//  - everything the viewer's page downloads (HTML, JS, CSS, WebAssembly),
//    as gzip sends it;
//  - the viewer at 1280x720 playing a scripted 120 s record at 1x: the time
//    each frame takes, from the page's work (the match core's seek, the
//    pieces, three.js's draw calls) until the software GL has drawn it, and
//    the time between frames, median and p99.
//  - seeks by the time bar to times all over the record.
// Aims: first paint under 300 ms, downloads under 1 MiB, seeks under 50 ms,
// frames under 16 ms.
// Exits 1 when an aim is missed.
//
//   node bench/web/bench_pages.mjs [--build build] [--web build/web]
//        [--accounts N] [--visits N] [--seconds S] [--browser /usr/bin/chromium]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const { values: opt } = parseArgs({
  options: {
    build: { type: 'string', default: join(root, 'build') },
    web: { type: 'string', default: join(root, 'build', 'web') },
    accounts: { type: 'string', default: '1000000' },
    visits: { type: 'string', default: '20' },
    seconds: { type: 'string', default: '10' },
    browser: { type: 'string', default: '/usr/bin/chromium' },
  },
});
const { chromium } = createRequire(join(root, 'web', 'package.json'))('playwright-core');
const bin = (name) => join(opt.build, 'bin', name);
const work = mkdtempSync(join(tmpdir(), 'zf-bench-pages-'));
const data = join(root, 'Data');
const missed = [];
const aim = (ok, what) => {
  console.log(`${ok ? 'within' : 'MISSED'}  ${what}`);
  if (!ok) missed.push(what);
};
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const p99 = (v) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(v.length * 0.99))];

// A process that prints the line `ready` matches; stopped by its pid.
function start(command, args, ready) {
  const proc = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const take = (d) => {
      out += d;
      const m = ready.exec(out);
      if (m) resolve({ proc, match: m });
    };
    proc.stdout.on('data', take);
    proc.stderr.on('data', take);
    proc.on('exit', (code) => reject(new Error(`${command} ended (${code}): ${out}`)));
  });
}
async function stop(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
  const ended = new Promise((r) => proc.once('exit', r));
  proc.kill();
  await ended;
}

// The server makes the schema; the accounts go in as bench_server_ranking
// fills them (ratings spread about 1500).
const db = join(work, 'accounts.db');
const serverArgs = ['--listen', '127.0.0.1:0', '--http', '127.0.0.1:0', '--web-root', opt.web, '--db', db, '--data', data, '--http-rate', '100000'];
let first = await start(bin('zelvikfootball-server'), serverArgs, /web: HTTP and \/ws on 127\.0\.0\.1:(\d+)/);
await stop(first.proc);
const fill = spawnSync('python3', ['-c', `
import sqlite3, sys
n = int(sys.argv[2]); s = 0x2545F4914F6CDD1D
def rating():
    global s
    t = 0.0
    for _ in range(3):
        s = (s * 6364136223846793005 + 1442695040888963407) % 2**64
        t += (s >> 11) / 9007199254740992.0
    return round((750.0 + 500.0 * t) * 10.0) / 10.0
c = sqlite3.connect(sys.argv[1]); c.execute('PRAGMA synchronous=OFF')
c.executemany("INSERT INTO accounts (name, hash, rating, deviation) VALUES (?, 'x', ?, ?)",
              (('p%d' % i, rating(), 60.0 + i % 290) for i in range(n)))
c.commit(); c.execute('ANALYZE'); c.close()
`, db, opt.accounts], { encoding: 'utf8' });
if (fill.status !== 0) throw new Error(`filling the accounts failed: ${fill.stderr}`);
const game = await start(bin('zelvikfootball-server'), serverArgs, /web: HTTP and \/ws on 127\.0\.0\.1:(\d+)/);
const base = `http://127.0.0.1:${game.match[1]}`;

// A scripted record with kicks, casts, mines and goals, for the viewer.
const record = join(work, 'match.zfr');
const write = spawnSync(bin('zelvikfootball-matchcore'), ['--data', data, '--seed', '7', '--until', '120', '--write-record', record], { encoding: 'utf8' });
if (write.status !== 0) throw new Error(`matchcore --write-record failed: ${write.stderr}`);
const standin = await start('python3', [join(root, 'tests', 'e2e', 'web', 'standin_server.py'), '--root', opt.web, '--record', record], /port (\d+)/);
const viewerBase = `http://127.0.0.1:${standin.match[1]}`;

const profile = mkdtempSync(join(tmpdir(), 'zf-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: opt.browser,
  headless: true,
  viewport: { width: 1280, height: 720 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--use-angle=swiftshader', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  console.log(`chromium ${browser.browser()?.version() ?? ''}, ${opt.accounts} accounts`);
  // The ranking: paint times from the navigation's start, read by the page;
  // N visits with the cache off (each fetches everything), then N with it.
  // The browser has shown a page before (of another origin): its own start
  // is not the page's.
  const page = await browser.newPage();
  await page.goto(`${viewerBase}/`);
  const pageCdp = await browser.newCDPSession(page);
  await pageCdp.send('Network.enable');
  const visit = async () => {
    await page.goto(`${base}/ranking`);
    await page.waitForSelector('table.ranking tbody tr');
    return page.evaluate(
      () =>
        new Promise((resolve) =>
          // The frame after the rows went in is the one that shows them.
          requestAnimationFrame(() =>
            setTimeout(() => {
              const fcp = performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN;
              resolve({ fcp, rows: performance.now() });
            }, 0),
          ),
        ),
    );
  };
  const summary = (what, v) =>
    `${what}: first contentful paint median ${median(v.map((x) => x.fcp)).toFixed(1)} ms, slowest ${Math.max(...v.map((x) => x.fcp)).toFixed(1)} ms; rows painted median ${median(v.map((x) => x.rows)).toFixed(1)} ms, slowest ${Math.max(...v.map((x) => x.rows)).toFixed(1)} ms (in order: ${v.map((x) => x.rows.toFixed(0)).join(', ')})`;
  const cold = [];
  await pageCdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  for (let i = 0; i < Number(opt.visits); ++i) cold.push(await visit());
  await pageCdp.send('Network.setCacheDisabled', { cacheDisabled: false });
  const warm = [];
  for (let i = 0; i < Number(opt.visits); ++i) warm.push(await visit());
  console.log(summary(`ranking page, ${cold.length} visits without the cache`, cold));
  console.log(summary(`ranking page, ${warm.length} visits with the cache`, warm));
  aim(Math.max(...cold.map((v) => v.rows), ...warm.map((v) => v.rows)) < 300, 'the ranking page paints its rows within 300 ms, every visit');

  // Everything the viewer's page downloads, as sent (gzip where the browser takes it).
  const viewer = await browser.newPage();
  const cdp = await browser.newCDPSession(viewer);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  const sizes = new Map();
  cdp.on('Network.loadingFinished', (e) => sizes.set(e.requestId, e.encodedDataLength));
  const urls = new Map();
  cdp.on('Network.responseReceived', (e) => urls.set(e.requestId, new URL(e.response.url).pathname));
  await viewer.goto(`${viewerBase}/match/1`);
  await viewer.waitForSelector('body[data-replay="ready"]');
  await new Promise((r) => setTimeout(r, 500));
  let total = 0;
  const files = [];
  for (const [id, bytes] of sizes) {
    const path = urls.get(id) ?? '?';
    // The record is the match's data, not the page's.
    if (path.startsWith('/api/')) continue;
    total += bytes;
    files.push(`${path} ${(bytes / 1024).toFixed(1)}`);
  }
  console.log(`the viewer's page downloads ${(total / 1024).toFixed(1)} KiB as sent: ${files.join(', ')}`);
  aim(total < 1 << 20, 'the page downloads under 1 MiB');

  // Seeks as the time bar makes them, jumping about the 120 s record: the
  // match core's jump (from the nearest keyframe) and the pieces set.
  const seeks = await viewer.evaluate(() => {
    const bar = document.querySelector('input[type="range"]');
    const out = [];
    for (let i = 0; i < 200; ++i) {
      const t = ((i * 7919) % 1200) / 10;
      const s = performance.now();
      bar.value = String(t);
      bar.dispatchEvent(new Event('input'));
      out.push(performance.now() - s);
    }
    return out;
  });
  console.log(`seeks by the time bar, ${seeks.length} jumps: median ${median(seeks).toFixed(2)} ms, p99 ${p99(seeks).toFixed(2)} ms, slowest ${Math.max(...seeks).toFixed(2)} ms`);
  aim(Math.max(...seeks) < 50, 'a seek to any time under 50 ms');

  // The viewer's frames: every requestAnimationFrame callback timed.
  await viewer.addInitScript(() => {
    const raf = window.requestAnimationFrame.bind(window);
    const w = window;
    w.zfWork = [];
    w.zfAt = [];
    // The drawing is only queued by the page's call; finish() waits until
    // the software GL has drawn it, so that its time counts too.
    let gl = null;
    window.requestAnimationFrame = (cb) =>
      raf((t) => {
        const s = performance.now();
        cb(t);
        gl ??= document.querySelector('canvas')?.getContext('webgl2') ?? null;
        gl?.finish();
        w.zfWork.push(performance.now() - s);
        w.zfAt.push(s);
      });
  });
  await viewer.goto(`${viewerBase}/match/1`);
  await viewer.waitForSelector('body[data-replay="ready"]');
  await viewer.click('button.play');
  await new Promise((r) => setTimeout(r, Number(opt.seconds) * 1000));
  const { work: frameWork, at } = await viewer.evaluate(() => ({ work: window.zfWork, at: window.zfAt }));
  const gaps = at.slice(1).map((t, i) => t - at[i]);
  console.log(`viewer at 1280x720, ${frameWork.length} frames in ${opt.seconds} s: work per frame median ${median(frameWork).toFixed(2)} ms, p99 ${p99(frameWork).toFixed(2)} ms; between frames median ${median(gaps).toFixed(2)} ms, p99 ${p99(gaps).toFixed(2)} ms`);
  aim(median(frameWork) < 16 && p99(frameWork) < 16, 'the viewer\'s frame work, median and p99, under 16 ms');
} finally {
  await browser.close();
  await stop(game.proc);
  await stop(standin.proc);
  rmSync(profile, { recursive: true, force: true });
  rmSync(work, { recursive: true, force: true });
}
process.exit(missed.length ? 1 : 0);
