// /match/ID: the replay viewer. The record is played by the match core in
// WebAssembly; "#states-every=S" instead plays it to the end at full speed
// and prints the state lines, as zelvikfootball-sim --replay does.
import { ApiError, getBytes, getJson, MatchInfo } from '../api';
import { el, link, problem } from '../dom';
import { clock } from '../format';
import { Replay } from '../viewer/core';
import { View } from '../viewer/scene';
import { stateLine, statesEvery } from '../viewer/states';

const speeds = [0.25, 0.5, 1, 2, 4];

async function fetchReplay(id: number): Promise<{ info: MatchInfo; replay: Replay }> {
  let info: MatchInfo;
  try {
    info = await getJson<MatchInfo>(`/api/records/${id}`);
  } catch (e) {
    if (e instanceof ApiError && e.status === 404) throw new Error(`There is no match ${id}.`);
    throw e;
  }
  if (!info.record) throw new Error(`The record of match ${id} is no longer kept.`);
  return { info, replay: await Replay.open(await getBytes(info.record.url)) };
}

// Prints every line, a batch at a time so that the page stays alive; the
// body's data-replay attribute says when it is done.
async function printStates(replay: Replay, every: number, view: View | null): Promise<void> {
  document.body.dataset.replay = 'running';
  for (let k = 1; k * every <= replay.end; ) {
    for (let n = 0; n < 200 && k * every <= replay.end; ++n, ++k) {
      const t = k * every;
      replay.seek(t);
      console.log(stateLine(t, replay.pieces()));
    }
    view?.show(replay.pieces(), replay.extras());
    await new Promise((r) => setTimeout(r, 0));
  }
  document.body.dataset.replay = 'done';
}

export async function showMatch(main: HTMLElement, id: number, hash: string): Promise<() => void> {
  const status = el('p', { class: 'note' }, 'Loading the match…');
  main.append(status);
  let loaded: { info: MatchInfo; replay: Replay };
  try {
    loaded = await fetchReplay(id);
  } catch (e) {
    status.remove();
    main.append(problem(`Match ${id}`, (e as Error).message));
    document.body.dataset.replay = 'failed';
    return () => undefined;
  }
  status.remove();
  const { info, replay } = loaded;
  const host = replay.name(1) || info.host;
  const guest = replay.name(2) || info.guest;

  const score = el('span', { class: 'score' }, '0 : 0');
  const timeText = el('span', { class: 'time' }, '0:00');
  const plate = el(
    'div',
    { class: 'plate' },
    link(`/player/${encodeURIComponent(host)}`, host, 'side1'),
    score,
    link(`/player/${encodeURIComponent(guest)}`, guest, 'side2'),
    timeText,
  );
  const stage = el('div', { class: 'stage' }, plate);
  const playButton = el('button', { type: 'button', class: 'play', 'aria-label': 'Play' }, '▶');
  const slider = el('input', { type: 'range', min: '0', max: String(replay.end), step: '0.05', value: '0', 'aria-label': 'Match time' });
  const speed = el('select', { 'aria-label': 'Speed' }, ...speeds.map((s) => el('option', s === 1 ? { value: String(s), selected: '' } : { value: String(s) }, `${s}×`)));
  const resetView = el('button', { type: 'button' }, 'View');
  const bar = el('div', { class: 'controls' }, playButton, slider, speed, resetView);
  main.append(el('h1', { class: 'match-title' }, `Match ${id}`), stage, bar);

  let view: View | null = null;
  try {
    view = new View(stage, replay.field(), replay.pieces());
  } catch {
    stage.append(problem('No 3D here', 'This browser cannot draw WebGL; the controls still play the match.'));
  }

  let playing = false;
  let last = 0;
  let frame = 0;
  let t = 0;
  const showTime = () => {
    score.textContent = `${replay.score(1)} : ${replay.score(2)}`;
    timeText.textContent = `${clock(t)} / ${clock(replay.end)}`;
    slider.value = String(t);
    view?.show(replay.pieces(), replay.extras());
  };
  const setPlaying = (on: boolean) => {
    playing = on && t < replay.end;
    playButton.textContent = playing ? '❚❚' : '▶';
    playButton.setAttribute('aria-label', playing ? 'Pause' : 'Play');
    cancelAnimationFrame(frame);
    if (playing) {
      last = performance.now();
      frame = requestAnimationFrame(tick);
    }
  };
  const tick = (now: number) => {
    // A tab in the background gets no frames: go on from where it was.
    const dt = Math.min(0.25, Math.max(0, (now - last) / 1000));
    last = now;
    t = Math.min(replay.end, t + dt * Number(speed.value));
    replay.seek(t);
    showTime();
    if (t >= replay.end) setPlaying(false);
    else frame = requestAnimationFrame(tick);
  };
  playButton.addEventListener('click', () => {
    if (!playing && t >= replay.end) {
      t = 0;
      replay.seek(0);
    }
    setPlaying(!playing);
  });
  slider.addEventListener('input', () => {
    t = Number(slider.value);
    replay.seek(t);
    showTime();
  });
  resetView.addEventListener('click', () => view?.resetCamera());
  const onKey = (e: KeyboardEvent) => {
    if (e.key === ' ' && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement || e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      playButton.click();
    }
  };
  document.addEventListener('keydown', onKey);
  showTime();

  const every = statesEvery(hash);
  if (every !== null) {
    await printStates(replay, every, view);
    t = replay.time;
    showTime();
  } else {
    document.body.dataset.replay = 'ready';
  }
  return () => {
    cancelAnimationFrame(frame);
    document.removeEventListener('keydown', onKey);
    view?.dispose();
    delete document.body.dataset.replay;
  };
}
