// The state lines zelvikfootball-sim --replay --states-every prints, the
// same fields with numbers that read back to the same doubles: JavaScript
// writes the shortest string that does, and -0 is kept as -0.
import { Piece } from './core';

function num(v: number): string {
  if (!Number.isFinite(v)) return 'null';
  return Object.is(v, -0) ? '-0' : String(v);
}

export function stateLine(t: number, pieces: Piece[]): string {
  return `{"ev":"state","t":${num(t)},"pieces":[${pieces.map((p) => `[${num(p.x)},${num(p.y)},${num(p.vx)},${num(p.vy)}]`).join(',')}]}`;
}

// "#states-every=0.5": the interval, or null when the address asks nothing
// (or something that is not a positive number).
export function statesEvery(hash: string): number | null {
  const m = /^#states-every=([0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)$/.exec(hash);
  if (!m) return null;
  const v = Number(m[1]);
  return v > 0 && Number.isFinite(v) ? v : null;
}
