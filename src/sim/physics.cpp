/*
 * Predicts and resolves the contacts of the table's pieces with one another, with columns, walls
 * and mines. Per-piece tables hold each piece's earliest predicted contact (time, partner index
 * and kind), and findEarliest copies the first of them into tmin, earliest, partner and type. On
 * the frame clock advance integrates up to each contact in turn, resolves it with an impulse and
 * re-predicts only the pieces it touched. On the anchored clock times are absolute match times
 * measured from each piece's anchor, and advance does nothing, leaving moveTo and resolveEarliest
 * to reach each event. The mine list is shared with the world's.
 */
#include "sim/physics.h"

#include <cmath>
#include <cstdlib>

#include "base/log.h"

namespace {

// Process-wide hooks, set by the static setters and used by every Physics built afterwards.
Physics::AllocFn g_alloc = nullptr;
Physics::QuitHook g_quit = nullptr;

void* allocate(size_t bytes) {
    return g_alloc ? g_alloc(bytes) : std::malloc(bytes);
}

// First time at which two centres dp apart, closing at dv, come R apart.
bool approachTime(const MyVector3<double>& dp, const MyVector3<double>& dv, double R, double& tau) {
    // Solves |dp + dv tau| = R for its smaller root. For dp (10,0,0), dv (-2,0,0) and R 4: o =
    // -20, c = 84, a = 4, disc = 64, so tau = (20 - 8) / 4 = 3, when the centres are exactly 4
    // apart.
    double o = dp.dot(dv);
    if (o > -1e-8)
        return false; // not approaching
    double c = dp.lengthSquared() - R * R;
    // Already within R while closing counts as a contact now, so overlapping pieces are pushed
    // apart at once and do not sink further.
    if (c < 1e-8) {
        tau = 0.0; // already touching
        return true;
    }
    double a = dv.lengthSquared();
    double disc = o * o - c * a;
    // A disc of 0 or below means the closest approach stays outside R; the negated test also turns
    // away a NaN.
    if (!(disc > 0.0))
        return false;
    tau = (-o - std::sqrt(disc)) / a;
    return true;
}

} // namespace

void Physics::setAllocator(AllocFn fn) {
    g_alloc = fn;
}

void Physics::setQuitHook(QuitHook hook) {
    g_quit = hook;
}

// mines_ is copy-constructed from the world's mines and so shares their list. The piece count is
// fixed here, and the tables are sized for it.
Physics::Physics(World& world, double restitution)
    : world_(&world), table_(&world.table), mines_(world.mines), dibCount_(int(world.dibs.size())),
      e_(restitution) {
    size_t n = dibCount_ > 0 ? size_t(dibCount_) : 1; // malloc(0) may give null
    colls_.t = static_cast<double*>(allocate(sizeof(double) * n));
    if (!colls_.t)
        mainLog.writeError("%s, line %i\ncolls.t=(double *)malloc(%u*dib_count) failed", __FILE__, __LINE__,
                           8u);
    // Each array is allocated only when the one before it exists, so a failure stops the chain and
    // logs a single error.
    colls_.J = colls_.t ? static_cast<int*>(allocate(sizeof(int) * n)) : nullptr;
    if (colls_.t && !colls_.J)
        mainLog.writeError("%s, line %i\ncolls.J=(int *)malloc(%u*dib_count) failed", __FILE__, __LINE__, 4u);
    colls_.type = colls_.J ? static_cast<int*>(allocate(sizeof(int) * n)) : nullptr;
    if (colls_.J && !colls_.type)
        mainLog.writeError("%s, line %i\ncolls.type=(int *)malloc(%u*dib_count) failed", __FILE__, __LINE__,
                           4u);
    colls_.changed = colls_.type ? static_cast<bool*>(allocate(sizeof(bool) * n)) : nullptr;
    if (colls_.type && !colls_.changed)
        mainLog.writeError("%s, line %i\ncolls.changed=(bool *)malloc(%u*dib_count) failed", __FILE__,
                           __LINE__, 1u);
    dirty_ = colls_.changed ? static_cast<bool*>(allocate(sizeof(bool) * n)) : nullptr;
    if (colls_.changed && !dirty_)
        mainLog.writeError("%s, line %i\ndirty=(bool *)malloc(%u*dib_count) failed", __FILE__, __LINE__, 1u);

    // On failure the quit hook gets -1 and the tables stay unfilled; every method that touches
    // them returns early while ok_ is false.
    ok_ = dirty_ != nullptr;
    if (!ok_) {
        if (g_quit)
            g_quit(-1);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        colls_.t[i] = kNoEvent;
        colls_.J[i] = -1;
        colls_.type[i] = event_none;
        colls_.changed[i] = false;
        dirty_[i] = false;
    }
    computeAllCollisions();
}

