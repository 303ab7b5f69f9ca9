import { RankingRow } from '../api';
import { el, link } from '../dom';
import { rating } from '../format';

export function rankingTable(rows: RankingRow[]): HTMLElement {
  if (rows.length === 0) return el('p', { class: 'note' }, 'No rated players yet.');
  return el(
    'table',
    { class: 'ranking' },
    el('thead', {}, el('tr', {}, el('th', {}, '#'), el('th', {}, 'Player'), el('th', {}, 'Rating'), el('th', { class: 'wide' }, 'Played'))),
    el(
      'tbody',
      {},
      ...rows.map((r) =>
        el(
          'tr',
          {},
          el('td', {}, String(r.place)),
          el('td', {}, link(`/player/${encodeURIComponent(r.name)}`, r.name)),
          el('td', {}, `${rating(r.rating)} ± ${rating(r.deviation)}`),
          el('td', { class: 'wide' }, String(r.played)),
        ),
      ),
    ),
  );
}
