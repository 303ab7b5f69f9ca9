// /watch/NAME: the match NAME plays now. The live list gives names, score and
// match time; the match itself is followed as an onlooker over /ws, played by
// the match core from its start and stamped kicks, the server's delay behind.
// "#states-every=S" prints the state lines as zelvikfootball-bot --watch
// does, each once the delayed clock has passed it, then the end.
import { getJson, LiveList, LiveMatch } from '../api';
import { el, link, problem } from '../dom';
import { clock } from '../format';
import { Live, LiveEnd, LivePhase } from '../viewer/core';
import { View } from '../viewer/scene';
import { stateLine, statesEvery } from '../viewer/states';

const refreshMs = 1000;
const tickMs = 250;
const reasons = ['unknown', 'time', 'capitulation', 'left', 'dropped', 'shutdown'];

function playing(list: LiveList, name: string): LiveMatch | undefined {
  const n = name.toLowerCase();
  return list.matches.find((m) => m.host.toLowerCase() === n || m.guest.toLowerCase() === n);
}

function plateOf(host: string, guest: string, score: HTMLElement, time: HTMLElement, still: boolean): HTMLElement {
  return el(
    'div',
    { class: still ? 'plate static' : 'plate' },
    link(`/player/${encodeURIComponent(host)}`, host, 'side1'),
    score,
    link(`/player/${encodeURIComponent(guest)}`, guest, 'side2'),
    time,
  );
}

function result(e: LiveEnd, host: string, guest: string): string {
  const score = `${e.hostScore} : ${e.guestScore}`;
  if (e.winner === 0) return `The match ended in a draw, ${score}.`;
  return `${e.winner === 1 ? host : guest} won, ${score} (${reasons[e.reason] ?? 'unknown'}).`;
}