// free on null does nothing, so a half-built object is taken down safely as well.
Physics::~Physics() {
    std::free(colls_.t);
    std::free(colls_.J);
    std::free(colls_.type);
    std::free(colls_.changed);
    std::free(dirty_);
}

// Pieces added to the world after construction lie beyond the tables and are left out; if pieces
// were removed, only those present count.
int Physics::count() const {
    int present = int(world_->dibs.size());
    return present < dibCount_ ? present : dibCount_;
}

bool Physics::ignoresForBall(const Piece& d, uint32_t flag) const {
    // A column or wall flagged kWallPassBall is invisible to pieces of the ball group alone.
    return flag == kWallPassBall && d.group == group_ball;
}

// ---------------------------------------------------------------------------
// predictions

bool Physics::timeToPiece(int i, int j, double& tau) const {
    // These forms measure from where the pieces stand now, whatever the clock.
    const Piece& a = world_->dibs[size_t(i)];
    const Piece& b = world_->dibs[size_t(j)];
    return pairTime(a, a.mpos, b, b.mpos, tau);
}

bool Physics::timeToPoint(int i, const Point& point, double& tau) const {
    const Piece& d = world_->dibs[size_t(i)];
    return pointTime(d, d.mpos, point, tau);
}

bool Physics::timeToMine(const ClMine& mine, int i, double& tau) const {
    const Piece& d = world_->dibs[size_t(i)];
    return mineTime(mine, d, d.mpos, tau);
}

bool Physics::timeToWall(int i, const Wall& wall, double& tau) const {
    const Piece& d = world_->dibs[size_t(i)];
    return wallTime(d, d.mpos, wall, tau);
}

bool Physics::pairTime(const Piece& a, const MyVector3<double>& pa, const Piece& b,
                       const MyVector3<double>& pb, double& tau) const {
    // The contact distance is each piece's r plus its cdist, summed for both; b's motion is taken
    // as seen from a.
    double R = (a.r + a.cdist) + (b.r + b.cdist);
    return approachTime(pb - pa, b.vel - a.vel, R, tau);
}

bool Physics::pointTime(const Piece& d, const MyVector3<double>& pos, const Point& point, double& tau) const {
    return approachTime(pos - point.pos(), d.vel, d.r + kColumnRadius, tau);
}

bool Physics::mineTime(const ClMine& mine, const Piece& d, const MyVector3<double>& pos, double& tau) const {
    // A ball never meets a mine.
    if (d.group == group_ball)
        return false;
    return approachTime(pos - MyVector3<double>(mine.x, mine.y, 0.0), d.vel, double(mine.radius) + d.r, tau);
}

