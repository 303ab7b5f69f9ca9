/*
 * Runs the host's own copy of the match on a thread, fed by the server's stamped kicks, casts and
 * mines, and reports what happens back as collision and goal messages. Loop takes waiting packets
 * from queue_ under queueMutex_ and dispatches them through the opcode table. It then advances the
 * match to the clock, reports events and goals, and sleeps until the next predicted event or a new
 * packet. preload works only before startThread; stop ends the loop and joins the thread, and the
 * destructor calls it. Once a match clock has arrived, goals are reported only when they are
 * final.
 */
#include "play/modelsession.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace {
// One slot per opcode row, built from the same opcode list with the model handler kind, so the row
// that opcodeRow returns indexes straight into this table.
const OpcodeHandler<ModelSession> modelHandlers[] = {
#define ZELVIK_MODEL_SLOT(name, value, route, client, model)                                                 \
    &handleOpcode<ModelSession, name, HandlerKind::model>,
    ZELVIK_OPCODES(ZELVIK_MODEL_SLOT)
#undef ZELVIK_MODEL_SLOT
};
static_assert(sizeof(modelHandlers) / sizeof(modelHandlers[0]) == OPCODE_ROWS, "one slot per opcode");

} // namespace

ModelSession::ModelSession(WorldSocket* socket, const World& kickOff, const MatchSetup& setup, Sender sender)
    : WorldSession(socket), match_(kickOff, setup), sender_(std::move(sender)) {
    // The match is started here, so preload can add history to it at once.
    match_.start();
}

ModelSession::~ModelSession() {
    stop();
}

void ModelSession::preload(const std::vector<SmsgKick>& kicks, const std::vector<SmsgCast>& casts,
                           const std::vector<SmsgMine>& mines, double upTo, std::size_t goalsReported) {
    // Only before the thread has started: after that, match_ is driven by Loop.
    if (thread_.joinable())
        return;
    // Invalid entries are skipped without a word.
    for (const SmsgKick& k : kicks)
        if (k.valid())
            match_.kickAt(k.kickTime, static_cast<int>(k.index),
                          MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    for (const SmsgCast& c : casts)
        if (c.valid())
            match_.castAt(c.castTime, static_cast<int>(c.side), static_cast<int>(c.spell),
                          static_cast<int>(c.level), static_cast<int>(c.caster), static_cast<int>(c.target));
    for (const SmsgMine& mine : mines)
        if (mine.valid())
            match_.mineAt(mine.mineTime, static_cast<int>(mine.side), static_cast<int>(mine.level),
                          mine.position.x, mine.position.y);
    match_.advanceTo(upTo, false);
    // Events from the replayed history are discarded so they are not reported as new. The goal
    // count is clamped: 3 reported goals against 2 in the match gives 2.
    match_.takeEvents();
    goalsReported_ = std::min(goalsReported, match_.goals().size());
}

void ModelSession::startThread() {
    if (thread_.joinable())
        return;
    running_ = true;
    thread_ = boost::thread([this] { Loop(); });
}

void ModelSession::stop() {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // stop_ is set under the lock that Loop holds while it checks the flag and waits, so the
        // wake-up cannot be missed between that check and the wait.
        stop_ = true;
    }
    queueCondition_.notify_all();
    if (thread_.joinable())
        thread_.join();
    running_ = false;
}

void ModelSession::send(const WorldPacket& packet) {
    // A sender sends the packet somewhere other than the socket; sent_ counts packets either way.
    if (sender_)
        sender_(packet);
    else
        sendPacket(packet);
    ++sent_;
}

void ModelSession::dispatch(WorldPacket& packet) {
    const uint32_t opcode = packet.getOpcode();
    const int row = opcodeRow(opcode);
    if (row < 0) {
        mainLog.writeError("%s, line %i\nmodel session: unknown opcode %u dropped", __FILE__, __LINE__,
                           opcode);
        return;
    }
    // The handler is chosen by row, not by opcode, so only opcodes that opcodeRow knows get here.
    modelHandlers[row](*this, packet);
}

