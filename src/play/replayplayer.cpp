/*
 * Replays a match record: it reads the record from a file or from bytes, checks its physics
 * version and the hashes of its field and arrangement, plays every kick, cast and mine once
 * through, and keeps snapshots along the way. open and openBytes both end in start, which builds
 * the match, feeds the entries, sets the warning and fills kept_. After that, seek moves the match
 * to any moment by restoring the nearest earlier snapshot and playing on from it, and the score is
 * counted from the goal entries up to time_.
 */
#include "play/replayplayer.h"

#include "record/replaying.h"
#include "sim/fieldcatalog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

bool ReplayPlayer::open(const std::string& path, const std::string& form, const std::string& arrangement,
                        std::string& error) {
    // The old record is cleared first, so a failed read leaves no stale entries.
    record_ = record::Record();
    if (!record::readFile(path, record_, error))
        return false;
    // The name used in messages is the file name only: "records/a.rec" gives "a.rec", and a path
    // with no slash is used as it is.
    const std::size_t slash = path.find_last_of('/');
    return start(slash == std::string::npos ? path : path.substr(slash + 1), form, arrangement, error);
}

bool ReplayPlayer::openBytes(const std::vector<uint8_t>& bytes, const std::string& name,
                             const std::string& form, const std::string& arrangement, std::string& error) {
    record_ = record::Record();
    if (!record::parse(bytes.data(), bytes.size(), record_, error))
        return false;
    return start(name, form, arrangement, error);
}

bool ReplayPlayer::start(const std::string& name, const std::string& defaultForm,
                         const std::string& defaultArrangement, std::string& error) {
    const record::Header& h = record_.header;
    // Names the reader checked: never a path.
    auto beside = [](const std::string& path, const std::string& file) {
        const std::size_t slash = path.rfind('/');
        return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
    };
    const std::string form = h.fieldName.empty() ? defaultForm : beside(defaultForm, h.fieldName + ".form");
    const std::string arrangement =
        h.formationName.empty() ? defaultArrangement : beside(defaultArrangement, h.formationName + ".arr");
    // The version is checked before any file is hashed, so a record from another physics version
    // is refused with that reason even when its files are missing.
    if (h.physicsVersion != record::kPhysicsVersion) {
        error = name + " was played with physics version " + std::to_string(h.physicsVersion) +
                "; this game plays version " + std::to_string(record::kPhysicsVersion);
        return false;
    }
    record::Hash formHash{}, arrHash{};
    if (!record::hashFile(form, formHash) || !record::hashFile(arrangement, arrHash)) {
        error = "cannot read the field " + form + " or the arrangement " + arrangement;
        return false;
    }
    // When both hashes differ, the message names the field.
    if (formHash != h.formHash || arrHash != h.arrangementHash) {
        error = name + " was played on another " + (formHash != h.formHash ? "field" : "arrangement") +
                " than this game's";
        return false;
    }
    World kickOff;
    if (!kickOff.loadForm(form.c_str()) || !kickOff.loadArrangement(arrangement.c_str()) ||
        kickOff.dibs.size() != 11) {
        error = "cannot load the field " + form + " with the arrangement " + arrangement;
        return false;
    }
    // A chosen field and formation (maps extension) start from the formation
    // on the field's centre spot, as the players loaded them.
    record::placeStart(h, kickOff);
    // The record's restitution goes into the setup, so the replay bounces as the match did.
    match_ = std::make_unique<Match>(kickOff, networkSetup(h.restitution));
    if (!match_->ok()) {
        error = "the physics engine could not be set up";
        return false;
    }
    match_->start();
    duration_ = 0.0;
    // duration_ covers every entry, played or not, so it ends at the last entry of any type.
    for (const record::Entry& e : record_.entries) {
        duration_ = std::max(duration_, e.time);
        // Casts and mines too: without them the match would not be the one played.
        if (!record::isPlayed(e) || record::feed(*match_, e))
            continue;
        char text[160];
        std::snprintf(text, sizeof text, " cannot be replayed: its %s at %.3f s is refused",
                      e.type == record::kick   ? "kick"
                      : e.type == record::cast ? "cast"
                                               : "mine",
                      e.time);
        error = name + text;
        return false;
    }
    // A cut-short record takes precedence over a missing end, and either one hides the keyframe
    // mismatch warning set below.
    warning_.clear();
    if (record_.truncated)
        warning_ = "The record is cut short; it plays up to its last whole entry.";
    else if (!record_.ended)
        warning_ = "The record has no end; it plays up to its last entry.";

    // Once through the whole match: a state kept every keyframe (checked
    // against the record's), so that any moment is a few seconds of play away.
    std::vector<double> marks;
    for (const record::Entry& e : record_.entries)
        if (e.type == record::keyframe)
            marks.push_back(e.time);
    // Times every kKeyframeEvery seconds strictly below duration_ are added to the record's
    // keyframe times, and the sort and unique merge any time that appears in both lists.
    for (double t = record::kKeyframeEvery; t < duration_; t += record::kKeyframeEvery)
        marks.push_back(t);
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    kept_.clear();
    kept_.emplace_back(0.0, match_->snapshot());
    for (double t : marks) {
        if (t > duration_)
            break;
        match_->advanceTo(t);
        // No commitUpTo: it lets the applied kicks go, and a seek back needs them.
        match_->takeEvents();
        // Keyframe times must equal t exactly to be checked, and only the first mismatch sets the
        // warning.
        for (const record::Entry& e : record_.entries)
            if (e.type == record::keyframe && e.time == t &&
                record::hashPieces(record::piecesOf(match_->world())) != e.hash && warning_.empty()) {
                char text[160];
                std::snprintf(text, sizeof text, "The replay differs from the record from %.1f s on.", t);
                warning_ = text;
            }
        kept_.emplace_back(t, match_->snapshot());
    }
    // The pass above leaves the match at its last mark. Setting time_ to that time makes seek(0.0)
    // see a move back and restore the snapshot at 0.
    time_ = world().simTime;
    seek(0.0);
    return true;
}