bool Physics::wallTime(const Piece& d, const MyVector3<double>& pos, const Wall& wall, double& tau) const {
    const std::vector<Point>& pts = table_->points;
    // A wall naming a missing column can never be hit.
    if (wall.A >= pts.size() || wall.B >= pts.size())
        return false;
    MyVector3<double> A = pts[wall.A].pos(), B = pts[wall.B].pos();
    MyVector3<double> a = B - A;
    double R = d.r + kColumnRadius;
    double aa = a.lengthSquared();

    // Perpendicular from the wall line to the centre of mass.
    MyVector3<double> p = pos - A;
    // along is p projected onto the wall, so e runs from the wall line to the centre of mass, and
    // its length is the distance to the line.
    MyVector3<double> along = a * p.dot(a) / aa;
    MyVector3<double> e = p - along;
    // A velocity with no component against e keeps the piece level with the line or moving away
    // from it.
    if (d.vel.dot(e) > -1e-8)
        return false; // not moving towards the line

    double t;
    MyVector3<double> contact;
    // Already within R of the line counts as a contact now, at the foot of the perpendicular.
    if (e.lengthSquared() - R * R < 1e-8) {
        t = 0.0;
        contact = along;
    } else {
        // s is the z part of a x vel, which gives how fast the centre's distance from the line
        // changes, times |a|.
        double s = a.x * d.vel.y - a.y * d.vel.x;
        if (std::fabs(s) < 1e-8)
            return false; // moving parallel
        // S is twice the signed area of the triangle A, pos, B, that is |a| times the signed
        // distance of the centre from the line; with W = |a|R, the centre is R from the line at (S
        // + W)/s and (S - W)/s.
        double S = A.x * (pos.y - B.y) + pos.x * (B.y - A.y) + B.x * (A.y - pos.y);
        double W = a.length() * R;
        double T1 = (W + S) / s;
        double T2 = (S - W) / s;
        // T2 is taken when it is not negative and comes first; otherwise T1.
        t = (T2 > -1e-8 && T2 < T1) ? T2 : T1;
        MyVector3<double> q = pos + d.vel * t - A;
        contact = a * q.dot(a) / aa;
    }
    // Only strictly between the ends: the end columns take the rest.
    double ratio = std::fabs(contact.x) < 1e-8 ? contact.y / a.y : contact.x / a.x;
    if (!(ratio > 1e-8 && ratio < 1.0 - 1e-8))
        return false;
    tau = t;
    return true;
}

// Where a prediction for piece d starts: where it stands now, or on the
// network clock at its anchor (ref then holds the anchor's time).
const MyVector3<double>& Physics::startOf(const Piece& d, double& ref) const {
    ref = anchored_ ? d.anchorTime : 0.0;
    return anchored_ ? d.anchorPos : d.mpos;
}

double Physics::when(double ref, double tau) const {
    // On the frame clock tau stays a duration from now.
    if (!anchored_)
        return tau;
    const double t = ref + tau;
    // A contact that an older anchor puts before the current match time is taken as happening now,
    // so no event is ever scheduled in the past.
    return t < world_->simTime ? world_->simTime : t;
}

void Physics::predictMines(int i) {
    const Piece& d = world_->dibs[size_t(i)];
    double ref;
    const MyVector3<double>& pos = startOf(d, ref);
    // Strict comparisons keep the entry already there when times are equal.
    for (size_t k = 0; k < mines_.size(); ++k) {
        double tau;
        if (!mineTime(mines_[k], d, pos, tau))
            continue;
        tau = when(ref, tau);
        if (colls_.t[i] > tau) {
            colls_.t[i] = tau;
            colls_.J[i] = int(k);
            colls_.type[i] = event_mine;
        }
    }
}

void Physics::predictPointsAndWalls(int i) {
    const Piece& d = world_->dibs[size_t(i)];
    double ref;
    const MyVector3<double>& pos = startOf(d, ref);
    const std::vector<Point>& pts = table_->points;
    for (size_t m = 0; m < pts.size(); ++m) {
        if (ignoresForBall(d, pts[m].flag))
            continue;
        double tau;
        if (!pointTime(d, pos, pts[m], tau))
            continue;
        tau = when(ref, tau);
        if (colls_.t[i] > tau) {
            colls_.t[i] = tau;
            colls_.J[i] = int(m);
            colls_.type[i] = event_point;
        }
    }
    const std::vector<Wall>& walls = table_->walls;
    // Walls are checked after columns, so at equal times the column keeps the entry.
    for (size_t n = 0; n < walls.size(); ++n) {
        if (ignoresForBall(d, walls[n].flag))
            continue;
        double tau;
        if (!wallTime(d, pos, walls[n], tau))
            continue;
        tau = when(ref, tau);
        if (colls_.t[i] > tau) {
            colls_.t[i] = tau;
            colls_.J[i] = int(n);
            colls_.type[i] = event_wall;
        }
    }
}

