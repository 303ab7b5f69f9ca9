/*
 * Computes Glicko-2 rating updates. A rating and deviation are moved onto an internal scale around
 * 1500 with kScale. Each game adds to a variance term and a score improvement term, and the new
 * volatility is found by root finding. Deviation then grows by the volatility and shrinks with the
 * evidence from the games, always capped at maxDeviation. rateGame rates both sides of one game
 * from their values before it.
 */
#include "rating/glicko2.h"

#include <algorithm>
#include <cmath>

namespace rating {
namespace {
constexpr double kScale = 173.7178; // 400 / ln 10
constexpr double kBase = 1500.0;
constexpr double kPi = 3.14159265358979323846;

double g(double phi) {
    // A weight below 1 that lowers the effect of an uncertain opponent. It is 1 when phij is 0.
    return 1.0 / std::sqrt(1.0 + 3.0 * phi * phi / (kPi * kPi));
}
double expected(double mu, double muj, double phij) {
    // The expected score from a logistic curve, for example 0.5 against an equal rating.
    return 1.0 / (1.0 + std::exp(-g(phij) * (mu - muj)));
}

// The new volatility: the root of f by the Illinois variant of regula falsi
// (step 5 of the paper).
double newVolatility(double phi, double sigma, double delta, double v, double tau, double epsilon) {
    const double a = std::log(sigma * sigma);
    const double phi2 = phi * phi;
    auto f = [&](double x) {
        const double ex = std::exp(x);
        const double d = phi2 + v + ex;
        return ex * (delta * delta - phi2 - v - ex) / (2.0 * d * d) - (x - a) / (tau * tau);
    };
    // A and B must bracket the root. When delta^2 is not above phi^2 + v, B steps down from a by
    // tau until f stops being negative, for at most 1000 steps.
    double A = a;
    double B;
    if (delta * delta > phi2 + v) {
        B = std::log(delta * delta - phi2 - v);
    } else {
        int k = 1;
        while (f(a - k * tau) < 0 && k < 1000)
            ++k;
        B = a - k * tau;
    }
    double fA = f(A);
    double fB = f(B);
    // The loop stops at epsilon or after 200 rounds. Halving fA when the sign does not change
    // keeps the stale end from holding the search up.
    for (int i = 0; i < 200 && std::fabs(B - A) > epsilon; ++i) {
        const double C = A + (A - B) * fA / (fB - fA);
        const double fC = f(C);
        if (fC * fB <= 0) {
            A = B;
            fA = fB;
        } else {
            fA /= 2.0;
        }
        B = C;
        fB = fC;
    }
    // A estimates ln sigma^2, so exp(A/2) gives sigma.
    return std::exp(A / 2.0);
}
} // namespace

Rating Glicko2::update(const Rating& player, const std::vector<Game>& games) const {
    // No games counts as one idle period: only the deviation grows.
    if (games.empty())
        return idle(player, 1);
    // A rating of 1500 maps to mu 0. Against an equal opponent e is 0.5, so a win (score 1) makes
    // sum positive and the rating rises.
    const double mu = (player.rating - kBase) / kScale;
    const double phi = player.deviation / kScale;
    double vInv = 0.0;
    double sum = 0.0;
    for (const Game& game : games) {
        const double muj = (game.opponent.rating - kBase) / kScale;
        const double phij = game.opponent.deviation / kScale;
        const double e = expected(mu, muj, phij);
        const double gj = g(phij);
        vInv += gj * gj * e * (1.0 - e);
        sum += gj * (game.score - e);
    }
    const double v = 1.0 / vInv;
    const double delta = v * sum;
    const double sigma = newVolatility(phi, player.volatility, delta, v, tau, epsilon);
    const double phiStar = std::sqrt(phi * phi + sigma * sigma);
    const double phiNew = 1.0 / std::sqrt(1.0 / (phiStar * phiStar) + 1.0 / v);
    const double muNew = mu + phiNew * phiNew * sum;
    Rating out;
    out.rating = kScale * muNew + kBase;
    // Only the deviation is capped. The rating and volatility are returned as computed.
    out.deviation = std::min(kScale * phiNew, maxDeviation);
    out.volatility = sigma;
    return out;
}

Rating Glicko2::idle(const Rating& player, int periods) const {
    Rating out = player;
    double phi = player.deviation / kScale;
    const double sigma2 = player.volatility * player.volatility;
    // phi^2 grows by sigma^2 each period.
    phi = std::sqrt(phi * phi + std::max(periods, 0) * sigma2);
    out.deviation = std::min(kScale * phi, maxDeviation);
    return out;
}

PairResult rateGame(const Glicko2& system, const Rating& host, const Rating& guest, double hostScore) {
    PairResult r;
    r.host = system.update(host, {Game{guest, hostScore}});
    // The guest is rated from the host's value before the game, not from r.host. A draw gives 0.5
    // to each side.
    r.guest = system.update(guest, {Game{host, 1.0 - hostScore}});
    return r;
}

} // namespace rating
