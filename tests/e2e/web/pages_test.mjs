// The web pages in Debian's chromium, headless, driven by playwright-core:
// a record replayed by the page's WebAssembly match core prints the same
// state lines as zelvikfootball-sim --replay --states-every, to the last bit;
// the pages show the API's data (names as text), bad addresses and records
// get a message; screenshots at 1280x720 and 390x844 go to --work.
//
// First the game server itself (--http) with a scratch database: two bots
// play a short match with kicks, and the pages show the players, the match
// and its record replayed. Then standin_server.py answers with canned data
// the real server never gives (a name with markup in it, long rankings and
// histories, lost and broken records, a running match).
import { spawn, spawnSync } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..', '..');
const { values: opt } = parseArgs({
  options: {
    web: { type: 'string', default: join(root, 'build', 'web') },
    server: { type: 'string' },
    bot: { type: 'string' },
    sim: { type: 'string' },
    matchcore: { type: 'string' },
    data: { type: 'string', default: join(root, 'Data') },
    work: { type: 'string', default: join(root, 'build', 'e2e-artefacts', 'web') },
    browser: { type: 'string', default: '/usr/bin/chromium' },
    nginx: { type: 'string', default: '/usr/sbin/nginx' },
    openssl: { type: 'string', default: 'openssl' },
  },
});
if (!opt.sim || !opt.matchcore || !opt.server || !opt.bot) {
  console.error('usage: pages_test.mjs --server PATH --bot PATH --sim PATH --matchcore PATH [--web DIR] [--work DIR]');
  process.exit(2);
}
const { chromium } = createRequire(join(root, 'web', 'package.json'))('playwright-core');

const failures = [];
function check(ok, what) {
  if (!ok) failures.push(what);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
}

// A scripted match with kicks, casts, mines and goals, written as the
// server writes records, and the sim's state lines of its replay.
mkdirSync(opt.work, { recursive: true });
const record = join(opt.work, 'match.zfr');
const write = spawnSync(opt.matchcore, ['--data', opt.data, '--seed', '7', '--until', '120', '--write-record', record], { encoding: 'utf8' });
if (write.status !== 0) throw new Error(`matchcore --write-record failed: ${write.stderr}`);
const sim = spawnSync(opt.sim, ['--replay', record, '--states-every', '0.5', '--form', join(opt.data, 'playgrounds', 'default.form'), '--arr', join(opt.data, 'arrangements', 'default.arr')], { encoding: 'utf8', maxBuffer: 1 << 26 });
if (sim.status !== 0) throw new Error(`zelvikfootball-sim --replay failed: ${sim.stderr}`);
const expected = sim.stdout.split('\n').filter((l) => l.startsWith('{'));

// Seeks in the order a viewer jumps about (back, far forward past
// keyframes, onto a keyframe, the end) land on the states of a straight
// replay, and the score is the one the sim counted; the page's own core,
// run here by node (bench/web/bench_pages.mjs times them in the page).
async function checkSeeks() {
  const createCore = (await import(join(opt.web, 'zfcore.mjs'))).default;
  const core = await createCore({ wasmBinary: readFileSync(join(opt.web, 'zfcore.wasm')) });
  const bytes = readFileSync(record);
  const p = core._malloc(bytes.length);
  core.HEAPU8.set(bytes, p);
  check(core._zf_open(p, bytes.length) === 1, `the core opens the record ${core.UTF8ToString(core._zf_error())}`);
  core._free(p);
  const byTime = new Map(expected.map((l) => [JSON.parse(l).t, JSON.parse(l)]));
  const bad = [];
  for (const t of [60, 30.5, 31, 115, 5, 0.5, 97.5, 97, 120, 2.5, 45, 44.5, 110, 119.5]) {
    core._zf_seek(t);
    const base = core._zf_pieces() / 8;
    const pieces = [];
    for (let i = 0; i < core._zf_piece_count(); ++i) pieces.push(Array.from(core.HEAPF64.subarray(base + 9 * i, base + 9 * i + 4)));
    if (!sameBits({ ev: 'state', t, pieces }, byTime.get(t))) bad.push(t);
  }
  check(bad.length === 0, `seeks land on the replay's states to the last bit${bad.length ? ' (not at ' + bad.join(', ') + ' s)' : ''}`);
  core._zf_seek(0.5);
  core._zf_seek(120);
  const score = /score (\d+) - (\d+)/.exec(sim.stderr);
  check(score !== null && core._zf_score(1) === Number(score[1]) && core._zf_score(2) === Number(score[2]), `a jump to the end has the sim's score ${score?.[0]} (core ${core._zf_score(1)} - ${core._zf_score(2)})`);
}

