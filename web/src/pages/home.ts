// Home: the matches running now and the top ten.
import { getJson, LiveList, RankingPage } from '../api';
import { el, link, problem } from '../dom';
import { clock } from '../format';
import { rankingTable } from './rankingtable';

export async function showHome(main: HTMLElement): Promise<void> {
  const liveBox = el('section', { class: 'card' }, el('h2', {}, 'Live now'), el('p', { class: 'note' }, 'Loading…'));
  const topBox = el('section', { class: 'card' }, el('h2', {}, 'Top ten'), el('p', { class: 'note' }, 'Loading…'));
  main.append(el('h1', {}, 'ZelvikFootball'), el('div', { class: 'columns' }, liveBox, topBox));
  const [live, top] = await Promise.allSettled([
    getJson<LiveList>('/api/matches/live'),
    getJson<RankingPage>('/api/ranking?limit=10'),
  ]);
  liveBox.lastChild?.remove();
  if (live.status === 'rejected') liveBox.append(problem('Live matches unavailable', String(live.reason.message)));
  else if (live.value.matches.length === 0) liveBox.append(el('p', { class: 'note' }, 'No match is being played now.'));
  else
    liveBox.append(
      el(
        'ul',
        { class: 'live' },
        ...live.value.matches.map((m) =>
          el(
            'li',
            {},
            link(`/watch/${encodeURIComponent(m.host)}`, `${m.host} – ${m.guest}`),
            el('span', { class: 'score' }, `${m.hostScore} : ${m.guestScore}`),
            el('span', { class: 'note' }, clock(m.time)),
          ),
        ),
      ),
    );
  topBox.lastChild?.remove();
  if (top.status === 'rejected') topBox.append(problem('Ranking unavailable', String(top.reason.message)));
  else {
    topBox.append(rankingTable(top.value.rows));
    topBox.append(el('p', {}, link('/ranking', 'The whole ranking →')));
  }
}
