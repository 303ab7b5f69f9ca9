// Glicko-2 ratings, after Glickman's "Example of the Glicko-2 system".
// Ratings are kept on the familiar scale (1500 / 350); the maths runs on the
// Glicko-2 scale inside.
#pragma once

#include <vector>

namespace rating {

struct Rating {
    double rating = 1500.0;
    double deviation = 350.0;
    double volatility = 0.06;
};

// One game of a rating period, from the rated player's side.
struct Game {
    Rating opponent;
    double score = 0.0; // 1 win, 0.5 draw, 0 loss
};

struct Glicko2 {
    double tau = 0.5;      // how fast volatility may change
    double epsilon = 1e-6; // convergence of the volatility iteration
    double maxDeviation = 350.0;

    // The player's rating after a period with these games. A period without
    // games only widens the deviation.
    Rating update(const Rating& player, const std::vector<Game>& games) const;
    // The deviation after this many periods without games (never above the
    // starting deviation).
    Rating idle(const Rating& player, int periods) const;
};

// Both players' ratings after one game between them, each rated from the
// other's rating before it. hostScore is 1, 0.5 or 0.
struct PairResult {
    Rating host;
    Rating guest;
};
PairResult rateGame(const Glicko2& system, const Rating& host, const Rating& guest, double hostScore);

} // namespace rating
