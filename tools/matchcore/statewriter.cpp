/*
 * Builds each line in line_, then endLine folds its bytes into a running digest, writes the line
 * if there is a stream, and counts it. Doubles go out as the 16 hex digits of their bit pattern,
 * so equal lines mean equal bits. With no stream, only the count and the digest are kept.
 */
#include "statewriter.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>

void StateWriter::add(const char* format, ...) {
    char buf[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, so a piece longer than 127 characters is cut to what
    // fits in buf.
    if (n > 0)
        line_.append(buf,
                     static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

// The bits, not "%a": C libraries differ in how they print hex floats.
void StateWriter::addDouble(double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    add(" %016" PRIx64, bits);
}

void StateWriter::endLine() {
    line_ += '\n';
    for (unsigned char c : line_) {
        // Each byte is xored in and then multiplied, wrapping modulo 2^64, so the order of bytes
        // and lines, newlines included, changes the digest.
        digest_ ^= c;
        digest_ *= 0x100000001b3ull;
    }
    if (out_)
        std::fwrite(line_.data(), 1, line_.size(), out_);
    line_.clear();
    ++lines_;
}

void StateWriter::header(const std::string& what) {
    line_ += what;
    endLine();
}

void StateWriter::states(const char* why, double t, const World& world) {
    // One line a piece, in the world's order, with its index.
    for (std::size_t i = 0; i < world.dibs.size(); ++i) {
        const Piece& d = world.dibs[i];
        add("%s %zu", why, i);
        addDouble(t);
        for (double v : {d.mpos.x, d.mpos.y, d.mpos.z, d.vel.x, d.vel.y, d.vel.z, d.w.z, d.angle,
                         d.orientation.x, d.orientation.y, d.orientation.z, d.orientation.w})
            addDouble(v);
        endLine();
    }
}

void StateWriter::event(const MatchEvent& e) {
    add("event %d %d %d %d %d", static_cast<int>(e.kind), e.type, e.piece, e.partner, e.side);
    addDouble(e.time);
    add(" %" PRIu64 " %d %d %d", e.id, e.spell, e.level, e.took ? 1 : 0);
    addDouble(e.x);
    addDouble(e.y);
    // At most two ids, each with its position and velocity, are written, whatever count says.
    for (int i = 0; i < e.count && i < 2; ++i) {
        add(" %d", e.ids[i]);
        for (double v : {e.pos[i].x, e.pos[i].y, e.vel[i].x, e.vel[i].y})
            addDouble(v);
    }
    endLine();
}

void StateWriter::action(const char* what, double t, uint64_t id, bool taken) {
    add("%s", what);
    addDouble(t);
    add(" %" PRIu64 " %d", id, taken ? 1 : 0);
    endLine();
}
