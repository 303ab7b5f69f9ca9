// The game's side colours: side 1 blue, side 2 red, the ball white.
export const side1 = 0x2f6fe0;
export const side2 = 0xd8342c;
export const ball = 0xf4f4f4;

// Pieces 0 to 4 are side 1's, 5 to 9 side 2's, 10 the ball.
export function sideOf(index: number): 0 | 1 | 2 {
  return index === 10 ? 0 : index < 5 ? 1 : 2;
}
