// The host's model on its own thread: kicks at and before the model's time,
// reports no earlier than their moment, goals, and the thread's end.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "net/timer.h"
#include "play/modelsession.h"
#include "unit/net/sockets/loopback.h"
#include "unit/sim/rules/simfixture.h"

namespace {

struct Sent {
    uint32_t opcode;
    double clock; // match time when it went out
    WorldPacket packet;
};

class Model : public ::testing::Test {
protected:
    void SetUp() override {
        model = std::make_unique<ModelSession>(
            nullptr, simtest::boxWorld(), networkSetup(), [this](const WorldPacket& p) {
                std::lock_guard<std::mutex> lock(mutex);
                sent.push_back({p.getOpcode(), model->Clock().seconds(), p});
            });
        const uint64_t nowMs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count());
        model->Clock().setStart(nowMs, 0.0);
        model->startThread();
    }

    void kick(double t, uint32_t i, double vx, double vy) {
        SmsgKick k;
        k.kickTime = t;
        k.index = i;
        k.velocity = Vec2d(vx, vy);
        model->queuePacket(std::make_unique<WorldPacket>(k.encode()));
    }

    std::vector<Sent> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return sent;
    }
    std::size_t count(uint32_t opcode) {
        std::size_t n = 0;
        for (const Sent& s : copy())
            n += s.opcode == opcode;
        return n;
    }
    std::vector<CollisionPayload> reports(uint32_t opcode) {
        std::vector<CollisionPayload> out;
        for (Sent& s : copy())
            if (s.opcode == opcode) {
                HmsgCollision m;
                s.packet.setOpcode(HMSG_COLLISION);
                EXPECT_TRUE(HmsgCollision::decode(s.packet, m));
                out.push_back(m);
            }
        return out;
    }

    std::mutex mutex;
    std::vector<Sent> sent;
    std::unique_ptr<ModelSession> model;
};

TEST_F(Model, AKickAtTheModelsTimeIsAppliedAndReportedAfterTheChange) {
    kick(0.0, 1, 0, 400); // the model is at time 0: exactly on time
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION_AFTER_CHANGE) == 1; }));
    const std::vector<CollisionPayload> r = reports(HMSG_COLLISION_AFTER_CHANGE);
    EXPECT_EQ(r[0].time, 0.0);
    ASSERT_EQ(r[0].pieces.size(), 1u);
    EXPECT_EQ(r[0].pieces[0].index, 1u);
    EXPECT_EQ(r[0].pieces[0].first.y, 150.0);
    EXPECT_EQ(r[0].pieces[0].second.y, 400.0);
}

TEST_F(Model, AContactIsReportedAtItsMomentWithTheStateAfterIt) {
    kick(0.0, 1, 0, 400); // meets piece 6 at 0.65
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION) >= 1; }));
    for (const Sent& s : copy()) {
        if (s.opcode == HMSG_COLLISION) {
            EXPECT_GE(s.clock, 0.65) << "no report before its time";
        }
    }
    const std::vector<CollisionPayload> r = reports(HMSG_COLLISION);
    EXPECT_DOUBLE_EQ(r[0].time, 0.65);
    ASSERT_EQ(r[0].pieces.size(), 2u);
    EXPECT_EQ(r[0].pieces[0].index, 1u);
    EXPECT_EQ(r[0].pieces[1].index, 6u);
    EXPECT_NEAR(r[0].pieces[1].second.y, 400.0, 1e-9);
}

TEST_F(Model, TwoContactsDueTogetherAreBothReported) {
    kick(0.0, 1, 0, 400);
    kick(0.0, 3, 0, 400); // both pairs meet at 0.65
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION) >= 2; }));
    const std::vector<CollisionPayload> r = reports(HMSG_COLLISION);
    EXPECT_EQ(r[0].time, r[1].time);
    EXPECT_NE(r[0].pieces[0].index, r[1].pieces[0].index);
}

TEST_F(Model, ALateKickIsPlayedFromItsMomentNotDropped) {
    kick(0.0, 1, 0, 400);
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION) >= 1; })); // 1 met 6 at 0.65
    kick(0.3, 6, 0, -200);                                            // from before that contact
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION_AFTER_CHANGE) == 2; }));
    const std::vector<CollisionPayload> after = reports(HMSG_COLLISION_AFTER_CHANGE);
    EXPECT_EQ(after[1].time, 0.3);
    EXPECT_EQ(after[1].pieces[0].index, 6u);
    EXPECT_EQ(after[1].pieces[0].first.y, 450.0) << "piece 6 had not moved by 0.3";
    // The contact of the kicked match: 1 and 6 close 180 - 40 at 600 from 0.3.
    ASSERT_TRUE(waitFor([&] {
        for (const CollisionPayload& c : reports(HMSG_COLLISION))
            if (std::fabs(c.time - (0.3 + 140.0 / 600.0)) < 1e-9)
                return true;
        return false;
    }));
}

