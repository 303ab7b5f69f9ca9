// The match core compiled to WebAssembly (tools/webcore): the same C++ as
// the native match, read here only through its C functions. It shows a
// record (Replay) or a running match followed live (Live), one at a time.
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
  _zf_live_begin(name: number): void;
  _zf_live_feed(p: number, n: number): void;
  _zf_live_tick(now: number): void;
  _zf_live_out_size(): number;
  _zf_live_out(): number;
  _zf_live_phase(): number;
  _zf_live_text(): number;
  _zf_live_final(): number;
  _zf_live_delay(): number;
  _zf_live_advance(t: number): void;
  _zf_live_end(): number;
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

async function core(): Promise<CoreModule> {
  try {
    return await loadModule();
  } catch {
    throw new Error('The match core (WebAssembly) could not be loaded.');
  }
}

// What both show: names, score, the field and every piece.
class Shown {
  protected constructor(protected readonly m: CoreModule) {}

  name(side: 1 | 2): string {
    return this.m.UTF8ToString(this.m._zf_name(side));
  }
  score(side: 1 | 2): number {
    return this.m._zf_score(side);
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

export class Replay extends Shown {
  // Throws with the core's reason when the record is refused.
  static async open(bytes: Uint8Array): Promise<Replay> {
    const m = await core();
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
  seek(t: number): void {
    this.m._zf_seek(t);
  }
}

// Where a live watch stands (LiveWatch::Phase in tools/webcore).
export enum LivePhase {
  Idle,
  Offered,
  Looking,
  Asked,
  Watching,
  Ended,
  Refused,
}

export interface LiveEnd {
  reason: number; // 1 time, 2 capitulation, 3 left, 4 dropped, 5 shutdown
  winner: number; // 0 a draw, 1 the host, 2 the guest
  hostScore: number;
  guestScore: number;
  time: number;
}

// A running match followed as an onlooker over the server's stream: the
// page carries the bytes between the WebSocket and the core.
export class Live extends Shown {
  static async begin(name: string): Promise<Live> {
    const m = await core();
    const bytes = new TextEncoder().encode(name);
    const p = m._malloc(bytes.length + 1);
    m.HEAPU8.set(bytes, p);
    m.HEAPU8[p + bytes.length] = 0;
    m._zf_live_begin(p);
    m._free(p);
    return new Live(m);
  }

  feed(bytes: Uint8Array): void {
    const p = this.m._malloc(Math.max(bytes.length, 1));
    this.m.HEAPU8.set(bytes, p);
    this.m._zf_live_feed(p, bytes.length);
    this.m._free(p);
  }
  tick(nowSeconds: number): void {
    this.m._zf_live_tick(nowSeconds);
  }
  // The bytes for the server since the last call, or null.
  takeOut(): Uint8Array | null {
    const n = this.m._zf_live_out_size();
    if (n === 0) return null;
    const p = this.m._zf_live_out();
    return this.m.HEAPU8.slice(p, p + n);
  }
  get phase(): LivePhase {
    return this.m._zf_live_phase() as LivePhase;
  }
  get text(): string {
    return this.m.UTF8ToString(this.m._zf_live_text());
  }
  // Every kick before this match time is in: the match may be shown up to it.
  get final(): number {
    return this.m._zf_live_final();
  }
  get delay(): number {
    return this.m._zf_live_delay();
  }
  advance(t: number): void {
    this.m._zf_live_advance(t);
  }
  end(): LiveEnd | null {
    const p = this.m._zf_live_end();
    if (p === 0) return null;
    const h = this.m.HEAPF64.subarray(p / 8, p / 8 + 5);
    return { reason: h[0], winner: h[1], hostScore: h[2], guestScore: h[3], time: h[4] };
  }
}
