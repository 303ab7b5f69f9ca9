// A player: rating, counts, the rating chart and the match history, a page
// at a time, each match a link to its replay.
import { getJson, HistoryPage, HistoryRow, Player } from '../api';
import { ratingChart } from '../chart';
import { el, link, problem } from '../dom';
import { date, rating } from '../format';

const pageSize = 20;

function historyRow(name: string, m: HistoryRow): HTMLElement {
  const change =
    m.rated && m.ratingBefore !== undefined && m.ratingAfter !== undefined
      ? `${m.ratingAfter >= m.ratingBefore ? '+' : '−'}${Math.abs(Math.round(m.ratingAfter - m.ratingBefore))}`
      : '';
  return el(
    'tr',
    { class: m.result },
    el('td', {}, m.record ? link(`/match/${m.id}`, `#${m.id}`) : `#${m.id}`),
    el('td', {}, link(`/player/${encodeURIComponent(m.opponent)}`, m.opponent)),
    el('td', {}, `${m.ownScore} : ${m.opponentScore}`),
    el('td', {}, m.result),
    el('td', {}, change),
    el('td', { class: 'wide' }, date(m.endedMs)),
  );
}

export async function showPlayer(main: HTMLElement, name: string): Promise<void> {
  let player: Player;
  try {
    player = await getJson<Player>(`/api/players/${encodeURIComponent(name)}`);
  } catch (e) {
    const status = (e as { status?: number }).status;
    main.append(status === 404 ? problem('No such player', `No player is named ${name}.`) : problem('The player could not be read', (e as Error).message));
    return;
  }
  main.append(
    el('h1', {}, player.name),
    el(
      'p',
      { class: 'stats' },
      el('strong', {}, `${rating(player.rating)} ± ${rating(player.deviation)}`),
      ` · ${player.played} played · ${player.won} won · ${player.lost} lost · ${player.drawn} drawn`,
    ),
  );
  const chartBox = el('section', { class: 'card' }, el('h2', {}, 'Rating'));
  chartBox.append(player.ratings.length ? ratingChart(player.ratings) : el('p', { class: 'note' }, 'No rated match yet.'));
  const body = el('tbody');
  const more = el('button', { type: 'button' }, 'Older matches');
  const historyBox = el(
    'section',
    { class: 'card' },
    el('h2', {}, 'Matches'),
    el('table', { class: 'history' }, el('thead', {}, el('tr', {}, el('th', {}, 'Match'), el('th', {}, 'Opponent'), el('th', {}, 'Score'), el('th', {}, 'Result'), el('th', {}, 'Rating'), el('th', { class: 'wide' }, 'Ended (UTC)'))), body),
  );
  main.append(chartBox, historyBox);
  let before: number | null = null;
  const load = async () => {
    more.disabled = true;
    try {
      const page = await getJson<HistoryPage>(`/api/players/${encodeURIComponent(player.name)}/matches?limit=${pageSize}` + (before ? `&before=${before}` : ''));
      for (const m of page.matches) body.append(historyRow(player.name, m));
      if (body.childElementCount === 0) historyBox.append(el('p', { class: 'note' }, 'No match yet.'));
      before = page.next;
      if (before) {
        more.disabled = false;
        historyBox.append(more);
      } else more.remove();
    } catch (e) {
      more.remove();
      historyBox.append(problem('The matches could not be read', (e as Error).message));
    }
  };
  more.addEventListener('click', () => void load());
  await load();
}
