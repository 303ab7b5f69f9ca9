// The C functions the web viewer calls through the emscripten module: open a
// record, seek, and read the field and every piece as plain doubles, so that
// the page shows exactly the numbers the native match computes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "replayer.h"

namespace {

// The files are embedded at /Data (see CMakeLists.txt).
Replayer viewer("/Data");
std::string lastError;
std::string names[2];
std::vector<double> out;

} // namespace

extern "C" {

// 1 when the record opened; else zf_error says why.
EMSCRIPTEN_KEEPALIVE int zf_open(const uint8_t* bytes, int n) {
    lastError.clear();
    if (!viewer.open(bytes, n < 0 ? 0 : static_cast<std::size_t>(n), lastError))
        return 0;
    names[0] = viewer.record().header.hostName;
    names[1] = viewer.record().header.guestName;
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* zf_error() {
    return lastError.c_str();
}
// Side 1 is the host, side 2 the guest.
EMSCRIPTEN_KEEPALIVE const char* zf_name(int side) {
    return names[side == 1 ? 0 : 1].c_str();
}
EMSCRIPTEN_KEEPALIVE double zf_end() {
    return viewer.end();
}
EMSCRIPTEN_KEEPALIVE double zf_time() {
    return viewer.time();
}
EMSCRIPTEN_KEEPALIVE int zf_keyframes() {
    return static_cast<int>(viewer.keyframes());
}
EMSCRIPTEN_KEEPALIVE int zf_score(int side) {
    return viewer.score(side);
}
EMSCRIPTEN_KEEPALIVE void zf_seek(double t) {
    viewer.seek(t);
}

// Every piece, 9 doubles each: the centre of mass x y and velocity x y (as
// the state lines print them), the drawn centre x y, the turn, the radius and
// the group (4: out of play). Valid until the next call.
EMSCRIPTEN_KEEPALIVE int zf_piece_count() {
    return static_cast<int>(viewer.world().dibs.size());
}
EMSCRIPTEN_KEEPALIVE const double* zf_pieces() {
    out.clear();
    for (const __dib& d : viewer.world().dibs) {
        const MyVector3<double> c = d.centre();
        out.insert(out.end(), {d.mpos.x, d.mpos.y, d.vel.x, d.vel.y, c.x, c.y, d.angle, d.r,
                               static_cast<double>(d.group)});
    }
    return out.data();
}

// What lies on the field and what is at work: the mine count, the count of
// spells at work, then every mine (x, y, radius, the side that laid it) and
// every spell (the piece, the spell's place in the spell file).
EMSCRIPTEN_KEEPALIVE const double* zf_extras() {
    const std::vector<ClMine>& mines = viewer.world().mines.list();
    const std::vector<SpellEffect>& effects = viewer.effects();
    out.assign({static_cast<double>(mines.size()), static_cast<double>(effects.size())});
    for (const ClMine& m : mines)
        out.insert(out.end(), {m.x, m.y, static_cast<double>(m.radius), static_cast<double>(m.side)});
    for (const SpellEffect& e : effects)
        out.insert(out.end(), {static_cast<double>(e.piece), static_cast<double>(e.spell)});
    return out.data();
}

// The field: width, height, the point count, the wall count, then every
// point (x, y, flag) and every wall (first point, second point, flag).
EMSCRIPTEN_KEEPALIVE int zf_field_size() {
    const __table& t = viewer.kickOff().table;
    return static_cast<int>(4 + 3 * t.points.size() + 3 * t.walls.size());
}
EMSCRIPTEN_KEEPALIVE const double* zf_field() {
    const __table& t = viewer.kickOff().table;
    out.assign({static_cast<double>(t.width), static_cast<double>(t.height),
                static_cast<double>(t.points.size()), static_cast<double>(t.walls.size())});
    for (const __point& p : t.points)
        out.insert(out.end(), {p.x, p.y, static_cast<double>(p.flag)});
    for (const __wall& w : t.walls)
        out.insert(out.end(),
                   {static_cast<double>(w.A), static_cast<double>(w.B), static_cast<double>(w.flag)});
    return out.data();
}

} // extern "C"
