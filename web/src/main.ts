// The single-page app: one index.html for every address; links inside the
// site change the page without reloading it.
import { clear, problem } from './dom';
import { parseRoute } from './router';
import { showHome } from './pages/home';
import { showRanking } from './pages/ranking';
import { showPlayer } from './pages/player';

// A page may leave something running (the viewer): it gives back how to stop it.
export type Leave = () => void;

let leave: Leave | null = null;

async function show(): Promise<void> {
  const main = document.getElementById('page');
  if (!main) return;
  leave?.();
  leave = null;
  clear(main);
  const route = parseRoute(location.pathname, location.search);
  try {
    switch (route.page) {
      case 'home':
        document.title = 'ZelvikFootball';
        await showHome(main);
        break;
      case 'ranking':
        document.title = 'Ranking · ZelvikFootball';
        await showRanking(main, route.after);
        break;
      case 'player':
        document.title = `${route.name} · ZelvikFootball`;
        await showPlayer(main, route.name);
        break;
      case 'match':
        document.title = `Match ${route.id} · ZelvikFootball`;
        // three.js and the match core load only for the viewer.
        leave = await (await import('./pages/match')).showMatch(main, route.id, location.hash);
        break;
      case 'watch':
        document.title = `Watching ${route.name} · ZelvikFootball`;
        leave = await (await import('./pages/watch')).showWatch(main, route.name, location.hash);
        break;
      case 'missing':
        document.title = 'Not found · ZelvikFootball';
        main.appendChild(problem('Nothing here', `The address ${route.path} names no page of this site.`));
        break;
    }
  } catch (e) {
    clear(main);
    main.appendChild(problem('This page could not be shown', e instanceof Error ? e.message : String(e)));
  }
}

document.addEventListener('click', (ev) => {
  if (ev.defaultPrevented || ev.button !== 0 || ev.metaKey || ev.ctrlKey || ev.shiftKey || ev.altKey) return;
  const a = (ev.target as Element | null)?.closest?.('a');
  if (!a || a.target || a.origin !== location.origin) return;
  ev.preventDefault();
  if (a.pathname + a.search + a.hash === location.pathname + location.search + location.hash) return;
  history.pushState(null, '', a.pathname + a.search + a.hash);
  window.scrollTo(0, 0);
  void show();
});
window.addEventListener('popstate', () => void show());

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => void show());
else void show();
