// The match core compiled to WebAssembly (tools/webcore): the same C++ as
// the native match, read here only through its C functions.
interface CoreModule {
  HEAPU8: Uint8Array;
  HEAPF64: Float64Array;
  UTF8ToString(ptr: number): string;
  _malloc(n: number): number;
  _free(p: number): void;
  _zf_open(p: number, n: number): number;
  _zf_error(): number;
  _zf_name(side: number): number;
  _zf_end(): number;
  _zf_time(): number;
  _zf_keyframes(): number;
  _zf_score(side: number): number;
  _zf_seek(t: number): void;
  _zf_piece_count(): number;
  _zf_pieces(): number;
  _zf_field_size(): number;
  _zf_extras(): number;
  _zf_field(): number;
}

export interface Piece {
  x: number; // centre of mass and velocity, as the state lines print them
  y: number;
  vx: number;
  vy: number;
  cx: number; // where it is drawn
  cy: number;
  angle: number;
  r: number;
  group: number;
}

export interface Field {
  width: number;
  height: number;
  points: { x: number; y: number; flag: number }[];
  walls: { a: number; b: number; flag: number }[];
}

export interface Extras {
  mines: { x: number; y: number; r: number; side: number }[];
  effects: { piece: number; spell: number }[];
}

let loading: Promise<CoreModule> | null = null;

function loadModule(): Promise<CoreModule> {
  if (!loading) {
    // Not bundled: the emscripten module fetches its .wasm beside it.
    const url = '/zfcore.mjs';
    loading = import(/* @vite-ignore */ url).then((m: { default: (o: object) => Promise<CoreModule> }) =>
      m.default({ locateFile: (f: string) => `/${f}` }),
    );
    loading.catch(() => (loading = null));
  }
  return loading;
}

export class Replay {
  private constructor(private readonly m: CoreModule) {}

  // Throws with the core's reason when the record is refused.
  static async open(bytes: Uint8Array): Promise<Replay> {
    let m: CoreModule;
    try {
      m = await loadModule();
    } catch {
      throw new Error('The match core (WebAssembly) could not be loaded.');
    }
    const p = m._malloc(Math.max(bytes.length, 1));
    if (p === 0) throw new Error('This record is too large to replay here.');
    m.HEAPU8.set(bytes, p);
    const ok = m._zf_open(p, bytes.length);
    m._free(p);
    if (!ok) throw new Error(`This record cannot be replayed: ${m.UTF8ToString(m._zf_error())}`);
    return new Replay(m);
  }

  get end(): number {
    return this.m._zf_end();
  }
  get time(): number {
    return this.m._zf_time();
  }
  get keyframes(): number {
    return this.m._zf_keyframes();
  }
  name(side: 1 | 2): string {
    return this.m.UTF8ToString(this.m._zf_name(side));
  }
  score(side: 1 | 2): number {
    return this.m._zf_score(side);
  }
  seek(t: number): void {
    this.m._zf_seek(t);
  }

  pieces(): Piece[] {
    const n = this.m._zf_piece_count();
    const base = this.m._zf_pieces() / 8;
    const h = this.m.HEAPF64;
    const out: Piece[] = [];
    for (let i = 0; i < n; ++i) {
      const o = base + i * 9;
      out.push({ x: h[o], y: h[o + 1], vx: h[o + 2], vy: h[o + 3], cx: h[o + 4], cy: h[o + 5], angle: h[o + 6], r: h[o + 7], group: h[o + 8] });
    }
    return out;
  }

  extras(): Extras {
    const base = this.m._zf_extras() / 8;
    const h = this.m.HEAPF64;
    const mines = [];
    const effects = [];
    for (let i = 0; i < h[base]; ++i) {
      const o = base + 2 + 4 * i;
      mines.push({ x: h[o], y: h[o + 1], r: h[o + 2], side: h[o + 3] });
    }
    for (let i = 0, o = base + 2 + 4 * h[base]; i < h[base + 1]; ++i, o += 2) effects.push({ piece: h[o], spell: h[o + 1] });
    return { mines, effects };
  }

  field(): Field {
    const size = this.m._zf_field_size();
    const base = this.m._zf_field() / 8;
    const f = Array.from(this.m.HEAPF64.subarray(base, base + size));
    const np = f[2];
    const nw = f[3];
    const points = [];
    for (let i = 0; i < np; ++i) points.push({ x: f[4 + 3 * i], y: f[5 + 3 * i], flag: f[6 + 3 * i] });
    const walls = [];
    const w0 = 4 + 3 * np;
    for (let i = 0; i < nw; ++i) walls.push({ a: f[w0 + 3 * i], b: f[w0 + 3 * i + 1], flag: f[w0 + 3 * i + 2] });
    return { width: f[0], height: f[1], points, walls };
  }
}