// Starts the stand-in on a port it picks; stopped by its pid.
function startStandin() {
  const proc = spawn('python3', [join(here, 'standin_server.py'), '--root', opt.web, '--record', record], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) resolve({ proc, base: `http://127.0.0.1:${m[1]}` });
    });
    proc.on('exit', (code) => reject(new Error(`the stand-in server ended (${code})`)));
  });
}

// The game server with a scratch database and records folder, on ports it
// picks (port 0; its log says which); stopped by its pid.
const MATCH_SECONDS = 30;
function startGameServer(dir) {
  const log = createWriteStream(join(dir, 'server.log'));
  const args = ['--listen', '127.0.0.1:0', '--http', '127.0.0.1:0', '--web-root', opt.web, '--db', join(dir, 'accounts.db'), '--data', opt.data, '--records', join(dir, 'records'), '--match-seconds', String(MATCH_SECONDS), '--watch-delay', '1', '--hash-ops', '1', '--hash-mem', '8192', '--http-rate', '1000', '--http-proxy', '127.0.0.2'];
  const proc = spawn(opt.server, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const take = (d) => {
      log.write(d);
      out += d;
      const game = /listening on 127\.0\.0\.1:(\d+)/.exec(out);
      const web = /web: HTTP and \/ws on 127\.0\.0\.1:(\d+)/.exec(out);
      if (game && web) resolve({ proc, address: `127.0.0.1:${game[1]}`, base: `http://127.0.0.1:${web[1]}` });
    };
    proc.stdout.on('data', take);
    proc.stderr.on('data', take);
    proc.on('exit', (code) => reject(new Error(`the game server ended (${code}): ${out}`)));
  });
}

// Debian's nginx in a scratch folder with a self-signed certificate, as an
// operator puts it in front of the server: HTTPS on a port picked here, /ws
// passed on as a WebSocket. It reaches the server from 127.0.0.2, the
// address the server is told is its proxy. Stopped by its pid.
async function startNginx(dir, backend, again = 0) {
  mkdirSync(join(dir, 'logs'), { recursive: true });
  const cert = existsSync(join(dir, 'cert.pem')) ? { status: 0 } : spawnSync(opt.openssl, ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1', '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem')], { encoding: 'utf8' });
  if (cert.status !== 0) throw new Error(`openssl could not make a certificate: ${cert.stderr}`);
  const port = again || await new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const p = probe.address().port;
      probe.close(() => resolve(p));
    });
  });
  const pass = `proxy_pass http://${backend}; proxy_bind 127.0.0.2; proxy_http_version 1.1; proxy_set_header Host $http_host; proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;`;
  writeFileSync(join(dir, 'nginx.conf'), `daemon off;
pid ${join(dir, 'nginx.pid')};
error_log ${join(dir, 'logs', 'error.log')} info;
events { worker_connections 256; }
http {
  access_log ${join(dir, 'logs', 'access.log')};
  client_body_temp_path ${dir}/body; proxy_temp_path ${dir}/proxy; fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi; scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${port} ssl;
    ssl_certificate ${join(dir, 'cert.pem')};
    ssl_certificate_key ${join(dir, 'key.pem')};
    location / { ${pass} }
    location = /ws { ${pass} proxy_set_header Upgrade $http_upgrade; proxy_set_header Connection "upgrade"; proxy_read_timeout 75s; }
  }
}
`);
  const proc = spawn(opt.nginx, ['-p', dir, '-c', join(dir, 'nginx.conf')], { stdio: ['ignore', 'inherit', 'inherit'] });
  const base = `https://127.0.0.1:${port}`;
  await waitFor('nginx to listen', async () => {
    if (proc.exitCode !== null) throw new Error(`nginx ended (${proc.exitCode}); see ${dir}/logs/error.log`);
    return new Promise((resolve) => {
      const c = connect(port, '127.0.0.1', () => {
        c.destroy();
        resolve(true);
      });
      c.on('error', () => resolve(false));
    });
  }, 20);
  return { proc, base, port, backend };
}

