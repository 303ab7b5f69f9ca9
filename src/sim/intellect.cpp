/*
 * Drives the computer's pieces. A tuning text sets the goalkeeper's boxes and the defender's
 * radius line by line. ClIntellect gives each piece a role object picked by its role value; each
 * role adds its piece to a shared controlled list on construction and later finds the ball there
 * as the group 0 piece. update() lets a role think when its piece's clock has run past thinkPeriod
 * or the piece was not active on the previous call, and records whether any role moved its piece.
 */
#include "sim/intellect.h"

#include <cmath>
#include <cstdio>

#include "base/limits.h"
#include "base/log.h"
#include "base/textreader.h"
#include "sim/world.h"

namespace {

constexpr int32_t roleGoalkeeper = 256;
constexpr int32_t roleDefender = 16;
constexpr int32_t roleAttacker = 4096;
constexpr int32_t roleCaptain = 1;

bool finite2(float a, float b) {
    return std::isfinite(a) && std::isfinite(b);
}

void readTuningLine(const char* line, IntellectTuning& t) {
    // The first pattern that reads two numbers takes the line, so one line sets at most one field.
    static const struct {
        const char* pattern;
        MyVector3<float> IntellectTuning::*field;
    } pairs[] = {{"size_lose_goal =%f%f", &IntellectTuning::size_lose_goal},
                 {"size_min_goal =%f%f", &IntellectTuning::size_min_goal},
                 {"size_max_goal =%f%f", &IntellectTuning::size_max_goal},
                 {"center_add_goal =%f%f", &IntellectTuning::center_add_goal}};
    float a = 0.0f, b = 0.0f;
    for (const auto& p : pairs) {
        if (std::sscanf(line, p.pattern, &a, &b) == 2) {
            // Non-finite values, which %f accepts as "inf" or "nan", leave the field as it was and
            // are logged.
            if (!finite2(a, b)) {
                mainLog.writeWarning("%s, line %i\nIgnored tuning line with a number out of range: %s",
                                     __FILE__, __LINE__, line);
                return;
            }
            (t.*p.field).x = a;
            (t.*p.field).y = b;
            return;
        }
    }
    // A line that matches no pattern is passed over without a message.
    if (std::sscanf(line, "radial_defender =%f", &a) == 1) {
        if (!std::isfinite(a)) {
            mainLog.writeWarning("%s, line %i\nIgnored tuning line with a number out of range: %s", __FILE__,
                                 __LINE__, line);
            return;
        }
        t.radial_defender = a;
    }
}

} // namespace

void readIntellectTuning(const std::string& text, IntellectTuning& tuning) {
    // Lines are taken in pieces of at most 1023 characters, as a fixed buffer would.
    TextReader in(text);
    std::string piece;
    // Each piece is parsed alone, so an over-long line is read as several lines and only a piece
    // beginning with a key can set a value.
    while (in.linePiece(piece, 1023))
        readTuningLine(piece.c_str(), tuning);
}

bool loadIntellectTuning(const std::string& path, IntellectTuning& tuning) {
    std::string text, why;
    const TextFileResult r = readTextFile(path, text, limits::maxTuningFileBytes, &why);
    // A file that cannot be opened is passed over without a warning; every other read failure is
    // logged, and in both cases the tuning stays as it was.
    if (r == TextFileResult::OpenFailed)
        return false;
    if (r != TextFileResult::Ok) {
        mainLog.writeWarning("%s, line %i\nThe computer players keep their tuning: %s", __FILE__, __LINE__,
                             why.c_str());
        return false;
    }
    readIntellectTuning(text, tuning);
    return true;
}

ClOneIntellect::ClOneIntellect(Piece& piece, std::vector<Piece*>& controlled, const IntellectTuning& tuning)
    : piece_(piece), controlled_(controlled), tuning_(tuning) {
    // Every role, of whatever kind, adds its piece to the shared list that findBall and the
    // defender's keeper search read.
    controlled_.push_back(&piece);
}

Piece* ClOneIntellect::findBall() const {
    Piece* ball = nullptr;
    // The whole list is scanned, so with several group 0 pieces the last one wins; null when there
    // is none.
    for (Piece* p : controlled_)
        if (p->group == 0)
            ball = p;
    return ball;
}

Defender::Defender(Piece& piece, std::vector<Piece*>& controlled, const IntellectTuning& tuning)
    : ClOneIntellect(piece, controlled, tuning), home(piece.mpos) {}

