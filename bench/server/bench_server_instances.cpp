// Two server instances on one PostgreSQL and one Redis: how long an
// invitation by name takes to reach a player on the other instance (p50,
// p99) beside one on the same instance, and how many kicks a second a match
// between players of two instances stamps and delivers to both, beside a
// match within one instance, in the same run.
//
//   bench_server_instances [--invites N] [--seconds S] [--batch K]
//
// PostgreSQL, Redis and both instances are started here on loopback ports
// picked here and stopped by their pids. Run it from the repository root.
#include "pgserver.h"
#include "redisserver.h"
#include "testserver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Thrown, so that the servers' owners stop them on the way out.
struct Failed {
    std::string why;
};

[[noreturn]] void die(const std::string& why) {
    throw Failed{why};
}

void enter(TestClient& c, uint16_t port, const std::string& name, AuthResponse& r) {
    if (!c.connect(port))
        die("cannot connect to port " + std::to_string(port));
    r = c.login(name, "pw-" + name);
    if (r.name.empty())
        die("login of " + name + " refused: " + c.refusal);
    c.send(CmsgExtensions(ExtensionList{{{"rooms", 1}}}).encode());
    c.sync();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Invitation by name from `from` to `to` (named toName), declined each time.
std::vector<double> invitations(TestClient& from, const AuthResponse& f, TestClient& to,
                                const std::string& toName, int n) {
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        from.send(CmsgInviteName(PlayerName{toName}).encode());
        SmsgInvited inv;
        if (!to.waitFor(inv, 10.0) || inv.id != f.id)
            die("an invitation did not arrive");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        to.send(CmsgAccept(AcceptRequest{f.id, 0}).encode());
        SmsgChat declined;
        if (!from.waitFor(declined, 10.0))
            die("no notice of the decline");
        from.sync();
        to.sync();
    }
    return ms;
}

// Kicks a second stamped and heard by both players, `batch` at a time.
double kickRate(TestClient& host, const AuthResponse& h, TestClient& guest, const AuthResponse& g,
                double seconds, int batch) {
    host.send(CmsgInviteName(PlayerName{g.name}).encode());
    SmsgInvited inv;
    if (!guest.waitFor(inv, 10.0)) {
        std::string said;
        while (auto p = host.next(0.5)) {
            SmsgChat line;
            said += " " + std::to_string(p->getOpcode());
            if (SmsgChat::decode(*p, line))
                said += " (" + line.text + ")";
        }
        die("no invitation; the host heard:" + said);
    }
    guest.send(CmsgAccept(AcceptRequest{h.id, 1}).encode());
    SmsgAccepted acc;
    if (!host.waitFor(acc, 10.0) || !guest.waitFor(acc, 10.0))
        die("no acceptance");
    host.send(CmsgReady(ReadyRequest{kickOffPieces(1)}).encode());
    guest.send(CmsgReady(ReadyRequest{kickOffPieces(2)}).encode());
    SmsgStart s;
    if (!host.waitFor(s, 10.0) || !guest.waitFor(s, 10.0))
        die("no start");
    std::vector<WorldPacket> kicks(static_cast<size_t>(batch),
                                   CmsgKick(KickRequest{1, Vec2d(1, 1)}).encode());
    long total = 0;
    auto t0 = Clock::now();
    double elapsed = 0;
    while (elapsed < seconds) {
        host.sendTogether(kicks);
        for (TestClient* c : {&guest, &host})
            for (int k = 0; k < batch; ++k) {
                SmsgKick kick;
                if (!c->waitFor(kick, 10.0))
                    die("a kick was not delivered");
            }
        total += batch;
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    host.send(CmsgCapitulate().encode());
    SmsgEnd end;
    host.waitFor(end, 10.0);
    guest.waitFor(end, 10.0);
    return static_cast<double>(total) / elapsed;
}

} // namespace

int run(int argc, char** argv) {
    int invites = 300, batch = 100;
    double seconds = 3.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--invites")
            invites = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--seconds")
            seconds = std::max(0.1, std::atof(argv[i + 1]));
        else if (a == "--batch")
            batch = std::max(1, std::atoi(argv[i + 1]));
        else
            die("unknown option " + a + " (--invites N, --seconds S, --batch K)");
    }
    if (PgServer::binDir().empty() || RedisServer::program().empty())
        die("PostgreSQL and redis-server are needed; scripts/install-packages installs them");
    PgServer pg;
    RedisServer redis;
    std::string error;
    if (!pg.start(error) || !pg.createDatabase("zelvik", error) || !redis.start(error))
        die(error);
    ServerProcess east, west;
    for (auto* s : {&east, &west}) {
        std::vector<std::string> args = fastHashArgs;
        for (const std::string& a : pg.serverArgs("zelvik"))
            args.push_back(a);
        for (const char* a : {"--msg-rate", "1000000", "--msg-burst", "1000000", "--kick-rate", "1000000",
                              "--max-invitations", "100000"})
            args.push_back(a);
        args.insert(args.end(), {"--bus", redis.url(), "--instance", s == &east ? "east" : "west"});
        if (!s->start(args))
            die("an instance did not start:\n" + s->log());
    }
    TestClient ann, bob, cid, dan;
    AuthResponse a, b, c, d;
    enter(ann, east.port(), "ann", a);
    enter(bob, west.port(), "bob", b);
    enter(cid, east.port(), "cid", c);
    enter(dan, east.port(), "dan", d);

    std::vector<double> across = invitations(ann, a, bob, "bob", invites);
    std::vector<double> within = invitations(cid, c, dan, "dan", invites);
    std::printf("invitation by name, %d each, ms:  p50      p99\n", invites);
    std::printf("  to another instance            %7.3f  %7.3f\n", percentile(across, 0.5),
                percentile(across, 0.99));
    std::printf("  within one instance            %7.3f  %7.3f\n", percentile(within, 0.5),
                percentile(within, 0.99));

    double acrossRate = 0;
    try {
        acrossRate = kickRate(ann, a, bob, b, seconds, batch);
    } catch (const Failed& f) {
        die(f.why + "\n" + east.log() + west.log());
    }
    double withinRate = kickRate(cid, c, dan, d, seconds, batch);
    std::printf("kicks stamped and delivered to both players, %d at a time, per second:\n", batch);
    std::printf("  players of two instances       %9.0f\n", acrossRate);
    std::printf("  players of one instance        %9.0f\n", withinRate);
    std::printf("  across / within                %9.2f\n", acrossRate / withinRate);
    return 0;
}

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failed& f) {
        std::fprintf(stderr, "bench_server_instances: %s\n", f.why.c_str());
        return 1;
    }
}