// A bot playing its side of the match; `done` is its exit code.
function startBot(address, name, role, other, kicks, dir) {
  const args = ['--server', address, '--login', name, '--password', `${name}-pw`, '--data', opt.data, `--${role}`, other, '--until', String(MATCH_SECONDS + 10)];
  for (const k of kicks) args.push('--kick', k);
  const proc = spawn(opt.bot, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  proc.stdout.pipe(createWriteStream(join(dir, `${name}.out`)));
  proc.stderr.pipe(createWriteStream(join(dir, `${name}.err`)));
  return { proc, done: new Promise((resolve) => proc.on('exit', (code) => resolve(code))) };
}

// Polls for a condition until a deadline.
async function waitFor(what, probe, seconds) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > until) throw new Error(`gave up waiting for ${what} after ${seconds} s`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Ends a process by its pid and waits for its end.
async function stop(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
  const ended = new Promise((r) => proc.once('exit', r));
  proc.kill();
  await ended;
}

// The sim's state lines and stderr of a record's replay.
function simReplay(file) {
  const r = spawnSync(opt.sim, ['--replay', file, '--states-every', '0.5', '--form', join(opt.data, 'playgrounds', 'default.form'), '--arr', join(opt.data, 'arrangements', 'default.arr')], { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`zelvikfootball-sim --replay ${file} failed: ${r.stderr}`);
  return { lines: r.stdout.split('\n').filter((l) => l.startsWith('{')), stderr: r.stderr };
}

// The viewer at full speed prints a line per state; they must be the sim's.
async function checkReplayLines(page, url, expected, what) {
  const lines = [];
  const collect = (m) => {
    if (m.type() === 'log' && m.text().startsWith('{"ev":"state"')) lines.push(m.text());
  };
  page.on('console', collect);
  await page.goto(url);
  await page.waitForSelector('body[data-replay="done"], body[data-replay="failed"]', { timeout: 120000 });
  page.off('console', collect);
  check(lines.length === expected.length, `${what}: the page printed ${lines.length} state lines, the sim ${expected.length}`);
  const first = expected.findIndex((l, i) => !sameBits(JSON.parse(l), JSON.parse(lines[i] ?? 'null')));
  check(first === -1, first === -1 ? `${what}: every state line equals the sim's to the last bit` : `${what}: line ${first + 1} differs:\n  sim  ${expected[first]}\n  page ${lines[first]}`);
  return lines;
}

// The real server's pages of the bots' match: the players, the match, its
// record served as the server wrote it and replayed as the sim replays it.
async function realServerPages(browser, errors) {
  const records = join(gameDir, 'records');
  const files = await waitFor('the server\'s record', () => {
    const found = existsSync(records) ? readdirSync(records).filter((f) => f.endsWith('.zfr')) : [];
    return found.length > 0 && found;
  }, 30);
  check(files.length === 1, `the server wrote one record: ${files.join(', ')}`);
  const file = join(records, files[0]);
  const history = await (await fetch(`${game.base}/api/players/annika/matches`)).json();
  const match = history.matches?.[0];
  check(history.matches?.length === 1 && match.opponent === 'bodil' && match.record === `/api/records/${match.id}`, `the API has annika's one match against bodil with a record: ${JSON.stringify(history)}`);
  const info = await (await fetch(`${game.base}/api/records/${match.id}`)).json();
  const served = Buffer.from(await (await fetch(game.base + info.record.url)).arrayBuffer());
  check(served.equals(readFileSync(file)), `the record served (${served.length} bytes) is the server's file ${files[0]}`);
  const sim = simReplay(file);
  const score = /score (\d+) - (\d+)/.exec(sim.stderr);
  check(score !== null && score[1] === '1' && score[2] === '0' && info.hostScore === 1 && info.guestScore === 0, `the host's goal counts in the record (sim: ${score?.[0]}) and the API (${info.hostScore} - ${info.guestScore})`);
  check(sim.lines.length >= 2 * MATCH_SECONDS - 1, `the sim printed ${sim.lines.length} state lines for the ${MATCH_SECONDS} s match`);

  const page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  // Every address the pages ask for is there, but the icon chromium asks
  // for on its own (the pages have none).
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().includes('status of 404')) errors.push(`${page.url()}: ${m.text()}`);
  });
  page.on('response', (r) => {
    if (r.status() >= 400 && new URL(r.url()).pathname !== '/favicon.ico') errors.push(`${r.url()}: status ${r.status()}`);
  });
  const text = async () => (await page.textContent('#page')) ?? '';
  await page.goto(`${game.base}/`);
  await page.waitForSelector('table.ranking tbody tr');
  let t = await text();
  check(t.includes('annika') && t.includes('bodil'), 'the real home page ranks both players');
  await page.screenshot({ path: join(opt.work, 'real-home-1280.png') });
  await page.click('text=The whole ranking');
  await page.waitForSelector('table.ranking tbody tr');
  const rows = await page.$$eval('table.ranking tbody tr', (trs) => trs.map((tr) => tr.textContent));
  check(rows.length === 2 && rows[0].includes('annika') && rows[1].includes('bodil'), `the real ranking has the winner above the loser: ${rows.join(' | ')}`);
  await page.click('text=annika');
  await page.waitForSelector('table.history tbody tr');
  t = await text();
  const row = await page.textContent('table.history tbody tr');
  check(page.url() === `${game.base}/player/annika` && row.includes('bodil') && row.includes('1 : 0') && row.includes('won'), `annika's page has the match won 1 : 0 against bodil: ${row}`);
  await page.screenshot({ path: join(opt.work, 'real-player-1280.png'), fullPage: true });
  await page.click(`table.history a[href="/match/${match.id}"]`);
  await page.waitForSelector('body[data-replay="ready"]');
  check(page.url() === `${game.base}/match/${match.id}`, `the history links to the match's replay (${page.url()})`);
  await page.screenshot({ path: join(opt.work, 'real-match-1280.png') });

  const lines = await checkReplayLines(page, `${game.base}/match/${match.id}#states-every=0.5`, sim.lines, 'the real server\'s record');
  writeFileSync(join(opt.work, 'real-page-states.txt'), lines.join('\n') + '\n');
  const plate = await page.textContent('.plate');
  check(plate.includes('annika') && plate.includes('bodil') && plate.includes('1 : 0'), `the score plate shows the players and the final score: ${plate}`);

  const small = await browser.newPage();
  await small.setViewportSize({ width: 390, height: 844 });
  small.on('pageerror', (e) => errors.push(String(e)));
  for (const [name, path, ready] of [
    ['home', '/', 'table.ranking tbody tr'],
    ['player', '/player/annika', 'table.history tbody tr'],
    ['match', `/match/${match.id}`, 'body[data-replay="ready"]'],
  ]) {
    await small.goto(game.base + path);
    await small.waitForSelector(ready);
    const wide = await small.evaluate(() => document.documentElement.scrollWidth);
    check(wide <= 390, `the real ${path} fits 390 px across (${wide})`);
    await small.screenshot({ path: join(opt.work, `real-${name}-390.png`) });
  }
  await small.close();
  await page.close();

  // Addresses that name nothing: the server answers 404 with the page, which says so.
  const lost = await browser.newPage();
  lost.on('pageerror', (e) => errors.push(String(e)));
  for (const [path, says] of [
    ['/match/999', 'There is no match 999'],
    ['/player/nobody', 'No player is named nobody'],
    ['/watch/annika', 'annika is not playing a match on this server now'],
  ]) {
    const answer = await lost.goto(game.base + path);
    await lost.waitForFunction((s) => document.getElementById('page')?.textContent?.includes(s), says, { timeout: 20000 }).catch(() => undefined);
    const shown = (await lost.textContent('#page')) ?? '';
    check(answer?.status() === 404 && shown.includes(says), `the real ${path} is a 404 (${answer?.status()}) whose page says "${says}"`);
  }
  await lost.close();
}

