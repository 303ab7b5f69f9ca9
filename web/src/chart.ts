// The rating after each rated match, oldest first, as an SVG line.
import { RatingPoint } from './api';

const ns = 'http://www.w3.org/2000/svg';

function svg<K extends keyof SVGElementTagNameMap>(tag: K, attrs: Record<string, string | number>): SVGElementTagNameMap[K] {
  const e = document.createElementNS(ns, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
}

export function ratingChart(points: RatingPoint[]): SVGSVGElement {
  const w = 900;
  const h = 240;
  const pad = { left: 80, right: 12, top: 14, bottom: 14 };
  const chart = svg('svg', { viewBox: `0 0 ${w} ${h}`, class: 'chart', role: 'img' });
  const title = svg('title', {});
  title.textContent = 'Rating after each rated match';
  chart.append(title);
  const values = points.map((p) => p.rating);
  let lo = Math.min(...values);
  let hi = Math.max(...values);
  if (hi - lo < 20) {
    lo -= 10;
    hi += 10;
  }
  const x = (i: number) => pad.left + (points.length < 2 ? (w - pad.left - pad.right) / 2 : (i * (w - pad.left - pad.right)) / (points.length - 1));
  const y = (v: number) => pad.top + ((hi - v) * (h - pad.top - pad.bottom)) / (hi - lo);
  for (const v of [lo, (lo + hi) / 2, hi]) {
    chart.append(svg('line', { x1: pad.left, x2: w - pad.right, y1: y(v), y2: y(v), class: 'grid' }));
    const label = svg('text', { x: pad.left - 8, y: y(v), 'dominant-baseline': 'middle', class: 'axis' });
    label.textContent = String(Math.round(v));
    chart.append(label);
  }
  chart.append(svg('polyline', { points: points.map((p, i) => `${x(i).toFixed(1)},${y(p.rating).toFixed(1)}`).join(' '), class: 'line' }));
  points.forEach((p, i) => {
    const dot = svg('circle', { cx: x(i), cy: y(p.rating), r: 3, class: 'dot' });
    const tip = svg('title', {});
    tip.textContent = `Match ${p.match}: ${Math.round(p.rating)}`;
    dot.append(tip);
    chart.append(dot);
  });
  return chart;
}
