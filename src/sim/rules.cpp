#include "sim/rules.h"

#include <cmath>

#include "sim/intellect.h"
#include "sim/mines.h"
#include "sim/physics.h"
#include "sim/spells/clallspell.h"
#include "sim/world.h"

TrainingRules::TrainingRules(World& running) : running_(running) {}

void TrainingRules::setFriction(bool on, double mu) {
    friction_ = on;
    if (mu != mu_)
        kReady_ = false;
    mu_ = mu;
}

void TrainingRules::start() {
    elapsed = 0.0f;
    timeLimit = matchTime;
}

void TrainingRules::applyFriction(float dt) {
    if (running_.dibs.size() <= static_cast<std::size_t>(ball))
        return;
    if (!kReady_) {
        // The constant is the single-precision 9.8 widened to double.
        k_ = mu_ * static_cast<double>(-9.8f);
        kReady_ = true;
    }
    Piece& b = running_.dibs[ball];
    // Friction only slows the ball: once it would reverse it, the ball stops.
    // It is not a new velocity from outside, so the moved flag stays as it is
    // (a spell would otherwise rescale the ball every pass).
    if (std::fabs(k_) * dt >= b.vel.length())
        b.vel = MyVector3<double>(0.0, 0.0, 0.0);
    else
        b.vel += b.vel.normalized() * k_ * static_cast<double>(dt);
    if (objects_.physics)
        objects_.physics->markChanged(ball);
}

bool TrainingRules::takeChangeFlags() {
    bool any = false;
    if (objects_.wallsChanged && *objects_.wallsChanged) {
        *objects_.wallsChanged = false;
        any = true;
    }
    if (objects_.mines && objects_.mines->changed) {
        objects_.mines->changed = false;
        any = true;
    }
    if (objects_.intellect && objects_.intellect->changed()) {
        objects_.intellect->clearChanged();
        any = true;
    }
    if (objects_.spells && objects_.spells->changed()) {
        objects_.spells->clearChanged();
        any = true;
    }
    return any;
}

bool TrainingRules::beginPass(float dt) {
    if (timeLimit <= elapsed)
        return false;
    elapsed += dt;
    return true;
}

void TrainingRules::finishPass(float dt) {
    if (friction_)
        applyFriction(dt);

    if (takeChangeFlags()) {
        if (objects_.physics)
            objects_.physics->computeAllCollisions();
    } else if (friction_ && objects_.physics) {
        objects_.physics->updateCollisions();
    }
}

bool TrainingRules::update(float dt) {
    if (!beginPass(dt))
        return false;
    finishPass(dt);
    return true;
}