// Pages at /watch/annika before the match: they find it in the live list
// as soon as it runs and follow it over /ws as onlookers; the small one
// through the TLS proxy, over wss://.
async function startWatching(browser) {
  const lines = [];
  const smallLines = [];
  const errors = [];
  const page = await browser.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'log' && m.text().startsWith('{')) lines.push(m.text());
  });
  await page.goto(`${game.base}/watch/annika#states-every=0.5`);
  const small = await browser.newPage();
  await small.setViewportSize({ width: 390, height: 844 });
  small.on('pageerror', (e) => errors.push(String(e)));
  small.on('console', (m) => {
    if (m.type() === 'log' && m.text().startsWith('{')) smallLines.push(m.text());
  });
  await small.goto(`${proxy.base}/watch/annika#states-every=0.5`);
  // Screenshots while the match runs, taken on the side.
  const watching = (p) => p.waitForSelector('body[data-watch="watching"]', { timeout: 60000 });
  const shot = async (p, file) => {
    await watching(p);
    await new Promise((r) => setTimeout(r, 1500));
    await p.screenshot({ path: join(opt.work, file) });
  };
  // The proxy stops under the small page mid-match and comes back: the page
  // opens its line again and goes on. As soon as the page watches, and its
  // picture only once it is back, so that the match still runs when the page
  // returns however slow the machine.
  const began = Date.now();
  const cut = watching(small).then(async () => {
    const at = Date.now();
    await stop(proxy.proc);
    await small.waitForSelector('body[data-watch="reconnecting"]', { timeout: 20000 });
    proxy = await startNginx(join(opt.work, 'nginx'), proxy.backend, proxy.port);
    const back = Date.now();
    await small.waitForSelector('body[data-watch="watching"], body[data-watch="failed"], body[data-watch="done"]', { timeout: 60000 });
    console.log(`# the small page watched ${((at - began) / 1000).toFixed(1)} s after opening; the proxy was back ${((back - at) / 1000).toFixed(1)} s after the cut, the page ${((Date.now() - at) / 1000).toFixed(1)} s after it`);
    return true;
  }).catch((e) => errors.push(`cutting the proxy's line: ${e}`));
  const smallShot = cut.then(() => shot(small, 'real-watch-390.png')).catch((e) => errors.push(`screenshot while watching: ${e}`));
  const shots = Promise.all([shot(page, 'real-watch-1280.png').catch((e) => errors.push(`screenshot while watching: ${e}`)), smallShot]);
  return { page, small, lines, smallLines, errors, shots, cut };
}

