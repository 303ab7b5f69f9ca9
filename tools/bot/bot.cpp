/*
 * Scripted game client that plays or watches one match through ClientPlay over a NetClient and
 * prints every happening as one JSON object per line. run connects, sends the login and loops
 * receive, tick and step, sleeping 2 ms between passes, until done_ is set. step sends the
 * scripted drops, kicks, casts, mines and computer kicks as match time reaches them. It prints
 * state lines from printer_, a private Match fed with the kicks, casts and mines the server
 * stamps, or from the watched match when watching. The session callbacks print events and set
 * done_ and status_, and status_ becomes the exit code: 0 when the stop time, the match end or a
 * record is reached, 1 on refusals and disconnects.
 */
#include "bot.h"

#include <strings.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "net/clientsession.h"
#include "net/timer.h"
#include "net/worldsocket.h"
#include "play/hostreport.h"
#include "play/watchedmatch.h"

namespace {

// A score as [host, guest].
Json score(int host, int guest) {
    return Json::array({host, guest});
}

Json pair(double x, double y) {
    return Json::array({x, y});
}

// The value as printed to that many places, so that the line shows it so.
double toPlaces(double v, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    return std::strtod(buf, nullptr);
}

// One array per piece: its index, then the x and y of first and of second.
Json pieces(const CollisionPayload& p) {
    Json out = Json::array();
    for (const CollisionPiece& c : p.pieces)
        out.push_back(Json::array({c.index, c.first.x, c.first.y, c.second.x, c.second.y}));
    return out;
}

} // namespace

// out_ is only borrowed; the caller keeps it open for the bot's lifetime.
Bot::Bot(const BotOptions& options, std::FILE* out) : options_(options), out_(out) {}