void ReplayPlayer::seek(double t) {
    if (!match_)
        return;
    // The upper_bound finds the first snapshot later than t. Because kept_ starts with a snapshot
    // at 0 and t is never below 0, std::prev(it) is the last snapshot at or before t.
    t = std::max(0.0, std::min(t, duration_));
    // Forward within reach: play on. Else from the last state kept at or before t.
    const double now = match_->world().simTime;
    auto it =
        std::upper_bound(kept_.begin(), kept_.end(), t,
                         [](double v, const std::pair<double, Match::Snapshot>& k) { return v < k.first; });
    const double from = it == kept_.begin() ? 0.0 : std::prev(it)->first;
    // A move back, or a move forward past a later snapshot, restores that snapshot. Otherwise play
    // just continues. With snapshots at 0, 10 and 20 and now at 3, a seek to 8 plays on from 3,
    // while a seek to 25 restores 20 and then plays 5 s.
    if (t < now || from > now) {
        match_->restore(std::prev(it)->second);
    }
    match_->advanceTo(t);
    // The events of a seek are dropped, because the viewer only shows the world.
    match_->takeEvents();
    time_ = t;
}

uint32_t ReplayPlayer::hostScore() const {
    // The count comes from the record's goal entries (side 1 is the host), not from the match that
    // was played here.
    uint32_t n = 0;
    for (const record::Entry& e : record_.entries)
        if (e.type == record::goal && e.side == 1 && e.time <= time_)
            ++n;
    return n;
}

uint32_t ReplayPlayer::guestScore() const {
    // The same count for side 2, the guest.
    uint32_t n = 0;
    for (const record::Entry& e : record_.entries)
        if (e.type == record::goal && e.side == 2 && e.time <= time_)
            ++n;
    return n;
}