// The live pages printed the state lines of the match as the record has
// it, to the last bit, and its end; the small one showed the end too.
async function checkWatching(w, errors) {
  await w.shots;
  check((await w.cut) === true, 'the proxy went away under the small page mid-match and came back');
  for (const p of [w.page, w.small]) await p.waitForSelector('body[data-watch="done"], body[data-watch="failed"]', { timeout: 60000 });
  errors.push(...w.errors);
  const failed = await w.page.evaluate(() => document.body.dataset.watch === 'failed' && document.getElementById('page')?.textContent);
  check(!failed, `the live page followed the match to its end${failed ? ': ' + failed : ''}`);
  const records = join(gameDir, 'records');
  const sim = simReplay(join(records, readdirSync(records).find((f) => f.endsWith('.zfr'))));
  const states = w.lines.filter((l) => l.startsWith('{"ev":"state"'));
  writeFileSync(join(opt.work, 'real-watch-states.txt'), states.join('\n') + '\n');
  check(states.length === sim.lines.length && states.length > 0, `the live page printed ${states.length} state lines, the record's replay ${sim.lines.length}`);
  const first = sim.lines.findIndex((l, i) => !sameBits(JSON.parse(l), JSON.parse(states[i] ?? 'null')));
  check(first === -1, first === -1 ? 'every live state line equals the record\'s replay to the last bit' : `live line ${first + 1} differs:\n  sim  ${sim.lines[first]}\n  page ${states[first]}`);
  const end = JSON.parse(w.lines.find((l) => l.startsWith('{"ev":"end"')) ?? 'null');
  check(end !== null && end.score[0] === 1 && end.score[1] === 0 && end.reason === 'time', `the live page printed the end, 1 : 0 on time: ${JSON.stringify(end)}`);
  const smallFailed = await w.small.evaluate(() => document.body.dataset.watch === 'failed' && document.getElementById('page')?.textContent);
  check(!smallFailed, `the small live page followed the match to its end${smallFailed ? ': ' + smallFailed : ''}`);
  const smallStates = w.smallLines.filter((l) => l.startsWith('{"ev":"state"'));
  const smallFirst = sim.lines.findIndex((l, i) => !sameBits(JSON.parse(l), JSON.parse(smallStates[i] ?? 'null')));
  check(smallStates.length === sim.lines.length && smallFirst === -1, `across the cut line the small page printed every state line once, as the record's replay (${smallStates.length} of ${sim.lines.length}${smallFirst === -1 ? '' : ', line ' + (smallFirst + 1) + ' differs'})`);
  const said = (await w.small.textContent('.result')) ?? '';
  check(said.includes('annika won, 1 : 0'), `the small live page says who won: ${said}`);
  const wide = await w.small.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= 390, `the live page fits 390 px across (${wide})`);
  check(w.small.url().startsWith('https://'), `the small page came through the TLS proxy (${w.small.url()})`);
  const log = readFileSync(join(gameDir, 'server.log'), 'utf8');
  check(/onlooker \(\d+\) from 127\.0\.0\.1 via 127\.0\.0\.2:\d+/.test(log), 'the server knows the onlooker behind the proxy by the address the proxy names');
  await w.page.close();
  await w.small.close();
}

