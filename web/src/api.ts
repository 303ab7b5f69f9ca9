// The server's JSON API (docs/web.md of the server): every error is JSON
// with its status and a reason, which the pages show as they are.
export class ApiError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

export async function getJson<T>(path: string): Promise<T> {
  let response: Response;
  try {
    response = await fetch(path, { headers: { Accept: 'application/json' } });
  } catch {
    throw new ApiError(0, 'the server cannot be reached');
  }
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    throw new ApiError(response.status, `the server sent something that is not JSON (status ${response.status})`);
  }
  if (!response.ok) {
    const reason = isRecord(body) && typeof body.error === 'string' ? body.error : `status ${response.status}`;
    throw new ApiError(response.status, reason);
  }
  return body as T;
}

export async function getBytes(path: string): Promise<Uint8Array> {
  let response: Response;
  try {
    response = await fetch(path);
  } catch {
    throw new ApiError(0, 'the server cannot be reached');
  }
  if (!response.ok) throw new ApiError(response.status, `the record could not be fetched (status ${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null;
}

export interface RankingRow {
  place: number;
  id: number;
  name: string;
  rating: number;
  deviation: number;
  played: number;
}
export interface RankingPage {
  rows: RankingRow[];
  next: string | null;
}
export interface RatingPoint {
  match: number;
  rating: number;
  endedMs: number;
}
export interface Player {
  id: number;
  name: string;
  rating: number;
  deviation: number;
  played: number;
  won: number;
  lost: number;
  drawn: number;
  ratings: RatingPoint[];
}
export interface HistoryRow {
  id: number;
  opponent: string;
  ownScore: number;
  opponentScore: number;
  result: 'won' | 'lost' | 'drawn';
  rated: boolean;
  endedMs: number;
  ratingBefore?: number;
  ratingAfter?: number;
  record: string | null;
}
export interface HistoryPage {
  player: string;
  matches: HistoryRow[];
  next: number | null;
}
export interface LiveMatch {
  id: number;
  host: string;
  guest: string;
  hostScore: number;
  guestScore: number;
  time: number;
  spectators: number;
}
export interface LiveList {
  matches: LiveMatch[];
  watchDelay: number;
  onlookers?: boolean; // whether a page may watch over /ws without an account
}
export interface MatchInfo {
  id: number;
  host: string;
  guest: string;
  hostScore: number;
  guestScore: number;
  outcome: string;
  endReason: string;
  rated: boolean;
  startedMs: number;
  endedMs: number;
  record: { url: string; bytes: number } | null;
}
