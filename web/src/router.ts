// The page addresses: /, /ranking, /player/NAME, /match/ID, /watch/NAME.
// Anything else is a page that says it names nothing.
export type Route =
  | { page: 'home' }
  | { page: 'ranking'; after: string | null }
  | { page: 'player'; name: string }
  | { page: 'match'; id: number }
  | { page: 'watch'; name: string }
  | { page: 'missing'; path: string };

// Player names are 1 to 32 characters; a longer or empty part names nothing.
function namePart(raw: string): string | null {
  let name: string;
  try {
    name = decodeURIComponent(raw);
  } catch {
    return null;
  }
  return name.length >= 1 && name.length <= 32 && !name.includes('/') ? name : null;
}

export function parseRoute(pathname: string, search: string): Route {
  const missing: Route = { page: 'missing', path: pathname };
  const parts = pathname.split('/').slice(1);
  if (parts.length > 1 && parts[parts.length - 1] === '') parts.pop();
  if (pathname === '/' || pathname === '') return { page: 'home' };
  if (parts.length === 1 && parts[0] === 'ranking') {
    const after = new URLSearchParams(search).get('after');
    // RATING:ID as the server writes it; anything else starts at the top.
    return { page: 'ranking', after: after && /^[-+0-9.eE]{1,40}:\d{1,20}$/.test(after) ? after : null };
  }
  if (parts.length !== 2) return missing;
  const [kind, value] = parts;
  if (kind === 'match') {
    if (!/^[1-9]\d{0,15}$/.test(value)) return missing;
    return { page: 'match', id: Number(value) };
  }
  if (kind === 'player' || kind === 'watch') {
    const name = namePart(value);
    if (name === null) return missing;
    return kind === 'player' ? { page: 'player', name } : { page: 'watch', name };
  }
  return missing;
}
