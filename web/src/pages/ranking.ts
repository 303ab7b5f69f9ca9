// The ranking, a page at a time by key: "Lower" follows the page's next key;
// "Higher" goes back along the keys this visit came through.
import { getJson, RankingPage } from '../api';
import { el, link, problem } from '../dom';
import { rankingTable } from './rankingtable';

const pageSize = 25;
// The keys of the pages above, by the key of the page shown.
const above = new Map<string, string | null>();

export async function showRanking(main: HTMLElement, after: string | null): Promise<void> {
  main.append(el('h1', {}, 'Ranking'));
  let page: RankingPage;
  const query = `/api/ranking?limit=${pageSize}` + (after ? `&after=${encodeURIComponent(after)}` : '');
  try {
    page = await getJson<RankingPage>(query);
  } catch (e) {
    main.append(problem('The ranking could not be read', (e as Error).message));
    return;
  }
  const nav = el('nav', { class: 'pager' });
  if (after !== null) {
    const up = above.get(after);
    nav.append(link(up ? `/ranking?after=${encodeURIComponent(up)}` : '/ranking', '↑ Higher', 'button'));
  }
  if (page.next) {
    above.set(page.next, after);
    nav.append(link(`/ranking?after=${encodeURIComponent(page.next)}`, 'Lower ↓', 'button'));
  }
  main.append(el('section', { class: 'card' }, rankingTable(page.rows)), nav);
}