void Physics::predictPair(int i, int j) {
    const Piece& a = world_->dibs[size_t(i)];
    const Piece& b = world_->dibs[size_t(j)];
    double tau;
    double ref = 0.0;
    if (anchored_) {
        // Both from the later of their anchors: a moment fixed by the match's
        // events alone, whenever the prediction is made.
        ref = a.anchorTime > b.anchorTime ? a.anchorTime : b.anchorTime;
        if (!pairTime(a, a.anchorPos + a.vel * (ref - a.anchorTime), b,
                      b.anchorPos + b.vel * (ref - b.anchorTime), tau))
            return;
    } else if (!pairTime(a, a.mpos, b, b.mpos, tau)) {
        return;
    }
    tau = when(ref, tau);
    // One prediction serves both pieces, so each unordered pair is computed once; either entry is
    // taken only when it beats what that piece already has.
    if (colls_.t[i] > tau) {
        colls_.t[i] = tau;
        colls_.J[i] = j;
        colls_.type[i] = event_piece;
    }
    if (colls_.t[j] > tau) {
        colls_.t[j] = tau;
        colls_.J[j] = i;
        colls_.type[j] = event_piece;
    }
}

// Clears every entry, then predicts all mines, pairs, columns and walls from scratch, then picks
// the earliest.
void Physics::computeAllCollisions() {
    if (!ok_)
        return;
    int n = count();
    for (int i = 0; i < n; ++i) {
        colls_.changed[i] = false;
        colls_.t[i] = kNoEvent;
        colls_.J[i] = -1;
        colls_.type[i] = event_none;
    }
    for (int i = 0; i < n; ++i) {
        predictMines(i);
        for (int j = i + 1; j < n; ++j)
            predictPair(i, j);
        predictPointsAndWalls(i);
    }
    findEarliest();
}

void Physics::markChanged(int i) {
    if (!ok_ || i < 0 || i >= count())
        return;
    // Only a piece within the tables is marked; on the anchored clock its anchor moves to the
    // current match time, so later predictions start from its new motion.
    colls_.changed[i] = true;
    // Its motion changed now: it moves on from here.
    if (anchored_)
        world_->dibs[size_t(i)].anchorAt(world_->simTime);
}

void Physics::updateCollisions() {
    if (!ok_)
        return;
    int n = count();
    // The dirty set is taken once, before any entry is reset: re-evaluating it
    // after the resets would miss two pieces that had both predicted a contact
    // with a changed piece, and they would pass through each other.
    for (int i = 0; i < n; ++i) {
        // A piece is dirty when it changed itself, or when its predicted contact is with a piece
        // that changed.
        int j = colls_.J[i];
        dirty_[i] =
            colls_.changed[i] || (colls_.type[i] == event_piece && j >= 0 && j < n && colls_.changed[j]);
    }
    // A dirty piece's entry is reset and predicted again against mines, columns and walls.
    for (int i = 0; i < n; ++i) {
        if (!dirty_[i])
            continue;
        colls_.t[i] = kNoEvent;
        colls_.J[i] = -1;
        colls_.type[i] = event_none;
        predictMines(i);
        predictPointsAndWalls(i);
    }
    // Pairs are predicted again when either piece is dirty; a pair of clean pieces keeps its
    // entries, since neither moved differently.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (dirty_[i] || dirty_[j])
                predictPair(i, j);
    // Changed flags are cleared only now, after the dirty set was fully built and used.
    for (int i = 0; i < n; ++i)
        colls_.changed[i] = false;
    findEarliest();
}

