// The C functions the web viewer calls through the emscripten module: open a
// record and seek in it, or follow a running match live as an onlooker, and
// read the field and every piece as plain doubles, so that the page shows
// exactly the numbers the native match computes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <emscripten/emscripten.h>

#include "livewatch.h"
#include "replayer.h"

namespace {

// The files are embedded at /Data (see CMakeLists.txt).
Replayer viewer("/Data");
LiveWatch live("/Data");
// What the drawing calls read: the record, or the live match once it started.
bool showingLive = false;
std::string lastError;
std::string names[2];
std::vector<double> out;

const World& world() {
    return showingLive ? live.match()->world() : viewer.world();
}
const World& kickOff() {
    return showingLive ? live.kickOff() : viewer.kickOff();
}
const std::vector<SpellEffect>& effects() {
    return showingLive ? live.match()->effects() : effects();
}

} // namespace

extern "C" {

// 1 when the record opened; else zf_error says why.
EMSCRIPTEN_KEEPALIVE int zf_open(const uint8_t* bytes, int n) {
    lastError.clear();
    showingLive = false;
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
    if (showingLive)
        return side == 1 ? live.match()->score1() : live.match()->score2();
    return viewer.score(side);
}
EMSCRIPTEN_KEEPALIVE void zf_seek(double t) {
    viewer.seek(t);
}

// Every piece, 9 doubles each: the centre of mass x y and velocity x y (as
// the state lines print them), the drawn centre x y, the turn, the radius and
// the group (4: out of play). Valid until the next call.
EMSCRIPTEN_KEEPALIVE int zf_piece_count() {
    return static_cast<int>(world().dibs.size());
}
EMSCRIPTEN_KEEPALIVE const double* zf_pieces() {
    out.clear();
    for (const Piece& d : world().dibs) {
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
    const std::vector<ClMine>& mines = world().mines.list();
    const std::vector<SpellEffect>& working = effects();
    out.assign({static_cast<double>(mines.size()), static_cast<double>(working.size())});
    for (const ClMine& m : mines)
        out.insert(out.end(), {m.x, m.y, static_cast<double>(m.radius), static_cast<double>(m.side)});
    for (const SpellEffect& e : working)
        out.insert(out.end(), {static_cast<double>(e.piece), static_cast<double>(e.spell)});
    return out.data();
}

// The field: width, height, the point count, the wall count, then every
// point (x, y, flag) and every wall (first point, second point, flag).
EMSCRIPTEN_KEEPALIVE int zf_field_size() {
    const Table& t = kickOff().table;
    return static_cast<int>(4 + 3 * t.points.size() + 3 * t.walls.size());
}
EMSCRIPTEN_KEEPALIVE const double* zf_field() {
    const Table& t = kickOff().table;
    out.assign({static_cast<double>(t.width), static_cast<double>(t.height),
                static_cast<double>(t.points.size()), static_cast<double>(t.walls.size())});
    for (const Point& p : t.points)
        out.insert(out.end(), {p.x, p.y, static_cast<double>(p.flag)});
    for (const Wall& w : t.walls)
        out.insert(out.end(),
                   {static_cast<double>(w.A), static_cast<double>(w.B), static_cast<double>(w.flag)});
    return out.data();
}

// ---- live: the page moves bytes between the WebSocket and these ----

// Asks to look on and watch the match `name` plays; the bytes to send follow.
EMSCRIPTEN_KEEPALIVE void zf_live_begin(const char* name) {
    showingLive = false;
    live.begin(name ? name : "");
}
EMSCRIPTEN_KEEPALIVE void zf_live_feed(const uint8_t* bytes, int n) {
    live.feed(bytes, n < 0 ? 0 : static_cast<std::size_t>(n));
    if (const WatchStart* s = live.start(); s && !showingLive) {
        showingLive = true;
        names[0] = s->hostName;
        names[1] = s->guestName;
    }
}
EMSCRIPTEN_KEEPALIVE void zf_live_tick(double now) {
    live.tick(now);
}
// The bytes for the server since the last call (zf_live_out_size of them),
// valid until the next call of any zf_live_ function.
EMSCRIPTEN_KEEPALIVE int zf_live_out_size() {
    return static_cast<int>(live.outgoing().size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* zf_live_out() {
    static std::vector<uint8_t> taken;
    taken.swap(live.outgoing());
    live.outgoing().clear();
    return taken.data();
}
// LiveWatch::Phase as a number: 0 idle, 1 offered, 2 looking, 3 asked,
// 4 watching, 5 ended, 6 refused (zf_live_text says why).
EMSCRIPTEN_KEEPALIVE int zf_live_phase() {
    return static_cast<int>(live.phase());
}
EMSCRIPTEN_KEEPALIVE const char* zf_live_text() {
    return live.text().c_str();
}
EMSCRIPTEN_KEEPALIVE double zf_live_final() {
    return live.finalUpTo();
}
EMSCRIPTEN_KEEPALIVE double zf_live_delay() {
    return live.start() ? live.start()->delay : 0.0;
}
// Moves the live match on to t, never past what the server has sent.
EMSCRIPTEN_KEEPALIVE void zf_live_advance(double t) {
    Match* m = live.match();
    if (!m || t > live.finalUpTo())
        return;
    m->advanceTo(t);
    m->takeEvents();
}
// The end: reason, winner, host score, guest score, match time; null before it.
EMSCRIPTEN_KEEPALIVE const double* zf_live_end() {
    const WatchEnd* e = live.ending();
    if (!e)
        return nullptr;
    out.assign({static_cast<double>(e->reason), static_cast<double>(e->winner),
                static_cast<double>(e->hostScore), static_cast<double>(e->guestScore), e->time});
    return out.data();
}

} // extern "C"
