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

// The match followed over the WebSocket until it ends or the line closes.
function follow(main: HTMLElement, live: Live, every: number | null): () => void {
  const body = document.body;
  body.dataset.watch = 'connecting';
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const ws = new WebSocket(`${scheme}://${location.host}/ws`);
  ws.binaryType = 'arraybuffer';
  const flush = () => {
    const out = live.takeOut();
    if (out && ws.readyState === WebSocket.OPEN) ws.send(out);
  };
  const status = el('p', { class: 'note' }, 'Connecting to the match…');
  main.append(status);
  let view: View | null = null;
  let score: HTMLElement | null = null;
  let time: HTMLElement | null = null;
  let shown = -1; // the match time on the screen
  let nextState = 1;
  let frame = 0;
  let lastFrame = 0;
  let done = false;

  const fail = (title: string, why: string) => {
    if (done) return;
    done = true;
    status.replaceWith(problem(title, why));
    body.dataset.watch = 'failed';
  };
  const start = () => {
    const host = live.name(1);
    const guest = live.name(2);
    score = el('span', { class: 'score' }, '0 : 0');
    time = el('span', { class: 'time' }, '0:00');
    const stage = el('div', { class: 'stage' }, plateOf(host, guest, score, time, false));
    status.replaceWith(stage, el('p', { class: 'note' }, `Live, ${live.delay} s behind the players.`));
    try {
      view = new View(stage, live.field(), live.pieces());
    } catch {
      stage.append(problem('No 3D here', 'This browser cannot draw WebGL; the score still follows the match.'));
    }
    body.dataset.watch = 'watching';
  };
  const show = (t: number) => {
    live.advance(t);
    shown = t;
    if (score) score.textContent = `${live.score(1)} : ${live.score(2)}`;
    if (time) time.textContent = clock(t);
    view?.show(live.pieces(), live.extras());
  };
  const finish = () => {
    const e = live.end();
    if (!e || done) return;
    if (every !== null) {
      for (; nextState * every <= e.time; ++nextState) {
        live.advance(nextState * every);
        console.log(stateLine(nextState * every, live.pieces()));
      }
      console.log(JSON.stringify({ ev: 'end', score: [e.hostScore, e.guestScore], reason: reasons[e.reason] ?? 'unknown', winner: e.winner, t: e.time }));
    }
    show(Math.max(shown, e.time));
    done = true;
    main.append(el('p', { class: 'result' }, result(e, live.name(1), live.name(2))));
    body.dataset.watch = 'done';
    ws.close();
  };
  // On the screen the match runs at its own pace, never past what is in.
  const step = (now: number) => {
    frame = requestAnimationFrame(step);
    const dt = Math.min(0.25, Math.max(0, (now - lastFrame) / 1000));
    lastFrame = now;
    const phase = live.phase;
    if (phase === LivePhase.Refused) return fail('This match cannot be watched', live.text);
    if (phase !== LivePhase.Watching && phase !== LivePhase.Ended) return;
    if (!view && !score) start();
    const final = live.final;
    if (final < 0) return;
    if (every !== null) {
      for (; nextState * every <= final; ++nextState) {
        live.advance(nextState * every);
        console.log(stateLine(nextState * every, live.pieces()));
      }
      show(Math.max(shown, (nextState - 1) * every));
    } else {
      // From the live edge on, a little behind it so that it seldom waits.
      const t = shown < 0 ? final : Math.min(final, Math.max(shown + dt, final - 1));
      if (t > shown) show(t);
    }
    if (phase === LivePhase.Ended) finish();
  };
  ws.addEventListener('open', () => {
    flush();
    frame = requestAnimationFrame(step);
  });
  ws.addEventListener('message', (m) => {
    if (!(m.data instanceof ArrayBuffer)) return;
    live.feed(new Uint8Array(m.data));
    flush();
    // A page in the background gets no frames; the lines still come out.
    if (document.hidden) step(performance.now());
  });
  ws.addEventListener('close', () => {
    if (!done && live.phase !== LivePhase.Ended) fail('The line to the server closed', 'Reload the page to watch again.');
  });
  const timer = window.setInterval(() => {
    live.tick(performance.now() / 1000);
    flush();
  }, tickMs);
  return () => {
    done = true;
    clearInterval(timer);
    cancelAnimationFrame(frame);
    ws.close();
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
    try {
      const live = await Live.begin(name);
      if (!stopped) stopLive = follow(main, live, every);
    } catch (e) {
      main.append(problem('This match cannot be watched', (e as Error).message));
    }
  };
  await refresh();
  return () => {
    stopped = true;
    clearTimeout(timer);
    stopLive?.();
  };
}
