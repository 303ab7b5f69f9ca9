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

std::string json(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string num(double v) {
    if (!std::isfinite(v))
        return "null";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string pieces(const CollisionPayload& p) {
    std::string s = "[";
    for (std::size_t i = 0; i < p.pieces.size(); ++i) {
        const CollisionPiece& c = p.pieces[i];
        s += (i ? ",[" : "[") + std::to_string(c.index) + "," + num(c.first.x) + "," + num(c.first.y) + "," +
             num(c.second.x) + "," + num(c.second.y) + "]";
    }
    return s + "]";
}

} // namespace

Bot::Bot(const BotOptions& options, std::FILE* out) : options_(options), out_(out) {}

void Bot::line(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

int Bot::run() {
    // The game server answers time queries on its own port.
    setDefaultTimeServer(TimeServerAddress{options_.host, options_.port});
    NetClient net(options_.host, options_.port);
    net_ = &net;
    ClientPlay::Options po;
    po.form = options_.data + "/playgrounds/default.form";
    po.arrangement = options_.data + "/arrangements/default.arr";
    po.magic = options_.data + "/Magic/Magic.txt";
    po.dataDir = options_.data;
    po.extensions = options_.extensions;
    po.room = options_.room;
    if (!net.connect(*this, po)) {
        net_ = nullptr;
        line("{\"ev\":\"disconnect\",\"reason\":\"cannot connect\"}");
        return 1;
    }
    ClientPlay& play = *net.play();
    play.SendAuth(options_.login, options_.password);

    const auto started = std::chrono::steady_clock::now();
    while (!done_) {
        // The session may end with the connection; the play may get back on
        // a new one (from Tick).
        if (!net.receive())
            break;
        play.Tick();
        step();
        if (options_.until > 0 && play.phase() != ClientPlay::Phase::playing) {
            const double waited =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            if (waited >= options_.until)
                done_ = true;
        }
        if (!done_)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    net.close();
    net_ = nullptr;
    return status_;
}

void Bot::step() {
    if (!play()->session())
        return;
    if (play()->phase() == ClientPlay::Phase::lobby) {
        tryInvite();
        tryWatch();
    }
    if (play()->phase() != ClientPlay::Phase::playing)
        return;
    const double now = play()->matchTime();
    lastMatchTime_ = now;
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
    if (options_.until > 0 && settled >= options_.until) {
        printStates(options_.until);
        line("{\"ev\":\"corrections\",\"count\":" + std::to_string(play()->corrections()) +
             ",\"largest\":" + num(play()->largestCorrection()) + "}");
        line("{\"ev\":\"until\",\"t\":" + num(now) + ",\"score\":[" + std::to_string(play()->hostScore()) +
             "," + std::to_string(play()->guestScore()) + "]}");
        done_ = true;
        status_ = 0;
        return;
    }
    printStates(settled);
}

void Bot::drop(const char* when) {
    ++nextDrop_;
    line(std::string("{\"ev\":\"drop\",\"in\":\"") + when +
         "\",\"t\":" + num(play()->phase() == ClientPlay::Phase::playing ? play()->matchTime() : 0.0) + "}");
    play()->DropConnection();
}

void Bot::tryInvite() {
    if (options_.invite.empty() || invited_)
        return;
    if (!options_.field.empty() && !mapTaken_) {
        // The choice first: the invitation carries it.
        if (mapAsked_ || !play()->offerSeen())
            return;
        mapAsked_ = true;
        std::string error;
        if (!play()->SendMapChoice(options_.field, options_.formation, error)) {
            line("{\"ev\":\"map\",\"refused\":" + json(error) + "}");
            done_ = true;
            status_ = 1;
        }
        return;
    }
    for (const auto& entry : play()->players())
        if (entry.second && entry.second.get() != play()->me() && entry.second->name == options_.invite) {
            play()->SendInvite(entry.first);
            invited_ = true;
            return;
        }
    // Not in this room: by name, to any room, once a second until the server
    // says where it is (onPlayerElsewhere) or it shows up here.
    const auto now = std::chrono::steady_clock::now();
    if (play()->roomsOn() && !play()->room().empty() && now - lastInviteByName_ >= std::chrono::seconds(1)) {
        lastInviteByName_ = now;
        play()->SendInviteByName(options_.invite);
    }
}

void Bot::onRoom(const std::string& room, uint32_t online) {
    line("{\"ev\":\"room\",\"name\":" + json(room) + ",\"online\":" + std::to_string(online) + "}");
}

void Bot::onRoomRefused(const std::string& room, const std::string& reason) {
    line("{\"ev\":\"room\",\"name\":" + json(room) + ",\"refused\":" + json(reason) + "}");
}

void Bot::onPlayerElsewhere(const Player& player, const std::string& room) {
    line("{\"ev\":\"elsewhere\",\"name\":" + json(player.name) + ",\"id\":" + std::to_string(player.id) +
         ",\"room\":" + json(room) + "}");
    if (!invited_ && !options_.invite.empty() && player.name == options_.invite)
        invited_ = true; // the invitation by name reached it
}

void Bot::playKicks(double now) {
    while (nextKick_ < options_.kicks.size() && options_.kicks[nextKick_].t <= now) {
        const BotKick& k = options_.kicks[nextKick_++];
        if (!play()->SendKick(k.index, MyVector3<double>(k.vx, k.vy, 0.0)))
            line("{\"ev\":\"refused\",\"what\":\"kick\",\"i\":" + std::to_string(k.index) + "}");
        else // when it left, so that a test can time its way back through the server
            line("{\"ev\":\"sent\",\"t\":" + num(now) + ",\"i\":" + std::to_string(k.index) + "}");
    }
}

void Bot::playCasts(double now) {
    while (nextCast_ < options_.casts.size() && options_.casts[nextCast_].t <= now) {
        const BotCast& c = options_.casts[nextCast_++];
        const Match* sim = play()->sim();
        int spell = -1;
        for (std::size_t i = 0; sim && i < sim->spellBook().size(); ++i)
            if (strcasecmp(sim->spellBook()[i]->name(), c.spell.c_str()) == 0)
                spell = static_cast<int>(i);
        // The own piece nearest the target, among those the spell may be cast from.
        int caster = -1;
        double nearest = 0.0;
        if (spell >= 0) {
            const World& w = sim->world();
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
        if (caster < 0 || !play()->SendCast(spell, caster, c.index))
            line("{\"ev\":\"refused\",\"what\":\"cast\",\"spell\":" + json(c.spell) +
                 ",\"i\":" + std::to_string(c.index) + "}");
        else
            line("{\"ev\":\"sent\",\"what\":\"cast\",\"t\":" + num(now) + ",\"spell\":" + json(c.spell) +
                 ",\"caster\":" + std::to_string(caster) + ",\"i\":" + std::to_string(c.index) + "}");
    }
}

void Bot::playMines(double now) {
    while (nextMine_ < options_.mines.size() && options_.mines[nextMine_].t <= now) {
        const BotMine& m = options_.mines[nextMine_++];
        const std::string at = "[" + num(m.x) + "," + num(m.y) + "]";
        if (!play()->SendMine(m.x, m.y))
            line("{\"ev\":\"refused\",\"what\":\"mine\",\"p\":" + at + "}");
        else
            line("{\"ev\":\"sent\",\"what\":\"mine\",\"t\":" + num(now) + ",\"p\":" + at + "}");
    }
}

// A simple computer player: once a second the own piece nearest the ball
// runs at it, aiming past it towards the far end.
void Bot::computerKick(double now) {
    if (now < nextPlay_ || !play()->match())
        return;
    nextPlay_ = now + 1.0;
    const World& w = play()->match()->world();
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
    const double goalY = play()->side() == 1 ? static_cast<double>(w.table.height) + 100.0 : -100.0;
    const MyVector3<double> goal(0.5 * w.table.width, goalY, 0.0);
    MyVector3<double> aim =
        (ball - w.dibs[static_cast<std::size_t>(best)].mpos).normalized() * 2.0 + (goal - ball).normalized();
    if (aim.length() < 1e-9)
        return;
    play()->SendKick(best, aim.normalized() * 450.0);
}

Match* Bot::printing() {
    if (!options_.watch.empty())
        return play() && play()->watched() ? &play()->watched()->match() : nullptr;
    return printer_.get();
}

void Bot::printState(double t) {
    Match* m = printing();
    m->advanceTo(t);
    m->takeEvents();
    if (play()->followsReports())
        m->commitUpTo(t - kFollowedHistory);
    const World& w = m->world();
    std::string s = "{\"ev\":\"state\",\"t\":" + num(t) + ",\"pieces\":[";
    for (std::size_t i = 0; i < w.dibs.size(); ++i) {
        const Piece& d = w.dibs[i];
        s += (i ? ",[" : "[") + num(d.mpos.x) + "," + num(d.mpos.y) + "," + num(d.vel.x) + "," +
             num(d.vel.y) + "]";
    }
    line(s + "]}");
}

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
    line("{\"ev\":\"auth\",\"name\":" + json(me.name) + ",\"id\":" + std::to_string(me.id) + "}");
}

void Bot::onAuthRefused(const std::string& reason) {
    line("{\"ev\":\"auth\",\"refused\":" + json(reason) + "}");
    done_ = true;
    status_ = 1;
}

void Bot::onPlayerAdded(const Player&, const std::string&) {}

void Bot::tryCommunity() {
    const BotOptions& o = options_;
    const bool wanted = !o.block.empty() || !o.unblock.empty() || !o.report.empty() ||
                        !o.newPassword.empty() || o.deleteAccount;
    if (communityStarted_ || !wanted)
        return;
    communityStarted_ = true;
    if (!play()->communityOn()) {
        line("{\"ev\":\"community\",\"refused\":\"the server offers no community extension\"}");
        done_ = true;
        status_ = 1;
        return;
    }
    for (const std::string& name : o.block)
        communityQueue_.push_back([this, name] { return play()->SendBlock(name, true); });
    for (const std::string& name : o.unblock)
        communityQueue_.push_back([this, name] { return play()->SendBlock(name, false); });
    if (!o.report.empty())
        communityQueue_.push_back([this] { return play()->SendReport(options_.report, options_.reason); });
    if (!o.newPassword.empty())
        communityQueue_.push_back(
            [this] { return play()->SendPasswordChange(options_.password, options_.newPassword); });
    if (o.deleteAccount)
        communityQueue_.push_back([this] {
            // After a change in the same run, the new password is the one.
            return play()->SendDeleteAccount(options_.newPassword.empty() ? options_.password
                                                                          : options_.newPassword);
        });
    sendNextCommunity();
}

void Bot::sendNextCommunity() {
    while (!communityQueue_.empty()) {
        std::function<bool()> next = communityQueue_.front();
        communityQueue_.erase(communityQueue_.begin());
        if (next())
            return;
    }
    // Every answer is in: with nothing else to do the bot is done.
    const BotOptions& o = options_;
    if (o.invite.empty() && o.accept.empty() && o.watch.empty() && o.kicks.empty() && !o.play)
        done_ = true;
}

void Bot::onBlocks(const std::vector<std::string>& names) {
    std::string s = "{\"ev\":\"blocks\",\"names\":[";
    for (size_t i = 0; i < names.size(); ++i)
        s += (i ? "," : "") + json(names[i]);
    line(s + "]}");
}

void Bot::onCommunityAnswer(uint32_t request, bool done, const std::string& text) {
    const char* what = request == CMSG_BLOCK      ? "block"
                       : request == CMSG_REPORT   ? "report"
                       : request == CMSG_PASSWORD ? "password"
                                                  : "delete";
    line(std::string("{\"ev\":\"community\",\"request\":\"") + what +
         "\",\"done\":" + (done ? "true" : "false") + ",\"text\":" + json(text) + "}");
    sendNextCommunity();
}

void Bot::onPlayersListDone() {
    std::string s = "{\"ev\":\"players\",\"players\":[";
    bool first = true;
    for (const auto& entry : play()->players()) {
        if (!entry.second)
            continue;
        s += (first ? "" : ",") + json(entry.second->name);
        first = false;
    }
    line(s + "]}");
    // The offer of extensions came before the players list.
    tryCommunity();
}

void Bot::onInvitationAdded(const Player& inviter) {
    const MapChoice* map = play()->invitationMap(inviter.id);
    line("{\"ev\":\"invited\",\"by\":" + json(inviter.name) + ",\"id\":" + std::to_string(inviter.id) +
         (map ? ",\"field\":" + json(map->field) + ",\"formation\":" + json(map->formation) : std::string()) +
         "}");
    if (!options_.accept.empty() && inviter.name == options_.accept)
        play()->SendAccept(inviter.id, true);
}

void Bot::onChatLine(const std::string& text) {
    line("{\"ev\":\"chat\",\"line\":" + json(text) + "}");
}

void Bot::onMatchSetUp(bool host, const Player* opponent) {
    const std::optional<MapChoice>& map = play()->matchMap();
    line(std::string("{\"ev\":\"accepted\",\"host\":") + (host ? "true" : "false") +
         ",\"opponent\":" + json(opponent ? opponent->name : std::string()) +
         ",\"field\":" + json(map ? map->field : std::string("default")) +
         ",\"formation\":" + json(map ? map->formation : std::string("default")) + "}");
    if (nextDrop_ < options_.drops.size() && options_.drops[nextDrop_].setUp) {
        drop("setup");
        return;
    }
    // The kick-off arrangement as it stands.
    if (!play()->SendReady())
        line("{\"ev\":\"refused\",\"what\":\"ready\"}");
}

void Bot::onMatchSetUpFailed(const std::string& message) {
    line("{\"ev\":\"accepted\",\"failed\":" + json(message) + "}");
    done_ = true;
    status_ = 1;
}

void Bot::onSetUpCancelled() {
    line("{\"ev\":\"cancel\"}");
    // Set up again with whoever is still there.
    invited_ = false;
}

void Bot::onMatchStarted() {
    printer_ = std::make_unique<Match>(play()->match()->kickOffWorld(), play()->matchSetup());
    printer_->start();
    nextState_ = 1;
    line("{\"ev\":\"start\",\"side\":" + std::to_string(play()->side()) +
         ",\"t\":" + num(play()->matchTime()) + "}");
}

void Bot::onKick(const SmsgKick& k) {
    if (printer_)
        printer_->kickAt(k.kickTime, static_cast<int>(k.index),
                         MyVector3<double>(k.velocity.x, k.velocity.y, 0.0));
    line("{\"ev\":\"kick\",\"t\":" + num(k.kickTime) + ",\"i\":" + std::to_string(k.index) + ",\"v\":[" +
         num(k.velocity.x) + "," + num(k.velocity.y) + "],\"at\":" + num(play()->matchTime()) + "}");
}

void Bot::castOnPrinter(const SmsgCast& c) {
    if (printer_)
        printer_->castAt(c.castTime, static_cast<int>(c.side), static_cast<int>(c.spell),
                         static_cast<int>(c.level), static_cast<int>(c.caster), static_cast<int>(c.target));
}

void Bot::onCast(const SmsgCast& c) {
    castOnPrinter(c);
    std::string name = std::to_string(c.spell);
    if (const Match* sim = play()->sim(); sim && c.spell < sim->spellBook().size())
        name = sim->spellBook()[c.spell]->name();
    line("{\"ev\":\"cast\",\"t\":" + num(c.castTime) + ",\"side\":" + std::to_string(c.side) +
         ",\"spell\":" + json(name) + ",\"level\":" + std::to_string(c.level + 1) +
         ",\"caster\":" + std::to_string(c.caster) + ",\"i\":" + std::to_string(c.target) +
         ",\"at\":" + num(play()->matchTime()) + "}");
}

void Bot::mineOnPrinter(const SmsgMine& m) {
    if (printer_)
        printer_->mineAt(m.mineTime, static_cast<int>(m.side), static_cast<int>(m.level), m.position.x,
                         m.position.y);
}

void Bot::onMine(const SmsgMine& m) {
    mineOnPrinter(m);
    line("{\"ev\":\"mine\",\"t\":" + num(m.mineTime) + ",\"side\":" + std::to_string(m.side) +
         ",\"level\":" + std::to_string(m.level + 1) + ",\"p\":[" + num(m.position.x) + "," +
         num(m.position.y) + "],\"at\":" + num(play()->matchTime()) + "}");
}

void Bot::onCastRefused(const std::string& spell, const std::string& reason) {
    line("{\"ev\":\"refused\",\"what\":\"cast\",\"spell\":" + json(spell) + ",\"reason\":" + json(reason) +
         "}");
}

// The state lines follow the host's reports when the play does.
void Bot::followOnPrinter() {
    if (printer_ && play()->followedReport())
        followReport(*printer_, *play()->followedReport());
}

void Bot::onCollision(const CollisionPayload& r, bool afterChange) {
    followOnPrinter();
    line(std::string("{\"ev\":\"collision\",\"t\":") + num(r.time) +
         ",\"afterChange\":" + (afterChange ? "true" : "false") + ",\"pieces\":" + pieces(r) +
         ",\"at\":" + num(play()->matchTime()) + "}");
}

void Bot::onUpdate(const SmsgUpdate& u) {
    followOnPrinter();
    const HostReport* r = play()->followedReport();
    line("{\"ev\":\"update\",\"n\":" + std::to_string(u.pieces.size()) +
         (r ? ",\"followedAt\":" + num(r->time) : std::string()) + ",\"at\":" + num(play()->matchTime()) +
         "}");
}

void Bot::onRefused(const char* opcodeName, const std::string& why) {
    line("{\"ev\":\"refused\",\"what\":" + json(opcodeName) + ",\"reason\":" + json(why) + "}");
}

void Bot::onGoal(int side, int hostScore, int guestScore) {
    followOnPrinter();
    line("{\"ev\":\"goal\",\"side\":" + std::to_string(side) + ",\"score\":[" + std::to_string(hostScore) +
         "," + std::to_string(guestScore) + "]}");
}

void Bot::onMatchOver(const MatchVerdict& v) {
    printStates(lastMatchTime_);
    line("{\"ev\":\"corrections\",\"count\":" + std::to_string(play()->corrections()) +
         ",\"largest\":" + num(play()->largestCorrection()) + "}");
    std::string s = "{\"ev\":\"end\",\"score\":[" + std::to_string(v.hostScore) + "," +
                    std::to_string(v.guestScore) + "]";
    static const char* const reasons[] = {"unknown", "time", "capitulation", "left", "dropped", "shutdown"};
    if (v.reason >= 1 && v.reason <= 5)
        s += ",\"reason\":\"" + std::string(reasons[v.reason]) + "\"";
    if (v.winner >= 0) {
        const char* result = v.winner == 0 ? "draw" : v.winner == play()->side() ? "won" : "lost";
        s += ",\"winner\":" + std::to_string(v.winner) + ",\"result\":\"" + result + "\"";
    }
    line(s + "}");
    if (!options_.saveRecord.empty() && play()->SendRecordRequest())
        return; // done when it has come
    done_ = true;
    status_ = 0;
}

// One line per player, to a tenth of a point and two places of volatility.
void Bot::onMatchRatings(const std::vector<PlayerRating>& players) {
    char buf[128];
    for (const PlayerRating& p : players) {
        std::snprintf(buf, sizeof buf, ",\"rating\":%.1f,\"deviation\":%.1f,\"volatility\":%.2f}", p.rating,
                      p.deviation, p.volatility);
        line("{\"ev\":\"rating\",\"name\":" + json(p.name) + buf);
    }
}

void Bot::onConnectionLost() {
    line("{\"ev\":\"lost\"}");
}

// The match rebuilt after a drop: the state lines go on from the kicks so
// far, those missed while away included.
void Bot::onMatchResumed() {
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
    line("{\"ev\":\"model\",\"t\":" + num(play()->matchTime()) + "}");
}

void Bot::onReconnected(bool inMatch) {
    std::string s = std::string("{\"ev\":\"reconnected\",\"match\":") + (inMatch ? "true" : "false");
    if (inMatch)
        s += ",\"t\":" + num(play()->matchTime()) + ",\"score\":[" + std::to_string(play()->hostScore()) +
             "," + std::to_string(play()->guestScore()) + "]";
    line(s + "}");
    // In the lobby again: a set-up lost on the way is made again.
    if (!inMatch)
        invited_ = false;
}

void Bot::onOpponentAway(const Player* opponent, double seconds) {
    line("{\"ev\":\"away\",\"who\":" + json(opponent ? opponent->name : std::string()) +
         ",\"seconds\":" + num(seconds) + "}");
}

void Bot::onOpponentBack(const Player* opponent) {
    line("{\"ev\":\"back\",\"who\":" + json(opponent ? opponent->name : std::string()) + "}");
}

void Bot::onDisconnected() {
    // Empty when the server closed the connection.
    line("{\"ev\":\"disconnect\",\"reason\":" + json(net_ ? net_->disconnectReason() : std::string()) + "}");
    done_ = true;
    status_ = 1;
}

// ---------------------------------------------------------------------------
// spectating and records

void Bot::tryWatch() {
    if (options_.watch.empty() || watchAsked_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastList_ < std::chrono::milliseconds(300))
        return;
    if (lastList_ == std::chrono::steady_clock::time_point{})
        firstTry_ = now;
    lastList_ = now;
    // The offer comes right after the login; a server without extensions sends none.
    if (!play()->offerSeen() && now - firstTry_ < std::chrono::seconds(5))
        return;
    if (!play()->SendMatchesRequest()) {
        line("{\"ev\":\"watch\",\"refused\":\"the server offers no spectating\"}");
        done_ = true;
        status_ = 1;
    }
}

void Bot::onRunningMatches() {
    if (options_.watch.empty() || watchAsked_)
        return;
    for (const RunningMatch& m : play()->runningMatches())
        if (m.hostName == options_.watch || m.guestName == options_.watch) {
            watchAsked_ = play()->SendWatch(m.id);
            line("{\"ev\":\"watch\",\"match\":" + std::to_string(m.id) + ",\"host\":" + json(m.hostName) +
                 ",\"guest\":" + json(m.guestName) + ",\"score\":[" + std::to_string(m.hostScore) + "," +
                 std::to_string(m.guestScore) + "],\"time\":" + num(m.time) + "}");
            return;
        }
}

void Bot::onWatchStarted() {
    const WatchedMatch* w = play()->watched();
    nextState_ = 1;
    line("{\"ev\":\"watching\",\"delay\":" + num(w->start().delay) +
         ",\"kicks\":" + std::to_string(w->start().kickCount) + "}");
}

void Bot::onWatchClock(double t) {
    printStates(t);
    const double at = play()->matchTime();
    if (lastClockLine_ < 0 || at - lastClockLine_ >= 1.0) {
        lastClockLine_ = at;
        const WatchedMatch* w = play()->watched();
        line("{\"ev\":\"clock\",\"t\":" + num(t) + ",\"at\":" + num(at) + ",\"score\":[" +
             std::to_string(w->hostScore()) + "," + std::to_string(w->guestScore()) + "]}");
    }
    if (options_.until > 0 && t >= options_.until) {
        printStates(options_.until);
        line("{\"ev\":\"until\",\"t\":" + num(t) + "}");
        done_ = true;
        status_ = 0;
    }
}

void Bot::onWatchEnded(const WatchEnd& e) {
    if (e.reason == 0) {
        line("{\"ev\":\"watch\",\"refused\":" + json(e.text) + "}");
        done_ = true;
        status_ = 1;
        return;
    }
    printStates(e.time);
    static const char* const reasons[] = {"unknown", "time", "capitulation", "left", "dropped", "shutdown"};
    line("{\"ev\":\"end\",\"score\":[" + std::to_string(e.hostScore) + "," + std::to_string(e.guestScore) +
         "],\"reason\":\"" + reasons[e.reason] + "\",\"winner\":" + std::to_string(e.winner) +
         ",\"t\":" + num(e.time) + ",\"at\":" + num(play()->matchTime()) + "}");
    play()->StopWatching();
    done_ = true;
    status_ = 0;
}

void Bot::onRecordReceived(const std::vector<uint8_t>& bytes) {
    done_ = true;
    if (bytes.empty()) {
        line("{\"ev\":\"record\",\"refused\":\"the server has no record of the match\"}");
        status_ = 1;
        return;
    }
    std::FILE* f = std::fopen(options_.saveRecord.c_str(), "wb");
    const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0)
        f = nullptr;
    if (!ok || !f) {
        line("{\"ev\":\"record\",\"refused\":" + json("cannot write " + options_.saveRecord) + "}");
        status_ = 1;
        return;
    }
    line("{\"ev\":\"record\",\"bytes\":" + std::to_string(bytes.size()) + "}");
    status_ = 0;
}

// ---------------------------------------------------------------------------
// the choice of field and formation

void Bot::onMapAnswer(bool accepted, const std::string& text) {
    if (accepted) {
        line("{\"ev\":\"map\",\"field\":" + json(options_.field) +
             ",\"formation\":" + json(options_.formation) + "}");
        mapTaken_ = true;
        return;
    }
    line("{\"ev\":\"map\",\"refused\":" + json(text) + "}");
    done_ = true;
    status_ = 1;
}

void Bot::onMapRefused(const std::string& text) {
    // This game lacks the files of the match it was to play: no wrong match.
    line("{\"ev\":\"map\",\"refused\":" + json(text) + "}");
    done_ = true;
    status_ = 1;
}