// Flushed after every line, so a reader on a pipe sees each event as it happens, not when the
// buffer fills.
void Bot::emit(const Json& event) {
    std::fputs(jsonText(event).c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

int Bot::run() {
    // The game server answers time queries on its own port.
    setDefaultTimeServer(TimeServerAddress{options_.host, options_.port});
    NetClient net(options_.host, options_.port);
    // net_ points at this stack object only while run lasts and is cleared on each way out, so
    // onDisconnected can tell whether a reason can be asked for.
    net_ = &net;
    ClientPlay::Options po;
    po.form = options_.data + "/playgrounds/default.form";
    po.arrangement = options_.data + "/arrangements/default.arr";
    po.magic = options_.data + "/Magic/Magic.txt";
    po.dataDir = options_.data;
    po.extensions = options_.extensions;
    po.room = options_.room;
    // No connection: one disconnect line and exit code 1, without entering the loop.
    if (!net.connect(*this, po)) {
        net_ = nullptr;
        emit({{"ev", "disconnect"}, {"reason", "cannot connect"}});
        return 1;
    }
    ClientPlay& play = *net.play();
    // The answer comes later, through onAuthenticated or onAuthRefused.
    play.sendAuth(options_.login, options_.password);

    const auto started = std::chrono::steady_clock::now();
    while (!done_) {
        // The session may end with the connection; the play may get back on
        // a new one (from Tick).
        if (!net.receive())
            break;
        play.tick();
        step();
        // Outside a match the stop time is counted in wall-clock seconds since the start; in a
        // match step compares it with match time instead. Example: with until 30, a bot that never
        // gets into a match stops 30 s after starting.
        if (options_.until > 0 && play.phase() != ClientPlay::Phase::playing) {
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (waited >= options_.until)
                done_ = true;
        }
        if (!done_)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The connection is closed before net_ is cleared, and status_ is returned as it stands,
    // including after a failed receive.
    net.close();
    net_ = nullptr;
    return status_;
}

void Bot::step() {
    if (!play()->session())
        return;
    // A set-up drop that had to wait for the resume token fires here, on the first pass once the
    // token is there.
    if (setUpDropWaits_ && play()->canResume()) {
        setUpDropWaits_ = false;
        drop("setup");
        return;
    }
    // Invitations and watch requests are made only from the lobby.
    if (play()->phase() == ClientPlay::Phase::lobby) {
        tryInvite();
        tryWatch();
    }
    if (play()->phase() != ClientPlay::Phase::playing)
        return;
    const double now = play()->matchTime();
    // Kept for onMatchOver, which prints states up to the last time seen here.
    lastMatchTime_ = now;
    // Drops are taken strictly in list order: a set-up drop at nextDrop_ holds back any later
    // match drop until onMatchSetUp consumes it.
    if (nextDrop_ < options_.drops.size() && !options_.drops[nextDrop_].setUp &&
        now >= options_.drops[nextDrop_].t) {
        drop("match");
        return;
    }
    playKicks(now);
    playCasts(now);
    playMines(now);
    if (options_.play)
        computerKick(now);
    // With the server's match clock a state is printed once every kick
    // before it is in, whatever the line's delay; without it, after the grace.
    const double settled = play()->finalUpTo() ? std::min(*play()->finalUpTo(), now) : now - options_.grace;
    // At the stop time, state lines are printed up to until itself, not up to settled, then the
    // corrections and until lines, and the bot ends with 0.
    if (options_.until > 0 && settled >= options_.until) {
        printStates(options_.until);
        emit({{"ev", "corrections"},
              {"count", play()->corrections()},
              {"largest", play()->largestCorrection()}});
        emit({{"ev", "until"}, {"t", now}, {"score", score(play()->hostScore(), play()->guestScore())}});
        done_ = true;
        status_ = 0;
        return;
    }
    printStates(settled);
}

void Bot::drop(const char* when) {
    // Advanced before the cut, so the same drop is never taken twice.
    ++nextDrop_;
    emit({{"ev", "drop"},
          {"in", when},
          {"t", play()->phase() == ClientPlay::Phase::playing ? play()->matchTime() : 0.0}});
    play()->dropConnection();
}

void Bot::tryInvite() {
    if (options_.invite.empty() || invited_)
        return;
    // With a field chosen, the choice is sent once, after the offer has arrived. The invitation
    // waits until onMapAnswer sets mapTaken_; a send that fails at once ends the run with 1.
    if (!options_.field.empty() && !mapTaken_) {
        // The choice first: the invitation carries it.
        if (mapAsked_ || !play()->offerSeen())
            return;
        mapAsked_ = true;
        std::string error;
        if (!play()->sendMapChoice(options_.field, options_.formation, error)) {
            emit({{"ev", "map"}, {"refused", error}});
            done_ = true;
            status_ = 1;
        }
        return;
    }
    // Exact name match in this room, skipping empty entries and the bot itself; the invitation
    // goes by player id.
    for (const auto& entry : play()->players())
        if (entry.second && entry.second.get() != play()->me() && entry.second->name == options_.invite) {
            play()->sendInvite(entry.first);
            invited_ = true;
            return;
        }
    // Not in this room: by name, to any room, once a second until the server
    // says where it is (onPlayerElsewhere) or it shows up here.
    const auto now = std::chrono::steady_clock::now();
    // By name only while rooms are on and the bot is in a room, and at most once a second.
    if (play()->roomsOn() && !play()->room().empty() && now - lastInviteByName_ >= std::chrono::seconds(1)) {
        lastInviteByName_ = now;
        play()->sendInviteByName(options_.invite);
    }
}

void Bot::onRoom(const std::string& room, uint32_t online) {
    emit({{"ev", "room"}, {"name", room}, {"online", online}});
}

void Bot::onRoomRefused(const std::string& room, const std::string& reason) {
    emit({{"ev", "room"}, {"name", room}, {"refused", reason}});
}

void Bot::onPlayerElsewhere(const Player& player, const std::string& room) {
    emit({{"ev", "elsewhere"}, {"name", player.name}, {"id", player.id}, {"room", room}});
    if (!invited_ && !options_.invite.empty() && player.name == options_.invite)
        invited_ = true; // the invitation by name reached it
}

void Bot::playKicks(double now) {
    // All kicks due by now go out in the same pass. Only the head of the list is compared, so the
    // list must be sorted by time: a later kick listed first holds back earlier ones.
    while (nextKick_ < options_.kicks.size() && options_.kicks[nextKick_].t <= now) {
        const BotKick& k = options_.kicks[nextKick_++];
        if (!play()->sendKick(k.index, MyVector3<double>(k.vx, k.vy, 0.0)))
            emit({{"ev", "refused"}, {"what", "kick"}, {"i", k.index}});
        else // when it left, so that a test can time its way back through the server
            emit({{"ev", "sent"}, {"t", now}, {"i", k.index}});
    }
}

void Bot::playCasts(double now) {
    while (nextCast_ < options_.casts.size() && options_.casts[nextCast_].t <= now) {
        const BotCast& c = options_.casts[nextCast_++];
        const Match* sim = play()->sim();
        // Matched case-insensitively; the loop does not stop, so with duplicate names the last one
        // wins.
        int spell = -1;
        for (std::size_t i = 0; sim && i < sim->spellBook().size(); ++i)
            if (strcasecmp(sim->spellBook()[i]->name(), c.spell.c_str()) == 0)
                spell = static_cast<int>(i);
        // The own piece nearest the target, among those the spell may be cast from.
        int caster = -1;
        double nearest = 0.0;
        if (spell >= 0) {
            const World& w = sim->world();
            // Side 1 owns pieces 0 to 4, the other side 5 to 9. A piece qualifies when its role
            // shares a bit with the spell's typeMask; the nearest one to the target wins, and on a
            // tie the lower index.
            const int first = play()->side() == 1 ? 0 : 5;
            const MyVector3<double> at = w.dibs[static_cast<std::size_t>(c.index)].mpos;
            for (int i = first; i < first + 5; ++i) {
                const Piece& d = w.dibs[static_cast<std::size_t>(i)];
                const double dist = (d.mpos - at).length();
                if ((d.role & sim->spellBook()[static_cast<std::size_t>(spell)]->typeMask) &&
                    (caster < 0 || dist < nearest)) {
                    caster = i;
                    nearest = dist;
                }
            }
        }
        // Refused is printed for an unknown spell, for no qualifying piece, and for a send that
        // fails.
        if (caster < 0 || !play()->sendCast(spell, caster, c.index))
            emit({{"ev", "refused"}, {"what", "cast"}, {"spell", c.spell}, {"i", c.index}});
        else
            emit({{"ev", "sent"},
                  {"what", "cast"},
                  {"t", now},
                  {"spell", c.spell},
                  {"caster", caster},
                  {"i", c.index}});
    }
}

void Bot::playMines(double now) {
    while (nextMine_ < options_.mines.size() && options_.mines[nextMine_].t <= now) {
        const BotMine& m = options_.mines[nextMine_++];
        const Json at = pair(m.x, m.y);
        // Both lines carry the point, so a refusal can be matched to its mine.
        if (!play()->sendMine(m.x, m.y))
            emit({{"ev", "refused"}, {"what", "mine"}, {"p", at}});
        else
            emit({{"ev", "sent"}, {"what", "mine"}, {"t", now}, {"p", at}});
    }
}

// A simple computer player: once a second the own piece nearest the ball
// runs at it, aiming past it towards the far end.
void Bot::computerKick(double now) {
    // nextPlay_ moves on even when no kick follows, so at most one try per second of match time is
    // made.
    if (now < nextPlay_ || !play()->match())
        return;
    nextPlay_ = now + 1.0;
    const World& w = play()->match()->world();
    // Pieces 0 to 9 and the ball at index 10 are needed.
    if (w.dibs.size() < 11)
        return;
    const int first = play()->side() == 1 ? 0 : 5;
    const MyVector3<double> ball = w.dibs[10].mpos;
    int best = -1;
    double bestDist = 0.0;
    for (int i = first; i < first + 5; ++i) {
        const double d = (w.dibs[static_cast<std::size_t>(i)].mpos - ball).length();
        if (best < 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    // The target lies 100 beyond the far end: past the height for side 1, below 0 for the other.
    const double goalY = play()->side() == 1 ? static_cast<double>(w.table.height) + 100.0 : -100.0;
    const MyVector3<double> goal(0.5 * w.table.width, goalY, 0.0);
    // The pull towards the ball weighs twice the pull towards the goal. Example on a 1000 x 600
    // field, side 1, piece at (500, 200), ball at (500, 300): (0, 2) + (0, 1) = (0, 3), sent as
    // (0, 450).
    MyVector3<double> aim =
        (ball - w.dibs[static_cast<std::size_t>(best)].mpos).normalized() * 2.0 + (goal - ball).normalized();
    // A near-zero aim is dropped before it is normalized.
    if (aim.length() < 1e-9)
        return;
    // Every computer kick has speed 450.
    play()->sendKick(best, aim.normalized() * 450.0);
}

Match* Bot::printing() {
    // Null while watching before the watched match exists, or before a played match has started;
    // printStates then prints nothing.
    if (!options_.watch.empty())
        return play() && play()->watched() ? &play()->watched()->match() : nullptr;
    return printer_.get();
}

void Bot::printState(double t) {
    Match* m = printing();
    // Events raised while advancing are discarded; they are reported through the session, not
    // here.
    m->advanceTo(t);
    m->takeEvents();
    if (play()->followsReports())
        m->commitUpTo(t - kFollowedHistory);
    emit(stateLine(t, m->world()));
}

// nextState_ counts periods and only grows, so each multiple is printed once; match and watch
// starts reset it to 1, so time 0 is never printed here. Example: every 0.5, nextState_ 3, upTo
// 1.7 prints 1.5, stops at 2.0 and leaves nextState_ at 4. The negated test also rejects a NaN
// period.
void Bot::printStates(double upTo) {
    if (!(options_.statesEvery > 0) || !printing())
        return;
    for (;;) {
        const double t = static_cast<double>(nextState_) * options_.statesEvery;
        if (t > upTo)
            break;
        printState(t);
        ++nextState_;
    }
}

// ---------------------------------------------------------------------------
// what the session tells

void Bot::onAuthenticated(const Player& me) {
    emit({{"ev", "auth"}, {"name", me.name}, {"id", me.id}});
}

void Bot::onAuthRefused(const std::string& reason) {
    emit({{"ev", "auth"}, {"refused", reason}});
    done_ = true;
    status_ = 1;
}

void Bot::onPlayerAdded(const Player&, const std::string&) {}

void Bot::tryCommunity() {
    const BotOptions& o = options_;
    // Runs at most once, from the first players list. The queue order is fixed: blocks, unblocks,
    // report, password change, account deletion. No community extension ends the run with 1.
    const bool wanted = !o.block.empty() || !o.unblock.empty() || !o.report.empty() ||
                        !o.newPassword.empty() || o.deleteAccount;
    if (communityStarted_ || !wanted)
        return;
    communityStarted_ = true;
    if (!play()->communityOn()) {
        emit({{"ev", "community"}, {"refused", "the server offers no community extension"}});
        done_ = true;
        status_ = 1;
        return;
    }
    for (const std::string& name : o.block)
        communityQueue_.push_back([this, name] { return play()->sendBlock(name, true); });
    for (const std::string& name : o.unblock)
        communityQueue_.push_back([this, name] { return play()->sendBlock(name, false); });
    if (!o.report.empty())
        communityQueue_.push_back([this] { return play()->sendReport(options_.report, options_.reason); });
    if (!o.newPassword.empty())
        communityQueue_.push_back(
            [this] { return play()->sendPasswordChange(options_.password, options_.newPassword); });
    if (o.deleteAccount)
        communityQueue_.push_back([this] {
            // After a change in the same run, the new password is the one.
            return play()->sendDeleteAccount(options_.newPassword.empty() ? options_.password
                                                                          : options_.newPassword);
        });
    sendNextCommunity();
}

void Bot::sendNextCommunity() {
    // One request is in flight at a time: a send that returns true waits for onCommunityAnswer,
    // which calls back here. A send that returns false is skipped without a line.
    while (!communityQueue_.empty()) {
        std::function<bool()> next = communityQueue_.front();
        communityQueue_.erase(communityQueue_.begin());
        if (next())
            return;
    }
    // Every answer is in: with nothing else to do the bot is done.
    const BotOptions& o = options_;
    // The bot stops here only when no invitation, acceptance, watch, kick or computer play is
    // wanted as well.
    if (o.invite.empty() && o.accept.empty() && o.watch.empty() && o.kicks.empty() && !o.play)
        done_ = true;
}

void Bot::onBlocks(const std::vector<std::string>& names) {
    emit({{"ev", "blocks"}, {"names", names}});
}

void Bot::onCommunityAnswer(uint32_t request, bool done, const std::string& text) {
    // Any request that is not a block, report or password change is reported as delete.
    const char* what = request == CMSG_BLOCK      ? "block"
                       : request == CMSG_REPORT   ? "report"
                       : request == CMSG_PASSWORD ? "password"
                                                  : "delete";
    emit({{"ev", "community"}, {"request", what}, {"done", done}, {"text", text}});
    sendNextCommunity();
}

void Bot::onPlayersListDone() {
    Json names = Json::array();
    for (const auto& entry : play()->players())
        if (entry.second)
            names.push_back(entry.second->name);
    emit({{"ev", "players"}, {"players", names}});
    // The offer of extensions came before the players list.
    tryCommunity();
}

void Bot::onInvitationAdded(const Player& inviter) {
    const MapChoice* map = play()->invitationMap(inviter.id);
    Json event = {{"ev", "invited"}, {"by", inviter.name}, {"id", inviter.id}};
    if (map) {
        event["field"] = map->field;
        event["formation"] = map->formation;
    }
    emit(event);
    // Only the inviter named for acceptance is accepted; any other invitation is just printed.
    if (!options_.accept.empty() && inviter.name == options_.accept)
        play()->sendAccept(inviter.id, true);
}

void Bot::onChatLine(const std::string& text) {
    emit({{"ev", "chat"}, {"line", text}});
}

void Bot::onMatchSetUp(bool host, const Player* opponent) {
    const std::optional<MapChoice>& map = play()->matchMap();
    emit({{"ev", "accepted"},
          {"host", host},
          {"opponent", opponent ? opponent->name : std::string()},
          {"field", map ? map->field : std::string("default")},
          {"formation", map ? map->formation : std::string("default")}});
    // A set-up drop replaces the ready message: the bot cuts the line instead.
    if (nextDrop_ < options_.drops.size() && options_.drops[nextDrop_].setUp) {
        // The token comes once the server has stored it, which may be after
        // the set-up: the cut waits for it, or there would be no way back.
        if (play()->canResume())
            drop("setup");
        else
            setUpDropWaits_ = true;
        return;
    }
    // The kick-off arrangement as it stands.
    if (!play()->sendReady())
        emit({{"ev", "refused"}, {"what", "ready"}});
}

void Bot::onMatchSetUpFailed(const std::string& message) {
    emit({{"ev", "accepted"}, {"failed", message}});
    done_ = true;
    status_ = 1;
}

void Bot::onSetUpCancelled() {
    emit({{"ev", "cancel"}});
    // Set up again with whoever is still there.
    invited_ = false;
}

void Bot::onMatchStarted() {
    // The printer starts from the kick-off world with the match setup; state lines begin one
    // period in.
    printer_ = std::make_unique<Match>(play()->match()->kickOffWorld(), play()->matchSetup());
    printer_->start();
    nextState_ = 1;
    emit({{"ev", "start"}, {"side", play()->side()}, {"t", play()->matchTime()}});
}

void Bot::onKick(const SmsgKick& k) {
    // The printer gets the kick at its stamped time, not at arrival; "at" records arrival on the
    // local match clock.
    if (printer_)
        printer_->kickAt(k.kickTime, static_cast<int>(k.index),
                         MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    emit({{"ev", "kick"},
          {"t", k.kickTime},
          {"i", k.index},
          {"v", pair(k.velocity.x, k.velocity.y)},
          {"at", play()->matchTime()}});
}

void Bot::castOnPrinter(const SmsgCast& c) {
    if (printer_)
        printer_->castAt(c.castTime, static_cast<int>(c.side), static_cast<int>(c.spell),
                         static_cast<int>(c.level), static_cast<int>(c.caster), static_cast<int>(c.target));
}

void Bot::onCast(const SmsgCast& c) {
    castOnPrinter(c);
    std::string name = std::to_string(c.spell);
    // Spell indices outside the book are printed as numbers.
    if (const Match* sim = play()->sim(); sim && c.spell < sim->spellBook().size())
        name = sim->spellBook()[c.spell]->name();
    // Levels are printed counting from 1.
    emit({{"ev", "cast"},
          {"t", c.castTime},
          {"side", c.side},
          {"spell", name},
          {"level", c.level + 1},
          {"caster", c.caster},
          {"i", c.target},
          {"at", play()->matchTime()}});
}

void Bot::mineOnPrinter(const SmsgMine& m) {
    if (printer_)
        printer_->mineAt(m.mineTime, static_cast<int>(m.side), static_cast<int>(m.level), m.position.x,
                         m.position.y);
}

void Bot::onMine(const SmsgMine& m) {
    mineOnPrinter(m);
    emit({{"ev", "mine"},
          {"t", m.mineTime},
          {"side", m.side},
          {"level", m.level + 1},
          {"p", pair(m.position.x, m.position.y)},
          {"at", play()->matchTime()}});
}

void Bot::onCastRefused(const std::string& spell, const std::string& reason) {
    emit({{"ev", "refused"}, {"what", "cast"}, {"spell", spell}, {"reason", reason}});
}

// The state lines follow the host's reports when the play does.
void Bot::followOnPrinter() {
    if (printer_ && play()->followedReport())
        followReport(*printer_, *play()->followedReport());
}

void Bot::onCollision(const CollisionPayload& r, bool afterChange) {
    // Brought in line with the host's report before the event is printed.
    followOnPrinter();
    emit({{"ev", "collision"},
          {"t", r.time},
          {"afterChange", afterChange},
          {"pieces", pieces(r)},
          {"at", play()->matchTime()}});
}

void Bot::onUpdate(const SmsgUpdate& u) {
    followOnPrinter();
    const HostReport* r = play()->followedReport();
    Json event = {{"ev", "update"}, {"n", u.pieces.size()}};
    if (r)
        event["followedAt"] = r->time;
    event["at"] = play()->matchTime();
    emit(event);
}

void Bot::onRefused(const char* opcodeName, const std::string& why) {
    emit({{"ev", "refused"}, {"what", opcodeName}, {"reason", why}});
}

void Bot::onGoal(int side, int hostScore, int guestScore) {
    followOnPrinter();
    emit({{"ev", "goal"}, {"side", side}, {"score", score(hostScore, guestScore)}});
}

void Bot::onMatchOver(const MatchVerdict& v) {
    // States are printed only up to the last match time step saw.
    printStates(lastMatchTime_);
    emit({{"ev", "corrections"}, {"count", play()->corrections()}, {"largest", play()->largestCorrection()}});
    Json event = {{"ev", "end"}, {"score", score(v.hostScore, v.guestScore)}};
    static const char* const reasons[] = {"unknown", "time", "capitulation", "left", "dropped", "shutdown"};
    // Reasons 1 to 5 are named; any other value leaves reason out.
    if (v.reason >= 1 && v.reason <= 5)
        event["reason"] = reasons[v.reason];
    if (v.winner >= 0) {
        event["winner"] = v.winner;
        // Winner 0 is a draw; a winner equal to the own side means won.
        event["result"] = v.winner == 0 ? "draw" : v.winner == play()->side() ? "won" : "lost";
    }
    emit(event);
    // With a record wanted and its request sent, the run ends in onRecordReceived instead.
    if (!options_.saveRecord.empty() && play()->sendRecordRequest())
        return; // done when it has come
    done_ = true;
    status_ = 0;
}

// One line per player, to a tenth of a point and two places of volatility.
void Bot::onMatchRatings(const std::vector<PlayerRating>& players) {
    for (const PlayerRating& p : players)
        emit({{"ev", "rating"},
              {"name", p.name},
              {"rating", toPlaces(p.rating, 1)},
              {"deviation", toPlaces(p.deviation, 1)},
              {"volatility", toPlaces(p.volatility, 2)}});
}

void Bot::onConnectionLost() {
    emit({{"ev", "lost"}});
}

// The match rebuilt after a drop: the state lines go on from the kicks so
// far, those missed while away included.
void Bot::onMatchResumed() {
    // Every stamped kick, cast and mine is replayed onto a fresh printer. nextState_ is left
    // alone, so lines already printed are not printed again.
    printer_ = std::make_unique<Match>(play()->match()->kickOffWorld(), play()->matchSetup());
    printer_->start();
    for (const SmsgKick& k : play()->stampedKicks())
        printer_->kickAt(k.kickTime, static_cast<int>(k.index),
                         MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    for (const SmsgCast& c : play()->stampedCasts())
        castOnPrinter(c);
    for (const SmsgMine& m : play()->stampedMines())
        mineOnPrinter(m);
}

void Bot::onModelTaken() {
    emit({{"ev", "model"}, {"t", play()->matchTime()}});
}

void Bot::onReconnected(bool inMatch) {
    Json event = {{"ev", "reconnected"}, {"match", inMatch}};
    if (inMatch) {
        // Time and score only when back in the match.
        event["t"] = play()->matchTime();
        event["score"] = score(play()->hostScore(), play()->guestScore());
    }
    emit(event);
    // In the lobby again: a set-up lost on the way is made again.
    if (!inMatch)
        invited_ = false;
}

void Bot::onOpponentAway(const Player* opponent, double seconds) {
    emit({{"ev", "away"}, {"who", opponent ? opponent->name : std::string()}, {"seconds", seconds}});
}

void Bot::onOpponentBack(const Player* opponent) {
    emit({{"ev", "back"}, {"who", opponent ? opponent->name : std::string()}});
}

void Bot::onDisconnected() {
    // Empty when the server closed the connection.
    emit({{"ev", "disconnect"}, {"reason", net_ ? net_->disconnectReason() : std::string()}});
    done_ = true;
    status_ = 1;
}

// ---------------------------------------------------------------------------
// spectating and records

void Bot::tryWatch() {
    if (options_.watch.empty() || watchAsked_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // Checked at most every 300 ms. The first call starts the 5 s wait for the offer, after which
    // the list is asked for anyway.
    if (now - lastList_ < std::chrono::milliseconds(300))
        return;
    if (lastList_ == std::chrono::steady_clock::time_point{})
        firstTry_ = now;
    lastList_ = now;
    // The offer comes right after the login; a server without extensions sends none.
    if (!play()->offerSeen() && now - firstTry_ < std::chrono::seconds(5))
        return;
    // A request that cannot be sent means no spectating: the run ends with 1.
    if (!play()->sendMatchesRequest()) {
        emit({{"ev", "watch"}, {"refused", "the server offers no spectating"}});
        done_ = true;
        status_ = 1;
    }
}

void Bot::onRunningMatches() {
    if (options_.watch.empty() || watchAsked_)
        return;
    // The first running match with the player as host or guest is taken. watchAsked_ becomes true
    // only if the request left, so a failed send is tried again from tryWatch.
    for (const RunningMatch& m : play()->runningMatches())
        if (m.hostName == options_.watch || m.guestName == options_.watch) {
            watchAsked_ = play()->sendWatch(m.id);
            emit({{"ev", "watch"},
                  {"match", m.id},
                  {"host", m.hostName},
                  {"guest", m.guestName},
                  {"score", score(m.hostScore, m.guestScore)},
                  {"time", m.time}});
            return;
        }
}

void Bot::onWatchStarted() {
    const WatchedMatch* w = play()->watched();
    // State lines start again one period into the watched match.
    nextState_ = 1;
    emit({{"ev", "watching"}, {"delay", w->start().delay}, {"kicks", w->start().kickCount}});
}

void Bot::onWatchClock(double t) {
    printStates(t);
    const double at = play()->matchTime();
    // At most one clock line per second of local match time; the first one comes at once because
    // lastClockLine_ starts below 0.
    if (lastClockLine_ < 0 || at - lastClockLine_ >= 1.0) {
        lastClockLine_ = at;
        const WatchedMatch* w = play()->watched();
        emit({{"ev", "clock"}, {"t", t}, {"at", at}, {"score", score(w->hostScore(), w->guestScore())}});
    }
    if (options_.until > 0 && t >= options_.until) {
        printStates(options_.until);
        emit({{"ev", "until"}, {"t", t}});
        done_ = true;
        status_ = 0;
    }
}

void Bot::onWatchEnded(const WatchEnd& e) {
    // Reason 0 means the watch was refused, with the server's text.
    if (e.reason == 0) {
        emit({{"ev", "watch"}, {"refused", e.text}});
        done_ = true;
        status_ = 1;
        return;
    }
    printStates(e.time);
    static const char* const reasons[] = {"unknown", "time", "capitulation", "left", "dropped", "shutdown"};
    emit({{"ev", "end"},
          {"score", score(e.hostScore, e.guestScore)},
          {"reason", reasons[e.reason]},
          {"winner", e.winner},
          {"t", e.time},
          {"at", play()->matchTime()}});
    play()->stopWatching();
    done_ = true;
    status_ = 0;
}

void Bot::onRecordReceived(const std::vector<uint8_t>& bytes) {
    // The run ends whatever the record holds.
    done_ = true;
    if (bytes.empty()) {
        emit({{"ev", "record"}, {"refused", "the server has no record of the match"}});
        status_ = 1;
        return;
    }
    std::FILE* f = std::fopen(options_.saveRecord.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // A failed close counts as a failed write: f is cleared, so the check below reports it.
    if (f && std::fclose(f) != 0)
        f = nullptr;
    if (!ok || !f) {
        emit({{"ev", "record"}, {"refused", "cannot write " + options_.saveRecord}});
        status_ = 1;
        return;
    }
    emit({{"ev", "record"}, {"bytes", bytes.size()}});
    status_ = 0;
}

// ---------------------------------------------------------------------------
// the choice of field and formation

void Bot::onMapAnswer(bool accepted, const std::string& text) {
    if (accepted) {
        emit({{"ev", "map"}, {"field", options_.field}, {"formation", options_.formation}});
        // With the choice taken, the next step goes on to the invitation.
        mapTaken_ = true;
        return;
    }
    emit({{"ev", "map"}, {"refused", text}});
    done_ = true;
    status_ = 1;
}

void Bot::onMapRefused(const std::string& text) {
    // This game lacks the files of the match it was to play: no wrong match.
    emit({{"ev", "map"}, {"refused", text}});
    done_ = true;
    status_ = 1;
}
