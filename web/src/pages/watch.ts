// Live watching through the spectator stream over /ws is not built yet.
import { el, link } from '../dom';

export function showWatch(main: HTMLElement, name: string): void {
  main.append(
    el('h1', {}, `Watching ${name}`),
    el('section', { class: 'card' }, el('p', {}, 'Live watching comes next. Until then, the replay of every finished match is on its player page: '), link(`/player/${encodeURIComponent(name)}`, name)),
  );
}