// The match followed over the WebSocket until it ends. A line that closes is
// opened again (a second, then longer, a few times): the watch starts over,
// the core plays the match again from its start, and the screen and the
// state lines go on from where they were.
function follow(main: HTMLElement, name: string, every: number | null): () => void {
  const body = document.body;
  body.dataset.watch = 'connecting';
  const status = el('p', { class: 'note' }, 'Connecting to the match…');
  main.append(status);
  let live: Live | null = null;
  let ws: WebSocket | null = null;
  let view: View | null = null;
  let score: HTMLElement | null = null;
  let time: HTMLElement | null = null;
  let note: HTMLElement | null = null;
  let shown = -1; // the match time on the screen, on this line
  let nextState = 1;
  let frame = 0;
  let lastFrame = 0;
  let done = false;
  let retries = 0;
  let retry = 0;

  // Only onto an open line: bytes taken before it opens (the first ones, that
  // say who the page is) would be lost, and the server would wait for them.
  const flush = () => {
    if (ws?.readyState !== WebSocket.OPEN) return;
    const out = live?.takeOut();
    if (out) ws.send(out);
  };
  const fail = (title: string, why: string) => {
    if (done) return;
    done = true;
    const shownProblem = problem(title, why);
    if (status.isConnected) status.replaceWith(shownProblem);
    else main.append(shownProblem);
    body.dataset.watch = 'failed';
    ws?.close();
  };
  const start = (l: Live) => {
    const host = l.name(1);
    const guest = l.name(2);
    score = el('span', { class: 'score' }, '0 : 0');
    time = el('span', { class: 'time' }, '0:00');
    const stage = el('div', { class: 'stage' }, plateOf(host, guest, score, time, false));
    note = el('p', { class: 'note' }, `Live, ${l.delay} s behind the players.`);
    status.replaceWith(stage, note);
    try {
      view = new View(stage, l.field(), l.pieces());
    } catch {
      stage.append(problem('No 3D here', 'This browser cannot draw WebGL; the score still follows the match.'));
    }
  };
  const show = (l: Live, t: number) => {
    l.advance(t);
    shown = t;
    if (score) score.textContent = `${l.score(1)} : ${l.score(2)}`;
    if (time) time.textContent = clock(t);
    view?.show(l.pieces(), l.extras());
  };
  // The lines not printed yet up to t; a match played again after a new
  // line reaches them with the same numbers.
  const print = (l: Live, upTo: number) => {
    if (every === null) return;
    for (; nextState * every <= upTo; ++nextState) {
      l.advance(nextState * every);
      console.log(stateLine(nextState * every, l.pieces()));
    }
  };
  const finish = (l: Live) => {
    const e = l.end();
    if (!e || done) return;
    print(l, e.time);
    if (every !== null) console.log(JSON.stringify({ ev: 'end', score: [e.hostScore, e.guestScore], reason: reasons[e.reason] ?? 'unknown', winner: e.winner, t: e.time }));
    show(l, Math.max(shown, e.time));
    done = true;
    main.append(el('p', { class: 'result' }, result(e, l.name(1), l.name(2))));
    body.dataset.watch = 'done';
    ws?.close();
  };
  // On the screen the match runs at its own pace, never past what is in.
  const step = (now: number) => {
    frame = requestAnimationFrame(step);
    const dt = Math.min(0.25, Math.max(0, (now - lastFrame) / 1000));
    lastFrame = now;
    const l = live;
    if (!l || done) return;
    const phase = l.phase;
    if (phase === LivePhase.Refused) {
      // After a cut line the match may have ended meanwhile: its record is on the player's page.
      fail(retries > 0 ? 'The match ended while the line was down' : 'This match cannot be watched', l.text);
      main.append(el('p', { class: 'note' }, 'Every finished match is on the player page: ', link(`/player/${encodeURIComponent(name)}`, name)));
      return;
    }
    if (phase !== LivePhase.Watching && phase !== LivePhase.Ended) return;
    if (!score) start(l);
    if (body.dataset.watch !== 'watching') {
      body.dataset.watch = 'watching';
      if (note) note.textContent = `Live, ${l.delay} s behind the players.`;
    }
    const final = l.final;
    if (final < 0) return;
    if (every !== null) {
      print(l, final);
      show(l, Math.max(shown, (nextState - 1) * every));
    } else {
      // From the live edge on, a little behind it so that it seldom waits.
      const t = shown < 0 ? final : Math.min(final, Math.max(shown + dt, final - 1));
      if (t > shown) show(l, t);
    }
    if (phase === LivePhase.Ended) finish(l);
  };
  const connect = async () => {
    if (done) return;
    let l: Live;
    try {
      l = await Live.begin(name);
    } catch (e) {
      return fail('This match cannot be watched', (e as Error).message);
    }
    if (done) return;
    live = l;
    shown = -1;
    const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
    const socket = new WebSocket(`${scheme}://${location.host}/ws`);
    ws = socket;
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', flush);
    socket.addEventListener('message', (m) => {
      if (!(m.data instanceof ArrayBuffer) || ws !== socket) return;
      l.feed(new Uint8Array(m.data));
      flush();
      // A page in the background gets no frames; the lines still come out.
      if (document.hidden) step(performance.now());
    });
    socket.addEventListener('close', () => {
      if (done || ws !== socket || l.phase === LivePhase.Ended) return;
      // The match on this line is gone; the next line plays it again.
      live = null;
      if (retries >= 10) return fail('The line to the server closed', 'Reload the page to watch again.');
      // Soon again: a live match does not wait for the page.
      const wait = Math.min(3, 2 ** retries);
      ++retries;
      body.dataset.watch = 'reconnecting';
      if (note) note.textContent = `The line to the server closed; trying again in ${wait} s…`;
      retry = window.setTimeout(() => void connect(), wait * 1000);
    });
  };
  frame = requestAnimationFrame(step);
  const timer = window.setInterval(() => {
    live?.tick(performance.now() / 1000);
    flush();
  }, tickMs);
  void connect();
  return () => {
    done = true;
    clearInterval(timer);
    clearTimeout(retry);
    cancelAnimationFrame(frame);
    ws?.close();
    view?.dispose();
    delete body.dataset.watch;
  };
}

export async function showWatch(main: HTMLElement, name: string, hash: string): Promise<() => void> {
  main.append(el('h1', {}, `Watching ${name}`));
  const box = el('section', { class: 'card' });
  main.append(box);
  const every = statesEvery(hash);
  let timer = 0;
  let stopped = false;
  let stopLive: (() => void) | null = null;
  const refresh = async () => {
    let list: LiveList;
    try {
      list = await getJson<LiveList>('/api/matches/live');
    } catch (e) {
      box.replaceChildren(problem('The live matches could not be read', (e as Error).message));
      return;
    }
    if (stopped) return;
    const m = playing(list, name);
    if (!m) {
      box.replaceChildren(el('p', {}, `${name} is not playing a match on this server now.`));
      timer = window.setTimeout(() => void refresh(), refreshMs);
      return;
    }
    if (!list.onlookers) {
      // The score as the list has it, refreshed; the match itself needs a login here.
      box.replaceChildren(
        plateOf(m.host, m.guest, el('span', { class: 'score' }, `${m.hostScore} : ${m.guestScore}`), el('span', { class: 'time' }, clock(m.time)), true),
        el('p', { class: 'note' }, 'This server lets no one watch without an account; every finished match is on the player page: ', link(`/player/${encodeURIComponent(name)}`, name)),
      );
      timer = window.setTimeout(() => void refresh(), 3 * refreshMs);
      return;
    }
    box.remove();
    if (!stopped) stopLive = follow(main, name, every);
  };
  await refresh();
  return () => {
    stopped = true;
    clearTimeout(timer);
    stopLive?.();
  };
}