void Physics::findEarliest() {
    tmin = kNoEvent;
    earliest = -1;
    if (ok_) {
        int n = count();
        for (int i = 0; i < n; ++i) {
            // Strict less-than leaves equal times to the lowest piece index.
            if (tmin > colls_.t[i]) {
                tmin = colls_.t[i];
                earliest = i;
            }
        }
    }
    if (earliest == -1) {
        partner = -1;
        type = event_none;
    } else {
        partner = colls_.J[earliest];
        type = colls_.type[earliest];
    }
}

// ---------------------------------------------------------------------------
// advance and responses

void Physics::advance(float dt) {
    // The counters are reset first, so a call that returns early still reports no events.
    eventsInLastAdvance_ = 0;
    hitEventBound_ = false;
    // On the anchored clock pieces are not integrated here; match time moves only by moveTo.
    if (!ok_ || anchored_)
        return;
    std::vector<Piece>& dibs = world_->dibs;
    int n = count();
    double elapsed = 0.0;
    // dt stays a float: every "dt -= tmin" rounds the remainder to float, and
    // each step integrates by (float)tmin while predictions count down by the
    // double tmin. Implementations must agree on this to the last bit.
    while (dt >= tmin && type != event_none) {
        // Past kMaxEventsPerAdvance contacts the warning is written once per pass and the loop
        // stops; the rest of dt is then integrated with no contacts.
        if (eventsInLastAdvance_ >= kMaxEventsPerAdvance) {
            if (!hitEventBound_)
                physicsLog.writeWarning(
                    "%s, line %i\nmore than %d events in one pass; the rest of the pass is "
                    "integrated without contacts",
                    __FILE__, __LINE__, kMaxEventsPerAdvance);
            hitEventBound_ = true;
            break;
        }
        // Pieces move by float(tmin), while the tables count down by the double tmin.
        float step = float(tmin);
        for (int i = 0; i < n; ++i) {
            dibs[size_t(i)].integrate(step);
            colls_.t[i] -= tmin;
        }
        // dt is a float, so each subtraction rounds: 0.016f less 0.005 is stored as the float
        // nearest 0.011.
        dt -= tmin;
        elapsed += tmin;
        // The listener hears the event before it is resolved, with elapsed giving the time since
        // the start of the pass.
        if (listener_) {
            PhysicsEvent ev;
            ev.type = type;
            ev.piece = earliest;
            ev.partner = partner;
            ev.tmin = tmin;
            ev.elapsed = elapsed;
            listener_(listenerUser_, ev);
        }
        // The struck index is saved first, because resolving can rebuild the predictions and
        // change earliest.
        int struck = earliest;
        resolve();
        ++eventsInLastAdvance_;
        // With fullRecompute_ set, every contact is predicted afresh; otherwise only the struck
        // piece and those tied to it are.
        if (fullRecompute_) {
            computeAllCollisions();
        } else {
            markChanged(struck);
            updateCollisions();
        }
    }
    // Whatever is left of dt is integrated with no contact in it, and every prediction counts down
    // by it.
    for (int i = 0; i < n; ++i) {
        dibs[size_t(i)].integrate(dt);
        colls_.t[i] -= dt;
    }
    // tmin counts down too, so the next pass measures against the time that is left.
    tmin -= dt;
    if (hitEventBound_)
        computeAllCollisions(); // predictions from where the pieces now are
}

void Physics::setAnchored(bool on) {
    // Switching on anchors every piece at the current match time; either way the tables are
    // rebuilt on the new clock.
    anchored_ = on;
    if (on)
        anchorAll();
    computeAllCollisions();
}

void Physics::anchorAll() {
    int n = count();
    for (int i = 0; i < n; ++i)
        world_->dibs[size_t(i)].anchorAt(world_->simTime);
}

void Physics::moveTo(double t) {
    // Tables are left untouched: on the anchored clock they hold absolute times and stay valid as
    // time moves on.
    for (Piece& d : world_->dibs)
        d.placeAt(t);
    world_->simTime = t;
}