bool Defender::think(float dt) {
    Piece& me = piece_;
    // Until both the ball and its own side's goalkeeper are found, each call only searches and
    // never moves the piece.
    if (!ball || !keeper) {
        ball = findBall();
        keeper = nullptr;
        for (Piece* p : controlled_)
            if ((p->role & roleGoalkeeper) != 0 && p->group == me.group)
                keeper = p;
        return false;
    }

    timer -= dt;
    // Being hit holds the defender for a full second before it thinks again.
    if (me.hit) {
        timer = 1.0f;
        me.hit = false;
    }
    // Group 4 pieces are never moved by their role.
    if (timer > 0.0f || me.group == 4)
        return false;
    timer = 0.0f;

    // The look-ahead is 1.1 times dt; dt 0.02 gives 0.022.
    const float l = dt + 0.1f * dt;
    // Near home the defender acts only when the ball, moved on by the look-ahead, gets closer to
    // the keeper, then runs at full aiSpeed towards where the ball will be five look-aheads on.
    if ((home - ball->mpos).length() < tuning_.radial_defender) {
        const double f = (ball->mpos - keeper->mpos).length();
        const MyVector3<double> p = ball->mpos + MyVector3<double>(l * ball->vel.x, l * ball->vel.y, 0.0);
        if (!((p - keeper->mpos).length() < f))
            return false; // the ball is not closing on the goalkeeper
        const float l5 = 5.0f * l;
        const MyVector3<double> a = ball->mpos + MyVector3<double>(l5 * ball->vel.x, l5 * ball->vel.y, 0.0);
        // normalized() leaves a zero vector alone instead of dividing by 0.
        me.setVelocity((a - me.mpos).normalized() * static_cast<double>(aiSpeed));
    } else {
        const MyVector3<double> d = home - me.mpos;
        const double dl = d.length();
        // Away from its zone it walks home at a fifth of aiSpeed, and brakes to a stop once within
        // its radius while still moving faster than 1.
        if (dl < me.r && me.vel.length() > 1.0)
            me.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
        else if (dl > me.r)
            me.setVelocity(d.normalized() * 0.2 * static_cast<double>(aiSpeed));
        else
            return false;
    }
    // Every move is followed by a 0.3 s pause before the next thought.
    timer = 0.3f;
    return true;
}

GoalKeeper::GoalKeeper(Piece& piece, std::vector<Piece*>& controlled, const IntellectTuning& tuning)
    : ClOneIntellect(piece, controlled, tuning), home(piece.mpos), sideSign(piece.group == 2 ? -1 : 1) {}

bool GoalKeeper::stop() {
    piece_.setVelocity(MyVector3<double>(0.0, 0.0, 0.0));
    timer = 0.3f;
    return true;
}