// Every number equal as a double, -0 told from 0.
function sameBits(a, b) {
  if (typeof a === 'number' && typeof b === 'number') return Object.is(a, b);
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => sameBits(v, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const ka = Object.keys(a);
    return ka.length === Object.keys(b).length && ka.every((k) => sameBits(a[k], b[k]));
  }
  return a === b;
}

await checkSeeks();

// Everything the pages can download (the viewer's page loads it all), gzipped.
const sizes = readdirSync(opt.web).filter((f) => !f.endsWith('.gz')).map((f) => [f, gzipSync(readFileSync(join(opt.web, f)), { level: 9 }).length]);
const total = sizes.reduce((n, [, b]) => n + b, 0);
check(total < 1 << 20, `the pages download ${(total / 1024).toFixed(1)} KiB gzipped in all (budget 1 MiB): ${sizes.map(([f, b]) => `${f} ${(b / 1024).toFixed(1)}`).join(', ')}`);
// The real server's match: two bots play it with kicks (the host scores).
const gameDir = join(opt.work, 'server');
rmSync(gameDir, { recursive: true, force: true });
mkdirSync(gameDir, { recursive: true });
const game = await startGameServer(gameDir);
let proxy = null;
const bots = [];
let server = null;
let base = '';
// A new empty profile every run.
const profile = mkdtempSync(join(tmpdir(), 'zf-chromium-'));
let browser = null;
try {
  rmSync(join(opt.work, 'nginx'), { recursive: true, force: true });
  proxy = await startNginx(join(opt.work, 'nginx'), game.base.replace('http://', ''));
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: opt.browser,
    headless: true,
    viewport: { width: 1280, height: 720 },
    // The TLS proxy's certificate is its own.
    ignoreHTTPSErrors: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // Two pages watch at once and one is in the background: its timers (the
      // retry after a cut line) must not wait on Chromium's budget for hidden pages.
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'],
  });
  // Two pages wait for annika's match to watch it live: one prints the
  // state lines, one shows it on a phone-sized screen.
  const watchers = await startWatching(browser);
  bots.push(startBot(game.address, 'bodil', 'accept', 'annika', ['1:5:100:0', '5.5:8:50:-200'], gameDir));
  bots.push(startBot(game.address, 'annika', 'invite', 'bodil', ['2:0:0:500', '6:3:0:300'], gameDir));
  const codes = await Promise.race([Promise.all(bots.map((b) => b.done)), new Promise((_, no) => setTimeout(() => no(new Error('the bots did not end their match in time')), (MATCH_SECONDS + 60) * 1000))]);
  check(codes.every((c) => c === 0), `both bots played the match to its end (exit ${codes.join(', ')})`);
  ({ proc: server, base } = await startStandin());
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    // The bad addresses below get their 404s on purpose.
    if (m.type() === 'error' && !m.text().includes('status of 404')) errors.push(m.text());
  });
  const text = async () => (await page.textContent('#page')) ?? '';

  await realServerPages(browser, errors);
  await checkWatching(watchers, errors);

  // The scripted record, printed at full speed.
  check(expected.length === 240, `the sim printed ${expected.length} state lines for 120 s (240 expected)`);
  const lines = await checkReplayLines(page, `${base}/match/1#states-every=0.5`, expected, 'the scripted record');
  writeFileSync(join(opt.work, 'page-states.txt'), lines.join('\n') + '\n');
  // The plate at the end: the record's names and the score the sim counted.
  const plate = await page.textContent('.plate');
  const score = /score (\d+) - (\d+)/.exec(sim.stderr);
  check(score !== null && plate.includes('matchcore') && plate.includes('script') && plate.includes(`${score[1]} : ${score[2]}`), `the score plate shows the record's names and the final score: ${plate} (sim: ${score?.[0]})`);

  // Seeks back and forth land on the same states as playing straight.
  await page.goto(`${base}/match/1`);
  await page.waitForSelector('body[data-replay="ready"]');
  // Play at 4x runs the clock on; pause holds it.
  await page.selectOption('select', '4');
  await page.click('button.play');
  await page.waitForFunction(() => /^0:0[2-9]/.test(document.querySelector('.time')?.textContent ?? ''));
  await page.click('button.play');
  const held = await page.textContent('.time');
  // Frames go by: a running clock would move in them.
  await page.evaluate(() => new Promise((r) => { let n = 0; const f = () => (++n < 10 ? requestAnimationFrame(f) : r(null)); requestAnimationFrame(f); }));
  check(held === (await page.textContent('.time')) && (await page.getAttribute('button.play', 'aria-label')) === 'Play', `play runs the clock and pause holds it at ${held}`);
  // A mine lies at 19 s, a spell works on a piece at 60 s.
  for (const t of [97.5, 12, 119.5, 19, 60]) {
    await page.$eval('input[type=range]', (e, v) => {
      e.value = String(v);
      e.dispatchEvent(new Event('input'));
    }, t);
    const shown = `${Math.floor(t / 60)}:${String(Math.floor(t % 60)).padStart(2, '0')} /`;
    await page.waitForFunction((v) => document.querySelector('.time')?.textContent?.startsWith(v), shown);
    if (t === 19 || t === 60) await page.screenshot({ path: join(opt.work, `match-${t}s-1280.png`) });
  }

  // Pages of the API's data.
  await page.goto(`${base}/`);
  await page.waitForSelector('table.ranking');
  await page.waitForSelector('ul.live, .live + .note, section.card .note');
  let t = await text();
  check(t.includes('host') && t.includes('player09') && !t.includes('player10'), 'home shows the top ten');
  check(t.includes('<img src=x id=injected>') && (await page.$('#injected')) === null, 'a name with markup is shown as text');
  check(t.includes('2 : 1'), 'home shows the live match with its score');
  await page.screenshot({ path: join(opt.work, 'home-1280.png') });

  await page.goto(`${base}/`);
  await page.waitForSelector('table.ranking');
  await page.click('text=The whole ranking');
  await page.waitForSelector('table.ranking');
  check(page.url().endsWith('/ranking'), `the ranking link goes to /ranking (${page.url()})`);
  check((await page.$$('table.ranking tbody tr')).length === 25, 'the ranking shows a page of 25');
  await page.click('text=Lower');
  await page.waitForFunction(() => document.querySelector('table.ranking tbody tr td')?.textContent === '26');
  check(/after=/.test(page.url()), 'Lower follows the page key');
  await page.screenshot({ path: join(opt.work, 'ranking-1280.png') });
  await page.click('text=Higher');
  await page.waitForFunction(() => document.querySelector('table.ranking tbody tr td')?.textContent === '1');
  check(true, 'Higher goes back to the first page');

  await page.goto(`${base}/player/host`);
  await page.waitForSelector('svg.chart polyline');
  const points = await page.$eval('svg.chart polyline', (e) => e.getAttribute('points')?.split(' ').length);
  check(points === 30, `the rating chart has a point per rated match (${points})`);
  check((await page.$$('table.history tbody tr')).length === 20, 'the history shows a page of 20');
  await page.click('text=Older matches');
  await page.waitForFunction(() => document.querySelectorAll('table.history tbody tr').length === 30);
  check((await page.$$('table.history a[href="/match/1"]')).length === 1, 'a match with a record links to its replay');
  await page.screenshot({ path: join(opt.work, 'player-1280.png'), fullPage: true });

  // Addresses and records that name nothing, or nothing playable.
  const bad = [
    ['/match/999', 'There is no match 999'],
    ['/match/2', 'no longer kept'],
    ['/match/3', 'cannot be replayed'],
    ['/match/abc', 'names no page'],
    ['/player/nobody', 'No player is named nobody'],
    ['/match/0', 'names no page'],
    ['/watch/host', 'host is not playing a match on this server now'],
    ['/watch/player05', '2 : 1'],
  ];
  for (const [path, says] of bad) {
    await page.goto(base + path);
    await page.waitForFunction((s) => document.getElementById('page')?.textContent?.includes(s), says, { timeout: 20000 }).catch(() => undefined);
    t = await text();
    check(t.includes(says), `${path} says "${says}"`);
  }
  await page.goto(`${base}/match/3`);
  await page.waitForSelector('.problem');
  await page.screenshot({ path: join(opt.work, 'bad-record-1280.png') });

  // The phone's screen.
  const small = await browser.newPage();
  await small.setViewportSize({ width: 390, height: 844 });
  small.on('pageerror', (e) => errors.push(String(e)));
  for (const [name, path, ready] of [
    ['home', '/', 'table.ranking'],
    ['ranking', '/ranking', 'table.ranking'],
    ['player', '/player/host', 'svg.chart'],
    ['match', '/match/1', 'body[data-replay="ready"]'],
  ]) {
    await small.goto(base + path);
    await small.waitForSelector(ready);
    const wide = await small.evaluate(() => document.documentElement.scrollWidth);
    check(wide <= 390, `${path} fits 390 px across (${wide})`);
    await small.screenshot({ path: join(opt.work, `${name}-390.png`) });
  }
  check(errors.length === 0, `no script errors${errors.length ? ': ' + errors.join('; ') : ''}`);
} finally {
  await browser?.close();
  for (const b of bots) await stop(b.proc);
  await stop(game.proc);
  await stop(proxy?.proc);
  await stop(server);
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures.length ? `${failures.length} failed` : 'all passed');
process.exit(failures.length ? 1 : 0);