double Physics::nextEventAt() const {
    if (type == event_none)
        return kNoEvent;
    // Anchored predictions are already match times; on the frame clock tmin is added to the
    // current match time.
    return anchored_ ? tmin : world_->simTime + tmin;
}

void Physics::restoreTables(const double* t, const int* J, const int* type, int n) {
    // Tables of another size are refused; changed flags are cleared, as the restored entries are
    // taken as current.
    if (!ok_ || n != count())
        return;
    for (int i = 0; i < n; ++i) {
        colls_.t[i] = t[i];
        colls_.J[i] = J[i];
        colls_.type[i] = type[i];
        colls_.changed[i] = false;
    }
    findEarliest();
}

void Physics::resolveEarliest() {
    if (!ok_ || type == event_none)
        return;
    // The struck index is saved before resolving, for the same reason as in advance.
    int struck = earliest;
    resolve();
    markChanged(struck);
    updateCollisions();
}

// Turns the body-frame inverse inertia into the world frame: M I^-1 M^T, with M the piece's
// orientation.
MyMatrix3<double> Physics::worldInvInertia(const Piece& d) {
    MyMatrix3<double> M = d.orientation.toMatrix3();
    return M * d.invInertia * M.transpose();
}

void Physics::resolve() {
    int i = earliest;
    switch (type) {
    case event_piece:
        if (partner >= 0 && partner < count())
            resolvePiece(i, partner);
        break;
    case event_wall:
        if (partner >= 0 && size_t(partner) < table_->walls.size())
            resolveWall(i, partner);
        break;
    case event_point:
        if (partner >= 0 && size_t(partner) < table_->points.size())
            resolvePoint(i, table_->points[size_t(partner)].pos());
        break;
    case event_mine:
        if (partner >= 0 && size_t(partner) < mines_.size())
            resolveMine(i, partner);
        break;
    default:
        break;
    }
}

void Physics::resolvePiece(int ia, int ib) {
    Piece& A = world_->dibs[size_t(ia)];
    Piece& B = world_->dibs[size_t(ib)];
    // The contact normal runs along the line of the discs' centres, and the contact points sit on
    // each rim along it.
    MyMatrix3<double> WA = worldInvInertia(A), WB = worldInvInertia(B);
    MyVector3<double> cA = A.centre(), cB = B.centre();
    MyVector3<double> n = cA - cB; // from B towards A
    n.normalize();
    MyVector3<double> pA = cA - n * A.r;
    MyVector3<double> pB = cB + n * B.r;
    MyVector3<double> tA = pA - A.mpos;
    MyVector3<double> tB = pB - B.mpos;
    MyVector3<double> a = tA.cross(n);
    MyVector3<double> b = tB.cross(n);
    // num is the normal closing speed at the contact points, spin included; den is the effective
    // inverse mass along the normal.
    double num = n.dot(A.vel - B.vel) + a.dot(A.w) - b.dot(B.w);
    double den = A.invMass + B.invMass + a.dot(WA * a) + b.dot(WB * b);
    // With no spin, unit inverse masses, e_ 1, A moving at -2 along n and B at rest: num is -2,
    // den is 2 and j is 2, so A stops and B leaves at -2 along n.
    double j = -(1.0 + e_) * num / den;
    A.vel += n * j * A.invMass;
    A.w += (WA * a) * j;
    B.vel -= n * j * B.invMass;
    B.w -= (WB * b) * j;
    A.hit = true;
    B.hit = true;
    separatePieces(A, B);
    // Only the partner is marked here; the struck piece is marked by the caller.
    markChanged(ib);
}

// An impulse against a fixed obstacle; n must point from the obstacle towards the piece, and the
// contact point lies on the rim against n.
void Physics::resolveObstacle(Piece& d, MyVector3<double> n) {
    n.normalize();
    MyMatrix3<double> W = worldInvInertia(d);
    MyVector3<double> p = d.centre() - n * d.r;
    MyVector3<double> t = p - d.mpos;
    MyVector3<double> a = t.cross(n);
    double j = -(1.0 + e_) * (n.dot(d.vel) + a.dot(d.w)) / (d.invMass + a.dot(W * a));
    d.vel += n * j * d.invMass;
    d.w += (W * a) * j;
    d.moved = false;
}

