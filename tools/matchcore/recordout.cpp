/*
 * Turns the scripted match's recorder calls into record::Writer entries. open builds the header
 * once, from the hashes of the field files and the kick-off pieces. Then taken, keyframe and end
 * append entries as ScriptedMatch::play calls them; main opens the recorder before play.
 */
#include "recordout.h"

bool RecordOut::open(const std::string& path, const std::string& form, const std::string& arr,
                     const World& kickOff, std::string& error) {
    record::Header h;
    // If either file cannot be read, open fails before anything is written.
    if (!record::hashFile(form, h.formHash) || !record::hashFile(arr, h.arrangementHash)) {
        error = "cannot read " + form + " or " + arr;
        return false;
    }
    h.hostName = "matchcore";
    h.guestName = "script";
    // Only each piece's index and place go into the header; this is why a match played for a
    // record leaves its pieces unshaped.
    for (const Piece& d : kickOff.dibs)
        h.pieces.push_back(record::StartPiece{d.index, d.mpos.x, d.mpos.y});
    return writer_.open(path, h, error);
}

void RecordOut::taken(const ScriptAction& a) {
    // Every field is cast to unsigned first. The kind then picks what the writer gets: a kick gets
    // the piece and velocity, a cast gets side, spell, level, caster and target, and anything else
    // gets a mine's place.
    const auto piece = static_cast<uint32_t>(a.piece);
    const auto side = static_cast<uint32_t>(a.side);
    const auto spell = static_cast<uint32_t>(a.spell);
    const auto level = static_cast<uint32_t>(a.level);
    if (a.kind == ScriptAction::kick)
        writer_.kick(a.t, piece, a.vx, a.vy);
    else if (a.kind == ScriptAction::cast)
        writer_.cast(a.t, side, spell, level, static_cast<uint32_t>(a.caster), piece);
    else
        writer_.mine(a.t, side, spell, level, a.x, a.y);
}

void RecordOut::keyframe(double t, const World& world) {
    writer_.keyframe(t, record::piecesOf(world));
}

void RecordOut::end(double t, const Match& match) {
    // The end entry carries code 0 and the match's two scores.
    writer_.end(t, 0, "the script ends", static_cast<uint32_t>(match.score1()),
                static_cast<uint32_t>(match.score2()));
}
