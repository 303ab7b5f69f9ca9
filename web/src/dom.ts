// Builds elements with their text always set as text: names and chat come
// from players and must never be read as HTML.
export type Child = Node | string | null | undefined | false;

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  attrs: Record<string, string> = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  append(e, ...children);
  return e;
}

export function append(parent: Node, ...children: Child[]): void {
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    parent.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
  }
}

// A link the router follows without reloading the page.
export function link(href: string, text: string, cls = ''): HTMLAnchorElement {
  return el('a', cls ? { href, class: cls } : { href }, text);
}

export function clear(e: Element): void {
  while (e.firstChild) e.removeChild(e.firstChild);
}

// A message in place of what could not be shown.
export function problem(title: string, detail: string): HTMLElement {
  return el('section', { class: 'problem' }, el('h1', {}, title), el('p', {}, detail));
}