bool GoalKeeper::think(float dt) {
    Piece& me = piece_;
    if (!ball) {
        ball = findBall();
        return false;
    }

    timer -= dt;
    if (me.hit) {
        timer = 0.3f;
        me.hit = false;
    }
    if (timer > 0.0f || me.group == 4)
        return false;
    timer = 0.0f;

    // The mass cut tenfold on an earlier thought is put back first.
    if (light) {
        me.setMass(me.m * 10.0);
        light = false;
    }

    const IntellectTuning& t = tuning_;
    const float l = dt + 0.1f * dt;
    const MyVector3<double> b = ball->mpos + ball->vel * static_cast<double>(l);
    // u is the predicted ball relative to home, shifted by center_add_goal mirrored for group 2,
    // kept in the table plane.
    MyVector3<double> u = b - home;
    u.x += sideSign * t.center_add_goal.x;
    u.y += sideSign * t.center_add_goal.y;
    u.z = 0.0;
    MyVector3<double> kv = me.vel;

    // Last-ditch box: the ball is about to reach the goal, stand still.
    if (me.r + t.size_lose_goal.x > std::fabs(u.x + l * kv.x) &&
        me.r + t.size_lose_goal.y > std::fabs(u.y + l * kv.y) && kv.length() > 1.0)
        return stop();

    // Inner box: run at where the ball is going.
    if (std::fabs(u.x) < t.size_min_goal.x && std::fabs(u.y) < t.size_min_goal.y) {
        // Aims two look-aheads past the predicted ball; closer than 1 the keeper keeps its course.
        const float l2 = 2.0f * l;
        const MyVector3<double> a = b + ball->vel * static_cast<double>(l2) - me.mpos;
        if (a.length() < 1.0)
            return false;
        me.setVelocity(a.normalized() * static_cast<double>(aiSpeed));
        kv = me.vel;
        // g is the difference between the distances from the origin of the keeper's next position
        // and the predicted ball; under the two radii summed, the keeper is made ten times lighter
        // until its next thought.
        const double g =
            std::fabs((me.mpos + MyVector3<double>(l * kv.x, l * kv.y, 0.0)).length() - b.length());
        if (me.r + ball->r > g) {
            me.setMass(me.m / 10.0);
            light = true;
        }
        timer = 0.3f;
        return true;
    }

    // Outer box: head for the ball, slower the farther it is, without
    // running past the inner box's edges.
    if (std::fabs(u.x) < t.size_max_goal.x && std::fabs(u.y) < t.size_max_goal.y) {
        // k falls from 1 at home to 0 at the box's diagonal. Example: box (100, 60) has a diagonal
        // of about 116.6, so a u of length 58.3 gives k 0.5.
        const double k = 1.0 - u.length() / static_cast<double>(t.size_max_goal.length());
        const MyVector3<double> a = b - me.mpos;
        if (a.length() < 1.0)
            return false;
        me.setVelocity(a.normalized() * static_cast<double>(aiSpeed) * k);
        MyVector3<double> c = me.mpos - home;
        c.x += sideSign * t.center_add_goal.x;
        c.y += sideSign * t.center_add_goal.y;
        c.z = 0.0;
        kv = me.vel;
        // Within one radius of the inner box's edge along x the x velocity is dropped, and the
        // same check follows along y.
        if (me.r >= std::fabs(t.size_min_goal.x - std::fabs(c.x + l * kv.x)))
            me.setVelocity(MyVector3<double>(0.0, kv.y, kv.z));
        kv = me.vel;
        if (me.r >= std::fabs(t.size_min_goal.y - std::fabs(c.y + l * kv.y)))
            me.setVelocity(MyVector3<double>(kv.x, 0.0, kv.z));
        timer = 0.3f;
        return true;
    }

    // Ball outside the boxes: back to the goal.
    const MyVector3<double> d = home - me.mpos;
    const double dl = d.length();
    // Close to home and still moving: stop; close and slow: do nothing.
    if (dl < me.r && kv.length() > 1.0)
        return stop();
    if (dl > me.r) {
        me.setVelocity(d.normalized() * 0.2 * static_cast<double>(aiSpeed));
        timer = 0.3f;
        return true;
    }
    return false;
}

ClIntellect::ClIntellect(World& world, const IntellectTuning& tuning) : world_(world), tuning_(tuning) {
    // Room for every piece is reserved before the roles add their pointers.
    controlled_.reserve(world.dibs.size());
    infos_.resize(world.dibs.size());
    for (std::size_t i = 0; i < world.dibs.size(); ++i) {
        Piece& d = world.dibs[i];
        std::unique_ptr<ClOneIntellect> role;
        // A role value must match a constant exactly; any other value, including several bits
        // together, gets Passive.
        switch (d.role) {
        case roleGoalkeeper:
            role = std::make_unique<GoalKeeper>(d, controlled_, tuning_);
            break;
        case roleDefender:
            role = std::make_unique<Defender>(d, controlled_, tuning_);
            break;
        case roleAttacker:
            role = std::make_unique<Attacker>(d, controlled_, tuning_);
            break;
        case roleCaptain:
            role = std::make_unique<Captain>(d, controlled_, tuning_);
            break;
        default:
            role = std::make_unique<Passive>(d, controlled_, tuning_);
            break;
        }
        infos_[i].role = std::move(role);
    }
}

ClIntellect::~ClIntellect() {
    infos_.clear();
    controlled_.clear();
}

void ClIntellect::update(float dt) {
    bool any = false;
    // Only indices present in both the roles and the world are visited.
    const std::size_t n = infos_.size() < world_.dibs.size() ? infos_.size() : world_.dibs.size();
    for (std::size_t i = 0; i < n; ++i) {
        StInfoIntellect& info = infos_[i];
        if (!info.role)
            continue;
        const Piece& d = world_.dibs[i];
        if (d.group == 4)
            continue;
        // Example: a piece deselected at clock 0 gains dt each call without thinking until the
        // clock reaches thinkPeriod; from then on its clock stays at or above the period and it
        // thinks on every call. A selected piece stays active and thinks only on a call where it
        // was not active the call before.
        const bool s = d.selected;
        if (s)
            info.clock = 0.0f;
        else
            info.clock += dt;
        if (info.clock >= thinkPeriod || !info.active) {
            info.clock = thinkPeriod;
            if (info.role->think(dt))
                any = true;
        }
        info.active = s;
        if (info.clock < thinkPeriod)
            info.active = true;
    }
    // changed_ reports only this call's thoughts.
    changed_ = any;
}
