// /watch/NAME: the match NAME plays now, as the live list tells it (names,
// score, match time), refreshed every few seconds. The match itself in 3D,
// through the spectator stream over /ws, is not built yet: it needs a login.
import { getJson, LiveList, LiveMatch } from '../api';
import { el, link, problem } from '../dom';
import { clock } from '../format';

const refreshMs = 3000;

function playing(list: LiveList, name: string): LiveMatch | undefined {
  const n = name.toLowerCase();
  return list.matches.find((m) => m.host.toLowerCase() === n || m.guest.toLowerCase() === n);
}

export async function showWatch(main: HTMLElement, name: string): Promise<() => void> {
  main.append(el('h1', {}, `Watching ${name}`));
  const box = el('section', { class: 'card' });
  main.append(
    box,
    el('p', { class: 'note' }, 'Live watching in 3D comes next. Until then, the score as it stands, and every finished match on the player page: ', link(`/player/${encodeURIComponent(name)}`, name)),
  );
  let timer = 0;
  let stopped = false;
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
      return;
    }
    box.replaceChildren(
      el(
        'div',
        { class: 'plate static' },
        link(`/player/${encodeURIComponent(m.host)}`, m.host, 'side1'),
        el('span', { class: 'score' }, `${m.hostScore} : ${m.guestScore}`),
        link(`/player/${encodeURIComponent(m.guest)}`, m.guest, 'side2'),
        el('span', { class: 'time' }, clock(m.time)),
      ),
    );
    timer = window.setTimeout(() => void refresh(), refreshMs);
  };
  await refresh();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
