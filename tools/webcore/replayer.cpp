/*
 * Replays a record for a viewer that seeks. `open` plays the whole match once, feeding every
 * played entry first. It then advances to each keyframe, compares its pieces with the record, and
 * snapshots the match there. Finally it returns to the kick-off snapshot. `seek` restores the
 * nearest snapshot at or before the target, unless moving on from the current time is shorter.
 */
#include "replayer.h"

#include <algorithm>

#include "record/replaying.h"

bool Replayer::open(const uint8_t* bytes, std::size_t n, std::string& error) {
    match_.reset();
    keys_.clear();
    // Cleared first so a failed open leaves no half-loaded record behind.
    record_ = record::Record();
    // No libsodium here: keyframes are compared whole below instead of by hash.
    if (!record::parse(bytes, n, record_, error, nullptr))
        return false;
    if (record_.header.physicsVersion != record::kPhysicsVersion) {
        error = "this match was played with physics version " +
                std::to_string(record_.header.physicsVersion) + "; this viewer plays version " +
                std::to_string(record::kPhysicsVersion);
        return false;
    }
    World kickOff;
    if (!record::loadStart(data_, record_.header, kickOff, error))
        return false;
    MatchSetup setup = networkSetup(record_.header.restitution);
    setup.magic = data_ + "/Magic/Magic.txt";
    match_ = std::make_unique<Match>(kickOff, setup);
    if (!match_->ok()) {
        error = "the physics engine could not be set up";
        return false;
    }
    match_->start();
    end_ = 0.0;
    for (const record::Entry& e : record_.entries) {
        end_ = std::max(end_, e.time);
        if (record::isPlayed(e) && !record::feed(*match_, e)) {
            error = "the entry at byte " + std::to_string(e.offset) + " cannot be replayed";
            return false;
        }
    }
    now_ = 0.0;
    // The kick-off snapshot is taken before any advance, so keys_ always begins at time 0.
    keys_.emplace_back(0.0, match_->snapshot());
    for (const record::Entry& e : record_.entries) {
        if (e.type != record::keyframe)
            continue;
        advance(e.time);
        const std::vector<record::PieceState> here = record::piecesOf(match_->world());
        // The encoded bytes are compared, so any difference, even in the last bit, fails.
        if (record::encodePieces(here) != record::encodePieces(e.pieces)) {
            error = "the keyframe at " + std::to_string(e.time) + " s differs from the replay by " +
                    std::to_string(record::largestDifference(e.pieces, here));
            return false;
        }
        keys_.emplace_back(e.time, match_->snapshot());
    }
    match_->restore(keys_.front().second);
    now_ = 0.0;
    return true;
}

void Replayer::advance(double t) {
    match_->advanceTo(t);
    match_->takeEvents();
    now_ = t;
}

void Replayer::seek(double t) {
    if (!match_)
        return;
    t = std::min(std::max(t, 0.0), end_);
    // A small step forward is played straight on; restoring is only needed to go back or to skip
    // far ahead.
    if (t >= now_ && t - now_ <= record::kKeyframeEvery) {
        advance(t);
        return;
    }
    auto after =
        std::upper_bound(keys_.begin(), keys_.end(), t,
                         [](double v, const std::pair<double, Match::Snapshot>& k) { return v < k.first; });
    const auto& key = *(after - 1); // the kick-off is at 0, so one always precedes t
    // Restores only when going back or when the key lies past the current time. With keys at 0 and
    // 20, now 12 and t 30, the match restores at 20; with now 25 it plays on from 25.
    if (t < now_ || key.first > now_) {
        match_->restore(key.second);
        now_ = key.first;
    }
    advance(t);
}