void ModelSession::Loop() {
    for (;;) {
        // Packets first: one that came in while we waited counts before any
        // event that fell due in the meantime.
        for (;;) {
            std::unique_ptr<WorldPacket> packet;
            {
                std::lock_guard<std::mutex> lock(queueMutex_);
                // The flag is checked for each packet taken, so stop() ends the loop even while
                // packets are still queued.
                if (stop_)
                    return;
                if (!queue_.empty()) {
                    packet = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (!packet)
                break;
            // The packet is dispatched outside the lock, so new packets can be queued while it
            // runs.
            dispatch(*packet);
        }

        // Every event whose moment has come, in order; the world stays at the
        // last of them so that a kick just behind the clock is not late.
        match_.advanceTo(clock_.seconds(), false);
        reportEvents();
        reportGoals();

        // Far-off predictions (a slow ball crawling to an end) wake us once a
        // minute rather than overflow the wall clock.
        const double next = std::min(match_.nextEventTime(), clock_.seconds() + 60.0);
        std::unique_lock<std::mutex> lock(queueMutex_);
        auto wake = [this] { return stop_ || !queue_.empty(); };
        if (std::isfinite(match_.nextEventTime()))
            queueCondition_.wait_until(lock, clock_.toSystemTime(next), wake);
        else
            queueCondition_.wait(lock, wake);
        if (stop_)
            return;
    }
}

void ModelSession::Report(const MatchEvent& e, bool afterChange) {
    CollisionPayload payload;
    payload.time = e.time;
    // At most two pieces per event: only the first min(count, 2) ids are reported.
    for (int k = 0; k < e.count && k < 2; ++k) {
        CollisionPiece p;
        p.index = static_cast<uint32_t>(e.ids[k]);
        p.first = Vec2d(e.pos[k].x, e.pos[k].y);
        p.second = Vec2d(e.vel[k].x, e.vel[k].y);
        payload.pieces.push_back(p);
    }
    if (afterChange)
        send(HmsgCollisionAfterChange(payload).encode());
    else
        send(HmsgCollision(payload).encode());
}

void ModelSession::reportEvents() {
    // Goals go by the match's list of goals, once they are final.
    for (const MatchEvent& e : match_.takeEvents())
        if (e.kind != MatchEvent::goal)
            Report(e, e.kind != MatchEvent::contact);
}

void ModelSession::reportGoals() {
    const std::vector<Match::Goal>& goals = match_.goals();
    if (goals.size() < goalsReported_) {
        // Only a server that never says which kicks are in can let this happen.
        mainLog.writeError(
            "%s, line %i\nmodel session: a kick from before a reported goal took the goal back", __FILE__,
            __LINE__);
        goalsReported_ = goals.size();
    }
    // Before any match clock has arrived, every goal goes out at once. After that, goals go out in
    // order only while their time is at or before finalUpTo_: with finalUpTo_ 30 and goals at 12
    // and 41, only the first goes out.
    while (goalsReported_ < goals.size() && (!finality_ || goals[goalsReported_].time <= finalUpTo_)) {
        HmsgGoal goal;
        goal.side = static_cast<uint32_t>(goals[goalsReported_].side);
        send(goal.encode());
        ++goalsReported_;
    }
}

void ModelSession::handle(const SmsgMatchClock& m) {
    if (m.valid())
        onMatchClock(m.time);
}

void ModelSession::onMatchClock(double t) {
    // finality_ stays on from the first clock message onward.
    finality_ = true;
    // A clock that does not move forward changes nothing.
    if (t > finalUpTo_) {
        finalUpTo_ = t;
        // Play up to it first: a goal at or before it is final now.
        match_.advanceTo(std::min(t, clock_.seconds()), false);
        reportEvents();
        reportGoals();
        // The match commits up to t only after everything up to it has been reported.
        match_.commitUpTo(t);
    }
}

void ModelSession::handle(const SmsgKick& m) {
    if (!m.valid()) {
        mainLog.writeError("%s, line %i\nmodel session: kick of piece %u refused (bad index or numbers)",
                           __FILE__, __LINE__, m.index);
        return;
    }
    // Events due before the kick are told first, then the kick, then what
    // follows from it.
    if (m.kickTime >= match_.world().simTime) {
        match_.advanceTo(m.kickTime, false);
        reportEvents();
    } else {
        // A kick behind the world's time is not advanced to; kickAt plays the match again from the
        // kick time.
        physicsLog.writeWarning(
            "Kick of %u dib (kick_time < state_time):\n  state_time = %lf\n  kick_time  = %lf\n"
            "  wall_time  = %lf\n  coll_time  = %lf\n  played again from the kick time\n",
            m.index, match_.world().simTime, m.kickTime, clock_.seconds(), match_.nextEventTime());
    }
    const MatchEvent kick = match_.kickAt(m.kickTime, static_cast<int>(m.index),
                                          MyVector3<double>(m.velocity.x, m.velocity.y, 0.0));
    // Any result other than a kick event means the match refused the kick.
    if (kick.kind != MatchEvent::kick)
        mainLog.writeError(
            "%s, line %i\nmodel session: kick of piece %u at %.6f is older than the match's history "
            "(%.6f) and was not played",
            __FILE__, __LINE__, m.index, m.kickTime, match_.floor());
    // These reports cover the kick itself and whatever follows from it.
    reportEvents();
    reportGoals();
}

void ModelSession::handle(const SmsgCast& m) {
    if (!m.valid()) {
        mainLog.writeError("%s, line %i\nmodel session: cast on piece %u refused (bad numbers)", __FILE__,
                           __LINE__, m.target);
        return;
    }
    // Casts and mines follow the kick's order: due events first, then the cast, then its effects,
    // but without the warning for a time behind the world.
    if (m.castTime >= match_.world().simTime) {
        match_.advanceTo(m.castTime, false);
        reportEvents();
    }
    const MatchEvent cast =
        match_.castAt(m.castTime, static_cast<int>(m.side), static_cast<int>(m.spell),
                      static_cast<int>(m.level), static_cast<int>(m.caster), static_cast<int>(m.target));
    if (cast.kind != MatchEvent::cast)
        mainLog.writeError(
            "%s, line %i\nmodel session: cast at %.6f is older than the match's history (%.6f) and "
            "was not played",
            __FILE__, __LINE__, m.castTime, match_.floor());
    reportEvents();
    reportGoals();
}

void ModelSession::handle(const SmsgMine& m) {
    if (!m.valid()) {
        mainLog.writeError("%s, line %i\nmodel session: mine refused (bad numbers)", __FILE__, __LINE__);
        return;
    }
    if (m.mineTime >= match_.world().simTime) {
        match_.advanceTo(m.mineTime, false);
        reportEvents();
    }
    const MatchEvent mine = match_.mineAt(m.mineTime, static_cast<int>(m.side), static_cast<int>(m.level),
                                          m.position.x, m.position.y);
    // Any result other than a mine event means the mine came before the match's history.
    if (mine.kind != MatchEvent::mine)
        mainLog.writeError(
            "%s, line %i\nmodel session: mine at %.6f is older than the match's history (%.6f) and "
            "was not played",
            __FILE__, __LINE__, m.mineTime, match_.floor());
    reportEvents();
    reportGoals();
}

void ModelSession::handle(const SmsgUpdate&) {
    // A piece set from outside at no stated moment cannot be played the same
    // way by both players; our hosts never send it.
    mainLog.writeWarning(
        "%s, line %i\nmodel session: SMSG_UPDATE ignored: a network match follows its kicks alone", __FILE__,
        __LINE__);
}