void Physics::resolveWall(int i, int wallIndex) {
    Piece& d = world_->dibs[size_t(i)];
    const Wall& wall = table_->walls[size_t(wallIndex)];
    MyVector3<double> n = wall.normal;
    // The wall normal is flipped when the piece lies on its other side, so that the impulse always
    // pushes the piece back where it came from.
    if (d.mpos.dot(n) + wall.lineOffset < 0.0)
        n = -n; // towards the piece's side
    resolveObstacle(d, n);

    const std::vector<Point>& pts = table_->points;
    if (wall.A < pts.size() && wall.B < pts.size()) {
        MyVector3<double> A = pts[wall.A].pos(), a = pts[wall.B].pos() - A;
        MyVector3<double> p = d.mpos - A;
        // A piece still closing on the wall line after the impulse is turned back along the
        // perpendicular from the line to its centre of mass.
        separateFrom(d, p - a * p.dot(a) / a.lengthSquared());
    }
}

void Physics::resolvePoint(int i, const MyVector3<double>& point) {
    Piece& d = world_->dibs[size_t(i)];
    // A column pushes along the line from its point to the disc's centre.
    resolveObstacle(d, d.centre() - point);
    separateFrom(d, d.mpos - point);
}

void Physics::resolveMine(int i, int mineIndex) {
    Piece& d = world_->dibs[size_t(i)];
    const ClMine& mine = mines_[size_t(mineIndex)];
    // A mine that takes the piece is removed, which shifts every later mine index.
    if (mine.affect(d)) {
        mines_.remove(size_t(mineIndex));
        // Every mine index in the predictions is stale now.
        int n = count();
        // Every piece is marked and re-predicted, so no table keeps a mine index that is now out
        // of date.
        for (int k = 0; k < n; ++k) {
            markChanged(k);
            updateCollisions();
        }
        return;
    }
    // A mine that turns the piece away acts as a column at its centre.
    resolvePoint(i, MyVector3<double>(mine.x, mine.y, 0.0));
    d.hit = true;
    d.moved = false;
}

// The impulse acts along the line of the discs' centres and through the contact
// point, while contacts are predicted from the centres of mass. With an offset
// centre of mass and spin (or a restitution of 0 or less) the centres of mass
// can still be closing after the impulse, and the same contact would be found
// again at once, for ever. Then the centres of mass bounce along their own line
// too, with the restitution e along that line (plastic for e <= 0).
void Physics::separatePieces(Piece& A, Piece& B) {
    // Nothing to do when the centres of mass are not closing. For unit inverse masses, a closing
    // speed of 2 and e_ 0.5, k is 1.5 and the pieces part at 1, e_ times the closing speed.
    MyVector3<double> dp = B.mpos - A.mpos;
    if (dp.dot(B.vel - A.vel) > -1e-8)
        return;
    MyVector3<double> u = A.mpos - B.mpos;
    u.normalize();
    double closing = -(A.vel - B.vel).dot(u);
    double k = (1.0 + (e_ > 0.0 ? e_ : 0.0)) * closing / (A.invMass + B.invMass);
    A.vel += u * (k * A.invMass);
    B.vel -= u * (k * B.invMass);
}

void Physics::separateFrom(Piece& d, const MyVector3<double>& away) {
    // Only a piece still closing along away is changed. With e_ 1 and a closing speed of 3, 6 is
    // added along u, and the piece leaves at 3.
    if (d.vel.dot(away) > -1e-8)
        return;
    MyVector3<double> u = away;
    u.normalize();
    double closing = -d.vel.dot(u);
    d.vel += u * ((1.0 + (e_ > 0.0 ? e_ : 0.0)) * closing);
}