TEST_F(Model, AGoalIsReportedOnceAndTheModelGoesOn) {
    kick(0.0, 10, 0, -600); // the ball leaves across y = 0 at 0.5
    ASSERT_TRUE(waitFor([&] { return count(HMSG_GOAL) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(count(HMSG_GOAL), 1u);
    for (Sent& s : copy())
        if (s.opcode == HMSG_GOAL) {
            HmsgGoal g;
            ASSERT_TRUE(HmsgGoal::decode(s.packet, g));
            EXPECT_EQ(g.side, 2u);
            EXPECT_GE(s.clock, 0.5);
        }
    // After the reset the ball is at its kick-off again: a new kick from there.
    const double now = model->Clock().seconds();
    kick(now + 0.01, 10, 0, 0.5);
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION_AFTER_CHANGE) == 2; }));
    EXPECT_EQ(reports(HMSG_COLLISION_AFTER_CHANGE)[1].pieces[0].first.y, 300.0);
}

// A guest taking over from a host that is gone holds the same match: what
// comes after is reported as the old host would have, what came before is not.
TEST_F(Model, AModelThatTakesOverGoesOnWithTheSameMatch) {
    kick(0.0, 1, 0, 400); // meets piece 6 at 0.65
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION) >= 1; }));

    std::vector<Sent> taken;
    std::mutex takenMutex;
    ModelSession other(nullptr, simtest::boxWorld(), networkSetup(), [&](const WorldPacket& p) {
        std::lock_guard<std::mutex> lock(takenMutex);
        taken.push_back({p.getOpcode(), 0.0, p});
    });
    SmsgKick k;
    k.kickTime = 0.0;
    k.index = 1;
    k.velocity = Vec2d(0, 400);
    other.Clock().follow(model->Clock());
    other.preload({k}, {}, {}, 0.3, 0);
    other.startThread();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(takenMutex);
        return !taken.empty();
    }));
    std::lock_guard<std::mutex> lock(takenMutex);
    EXPECT_EQ(taken[0].opcode, uint32_t(HMSG_COLLISION)) << "the kick itself was told by the old host";
    HmsgCollision a, b;
    taken[0].packet.setOpcode(HMSG_COLLISION);
    ASSERT_TRUE(HmsgCollision::decode(taken[0].packet, b));
    a = reports(HMSG_COLLISION)[0];
    EXPECT_EQ(a.time, b.time);
    ASSERT_EQ(a.pieces.size(), b.pieces.size());
    for (std::size_t i = 0; i < a.pieces.size(); ++i) {
        EXPECT_EQ(a.pieces[i].first.x, b.pieces[i].first.x);
        EXPECT_EQ(a.pieces[i].first.y, b.pieces[i].first.y);
        EXPECT_EQ(a.pieces[i].second.y, b.pieces[i].second.y);
    }
}

// Once the server says which kicks are in, a goal is told only when no kick
// from before it can still come and take it back.
TEST_F(Model, WithTheMatchClockAGoalWaitsUntilNoKickBeforeItCanCome) {
    auto clock = [&](double t) {
        SmsgMatchClock c;
        c.time = t;
        model->queuePacket(std::make_unique<WorldPacket>(c.encode()));
    };
    clock(0.0);
    kick(0.0, 10, 0, -600); // the ball leaves across y = 0 a little after 0.5
    ASSERT_TRUE(waitFor([&] { return model->Clock().seconds() > 0.9; }));
    EXPECT_EQ(count(HMSG_GOAL), 0u) << "kicks up to the goal may still be on their way";
    clock(0.4);
    ASSERT_TRUE(waitFor([&] { return model->Clock().seconds() > 1.0; }));
    EXPECT_EQ(count(HMSG_GOAL), 0u);
    clock(0.9);
    ASSERT_TRUE(waitFor([&] { return count(HMSG_GOAL) == 1; }));
}

TEST_F(Model, BadKicksChangeNothing) {
    kick(0.0, 11, 1, 1);
    kick(std::nan(""), 3, 1, 1);
    kick(0.0, 3, std::numeric_limits<double>::infinity(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(copy().empty());
}

TEST_F(Model, StopEndsTheThreadAlsoWhileItWaitsForAnEvent) {
    kick(0.0, 1, 0, 1); // the next contact is minutes away
    ASSERT_TRUE(waitFor([&] { return count(HMSG_COLLISION_AFTER_CHANGE) == 1; }));
    const auto t0 = std::chrono::steady_clock::now();
    model->stop();
    EXPECT_FALSE(model->running());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    model->stop(); // twice is fine
    model.reset();
}

} // namespace
