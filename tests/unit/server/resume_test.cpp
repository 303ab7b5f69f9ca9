// Resume tokens on their own, and the resume login through the real session
// code: which tokens log in, the refusal line of each that does not, and that
// no refusal costs a password check.
#include "server/lobby.h"
#include "server/login.h"
#include "server/names.h"
#include "server/offlineserver.h"
#include "server/resumetokens.h"
#include "server/session.h"
#include "sim/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using Verdict = ResumeTokens::Verdict;

// Each case gets a fresh store holding one token for account 7 under "ann". Only an Ok verdict may
// hand back the account id; every other verdict must come with a non-empty reason.
TEST(ResumeTokens, EachWayARedemptionEnds) {
    struct Case {
        const char* what;
        // Gets the store with ann's token (issued at 0, good for 10 s) and
        // that token; returns the verdict of the redemption under test.
        std::function<ResumeTokens::Redeemed(ResumeTokens&, const std::string&)> redeem;
        Verdict expected;
    };
    // Issued at 0 with a 10 s lifetime, the token already counts as expired at exactly 10.0, so
    // the lifetime's end is exclusive. At 19.0 it is still Expired, not Unknown, so expired tokens
    // stay recognisable.
    const Case cases[] = {
        {"good", [](ResumeTokens& t, const std::string& tok) { return t.redeem("ann", tok, 1.0); },
         Verdict::Ok},
        {"used twice",
         [](ResumeTokens& t, const std::string& tok) {
             // The first redemption must succeed, so the second one fails only for being used.
             EXPECT_EQ(t.redeem("ann", tok, 1.0).verdict, Verdict::Ok);
             return t.redeem("ann", tok, 2.0);
         },
         Verdict::Used},
        {"expired", [](ResumeTokens& t, const std::string& tok) { return t.redeem("ann", tok, 10.0); },
         Verdict::Expired},
        {"long expired, still told as expired",
         [](ResumeTokens& t, const std::string& tok) { return t.redeem("ann", tok, 19.0); },
         Verdict::Expired},
        {"another account's",
         [](ResumeTokens& t, const std::string& tok) { return t.redeem("bob", tok, 1.0); },
         Verdict::OtherAccount},
        {"another account's, then its owner's",
         [](ResumeTokens& t, const std::string& tok) {
             // A redemption by the wrong account must not consume the token: its owner's try right
             // after still succeeds.
             EXPECT_EQ(t.redeem("bob", tok, 1.0).verdict, Verdict::OtherAccount);
             return t.redeem("ann", tok, 1.0); // the wrong try did not use it up
         },
         Verdict::Ok},
        {"one byte short",
         [](ResumeTokens& t, const std::string& tok) { return t.redeem("ann", tok.substr(1), 1.0); },
         Verdict::Malformed},
        {"one byte long",
         [](ResumeTokens& t, const std::string& tok) { return t.redeem("ann", tok + "x", 1.0); },
         Verdict::Malformed},
        {"empty", [](ResumeTokens& t, const std::string&) { return t.redeem("ann", "", 1.0); },
         Verdict::Malformed},
        {"one bit changed",
         [](ResumeTokens& t, std::string tok) {
             // Flipping one bit keeps the length, so the token passes the size check and the store
             // must compare its content to answer Unknown rather than Malformed.
             tok[17] = static_cast<char>(tok[17] ^ 0x01);
             return t.redeem("ann", tok, 1.0);
         },
         Verdict::Unknown},
        {"never issued",
         [](ResumeTokens& t, const std::string&) { return t.redeem("ann", std::string(32, '\0'), 1.0); },
         Verdict::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh store per case keeps one case's redemptions from touching another.
        ResumeTokens tokens(10.0);
        std::string token = tokens.issue(7, "ann", 0.0);
        ASSERT_EQ(token.size(), resumeTokenBytes);
        ResumeTokens::Redeemed r = c.redeem(tokens, token);
        EXPECT_EQ(r.verdict, c.expected);
        EXPECT_EQ(r.account, c.expected == Verdict::Ok ? 7u : 0u);
        EXPECT_NE(std::string(ResumeTokens::reason(r.verdict)).size(), c.expected == Verdict::Ok ? 1u : 0u);
    }
}

TEST(ResumeTokens, TokensDifferAndTheTableStaysBounded) {
    // Capacity 8 and a 600 s lifetime. Twenty tokens for one account issued at times 0 to 19 must
    // each differ from the one before, the table must hold at most 8, and the newest must still
    // redeem at 20, so any eviction spares it.
    ResumeTokens tokens(600.0, 8);
    std::string last;
    for (int i = 0; i < 20; ++i) {
        std::string t = tokens.issue(1, "ann", i);
        EXPECT_NE(t, last);
        last = t;
    }
    EXPECT_LE(tokens.size(), 8u);
    EXPECT_EQ(tokens.redeem("ann", last, 20.0).verdict, Verdict::Ok) << "the newest is kept";
}

// ---- the resume login through the session -----------------------------------

class FakeLink : public PlayerLink {
public:
    // Keeps every packet the session sends and the close reason, so a test can read back the
    // replies.
    void send(const WorldPacket& p) override { sent.push_back(p); }
    void close(const std::string& why) override { closedWhy = why; }
    const std::string& peerAddress() const override { return address; }

    // Scans newest first for the first packet with M's opcode and decodes a copy, so the kept
    // packet stays as sent. It is false when no such packet exists or decoding fails.
    template <class M> bool last(M& out) {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->getOpcode() == M::opcode) {
                WorldPacket copy = *it;
                return M::decode(copy, out);
            }
        return false;
    }

    std::vector<WorldPacket> sent;
    std::string closedWhy;
    std::string address = "fake:1";
};

// Counts what reaches the password path and what only reads the account.
class CountingLogins : public LoginService {
public:
    // Passes everything to InlineLogins and counts the two paths: submit is the password check,
    // lookup reads an account with no password.
    explicit CountingLogins(const Authenticator& auth) : inner_(auth) {}
    void submit(const std::string& login, const std::string& password,
                std::function<void(const LoginOutcome&)> done) override {
        ++passwordChecks;
        inner_.submit(login, password, std::move(done));
    }
    void lookup(const std::string& login, std::function<void(const LoginOutcome&)> done) override {
        ++lookups;
        inner_.lookup(login, std::move(done));
    }
    int passwordChecks = 0;
    int lookups = 0;

private:
    InlineLogins inner_;
};

// Side 1 gets pieces 0 to 4 and side 2 gets pieces 5 to 9, at their positions in the default
// arrangement. The list is empty if the file does not load.
std::vector<PiecePosition> kickOffArrangement(int side) {
    World w;
    std::vector<PiecePosition> out;
    if (!w.loadArrangement("Data/arrangements/default.arr"))
        return out;
    for (uint32_t i = side == 1 ? 0 : 5; i < (side == 1 ? 5u : 10u); ++i)
        out.push_back(PiecePosition{i, Vec2d(w.dibs[i].mpos.x, w.dibs[i].mpos.y)});
    return out;
}

// Builds a frame by hand: a 4-byte big-endian length that counts the opcode plus the payload, a
// 4-byte big-endian opcode, then the payload. A 10-byte payload gives a length field of 14 and an
// 18-byte frame.
std::vector<uint8_t> frameOf(const WorldPacket& p) {
    std::vector<uint8_t> f(8 + p.size());
    uint32_t size = static_cast<uint32_t>(p.size() + 4), op = p.getOpcode();
    for (int i = 0; i < 4; ++i) {
        f[i] = uint8_t(size >> (24 - 8 * i));
        f[4 + i] = uint8_t(op >> (24 - 8 * i));
    }
    if (p.size())
        std::memcpy(f.data() + 8, p.contents(), p.size());
    return f;
}

// Wires a real Lobby and ServerContext to an in-memory account store, a manual clock and a 600 s
// token store, so sessions run the real login code with no network. Members are built in
// declaration order, so store and hasher exist before auth, auth before logins, and all of them
// before the constructor body.
struct ResumeHarness {
    ResumeHarness() {
        std::string error;
        EXPECT_TRUE(field.load("Data", error)) << error;
        EXPECT_TRUE(store.open(":memory:", error)) << error;
        lobby = std::make_unique<Lobby>(lobbyLimits(config), field, store, clock);
        ctx = std::make_unique<ServerContext>(ServerContext{config, *lobby, logins, backoff, clock, counters,
                                                            tokens, nullptr, &store, std::string()});
    }
    std::shared_ptr<ServerSession> connect(FakeLink& link) {
        return std::make_shared<ServerSession>(*ctx, link);
    }
    static void feed(ServerSession& s, const WorldPacket& p) {
        std::vector<uint8_t> f = frameOf(p);
        s.receive(f.data(), f.size());
    }

    ServerConfig config;
    ManualClock clock;
    FieldRules field;
    SqliteAccounts store;
    PasswordHasher hasher{1, 8192};
    Authenticator auth{store, hasher, true};
    CountingLogins logins{auth};
    LoginBackoff backoff{0.0, 0.0};
    ServerCounters counters;
    ResumeTokens tokens{600.0};
    std::unique_ptr<Lobby> lobby;
    std::unique_ptr<ServerContext> ctx;
};

TEST(ResumeLogin, RefusalsSayWhyAndNeverCheckAPassword) {
    ResumeHarness h;
    // Ann and Bob log in with passwords and take up the resume extension.
    std::string token[2];
    const char* names[2] = {"Ann", "Bob"};
    // Each player logs in with a password, takes the resume extension and keeps the token that
    // comes back. matchFollows is 0 because neither player is in a match.
    for (int i = 0; i < 2; ++i) {
        FakeLink link;
        auto s = h.connect(link);
        h.feed(*s, CmsgAuth(AuthRequest{names[i], "pw"}).encode());
        SmsgExtensions offer;
        ASSERT_TRUE(link.last(offer));
        h.feed(*s, CmsgExtensions(ExtensionList{{{"resume", 1}}}).encode());
        SmsgResumeToken t;
        ASSERT_TRUE(link.last(t));
        EXPECT_EQ(t.matchFollows, 0);
        token[i] = t.token;
        s->disconnected();
    }
    ASSERT_NE(token[0], token[1]);
    // The password checks so far come from the two password logins; no resume attempt may add to
    // them.
    const int checks = h.logins.passwordChecks;

    struct Case {
        const char* login;
        std::string token;
        const char* refusal; // null: logged in
    };
    // Order matters. Every refusal before the good case must leave Ann's token unused, and the
    // last case, presenting it again, must then be refused as used. The spaced name makes a
    // request malformed even with a valid token.
    const Case cases[] = {
        {"Ann", token[1], "Resume token belongs to another account"},
        {"Ann", token[0].substr(0, 16), "Malformed resume request"},
        {"A n n", token[0], "Malformed resume request"},
        {"Ann", std::string(32, 'z'), "Unknown resume token; log in with your password"},
        {"ann", token[0], nullptr}, // names are the same without regard to case
        {"Ann", token[0], "Resume token already used; log in with your password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.login) +
                     (c.refusal ? std::string(": ") + c.refusal : std::string(": ok")));
        FakeLink link;
        auto s = h.connect(link);
        h.feed(*s, CmsgResume(ResumeRequest{c.login, c.token}).encode());
        SmsgAuthRefuse no;
        SmsgAuthResponse yes;
        // A refusal leaves the session unauthenticated. A success replies with the stored name
        // "Ann", although "ann" was sent.
        if (c.refusal) {
            ASSERT_TRUE(link.last(no));
            EXPECT_EQ(no.reason, c.refusal);
            EXPECT_FALSE(s->authenticated());
        } else {
            ASSERT_TRUE(link.last(yes));
            EXPECT_EQ(yes.name, "Ann");
            EXPECT_TRUE(s->authenticated());
        }
        s->disconnected();
    }
    EXPECT_EQ(h.logins.passwordChecks, checks) << "a resume never reaches the password path";
    // Exactly one lookup: only the accepted resume reads the account, so each refusal stops before
    // it.
    EXPECT_EQ(h.logins.lookups, 1) << "only the good token reads the account";

    // Expired: a fresh token, and the clock moves past its lifetime.
    FakeLink link;
    auto s = h.connect(link);
    h.feed(*s, CmsgAuth(AuthRequest{"Cid", "pw"}).encode());
    h.feed(*s, CmsgExtensions(ExtensionList{{{"resume", 1}}}).encode());
    SmsgResumeToken t;
    ASSERT_TRUE(link.last(t));
    s->disconnected();
    // Tokens live 600 s in this harness, so moving the clock 601 s has the fresh token refused as
    // expired.
    h.clock.advance(601.0);
    FakeLink late;
    auto s2 = h.connect(late);
    h.feed(*s2, CmsgResume(ResumeRequest{"Cid", t.token}).encode());
    SmsgAuthRefuse no;
    ASSERT_TRUE(late.last(no));
    EXPECT_EQ(no.reason, "Resume token expired; log in with your password");
}

} // namespace

namespace {

// A whole match as the two players' messages in order; one player's line is
// cut at many points (between messages and inside a frame), with and without
// the resume extension. Whatever the point, the match ends once: one result
// on both accounts, at most one SMSG_END each.
TEST(ResumeLogin, ALineCutAnywhereEndsTheMatchOnce) {
    // A short grace and match length let the final clock moves end whatever is still pending in a
    // few ticks.
    ServerConfig config;
    config.graceSeconds = 5.0;
    config.matchSeconds = 60.0;
    OfflineServer server("Data", config);
    ASSERT_TRUE(server.ok()) << server.error();
    int round = 0, started = 0;
    // 2 modes × 2 cutters × 12 steps × 3 cut points makes 144 rounds on one server.
    for (bool resume : {false, true})
        for (int cutter = 0; cutter < 2; ++cutter)
            for (size_t cutStep = 0; cutStep < 12; ++cutStep)
                for (int cutAt : {0, 3, -1}) { // before the frame, in its header, one byte short
                    SCOPED_TRACE(std::to_string(round) + (resume ? " resume" : " plain") + " cutter " +
                                 std::to_string(cutter) + " step " + std::to_string(cutStep) + " at " +
                                 std::to_string(cutAt));
                    // New names each round, so each account's stats reflect only its own round.
                    const std::string names[2] = {"h" + std::to_string(round), "g" + std::to_string(round)};
                    ++round;
                    FakeLink links[2];
                    std::shared_ptr<ServerSession> s[2] = {server.connect(links[0]),
                                                           server.connect(links[1])};
                    uint32_t ids[2] = {0, 0};
                    // Reads a player's id from its auth reply once there is one and caches it.
                    // Until then it is 0, so an invite or accept sent after a cut login carries 0.
                    auto id = [&](int who) {
                        SmsgAuthResponse r;
                        if (ids[who] == 0 && links[who].last(r))
                            ids[who] = r.id;
                        return ids[who];
                    };
                    struct Step {
                        int who;
                        std::function<WorldPacket()> packet;
                    };
                    // With resume, each player asks for end-reason and resume in place of the
                    // player list, so both modes send a second message after login.
                    const ExtensionList ext{{{"end-reason", 1}, {"resume", 1}}};
                    const std::vector<Step> steps = {
                        {0,
                         [&] {
                             return CmsgAuth(AuthRequest{names[0], "pw"}).encode();
                         }},
                        {0,
                         [&] { return resume ? CmsgExtensions(ext).encode() : CmsgPlayersList().encode(); }},
                        {1,
                         [&] {
                             return CmsgAuth(AuthRequest{names[1], "pw"}).encode();
                         }},
                        {1,
                         [&] { return resume ? CmsgExtensions(ext).encode() : CmsgPlayersList().encode(); }},
                        {0,
                         [&] {
                             return CmsgInvite(InviteRequest{0, 1, id(1)}).encode();
                         }},
                        {1,
                         [&] {
                             return CmsgAccept(AcceptRequest{id(0), 1}).encode();
                         }},
                        {0, [&] { return CmsgReady(ReadyRequest{kickOffArrangement(1)}).encode(); }},
                        {1, [&] { return CmsgReady(ReadyRequest{kickOffArrangement(2)}).encode(); }},
                        {0,
                         [&] {
                             return CmsgKick(KickRequest{1, Vec2d(100, 50)}).encode();
                         }},
                        {1,
                         [&] {
                             return CmsgKick(KickRequest{6, Vec2d(-100, 50)}).encode();
                         }},
                        {0, [&] { return HmsgGoal(GoalReport{1}).encode(); }},
                        {1,
                         [&] {
                             return CmsgKick(KickRequest{7, Vec2d(10, 10)}).encode();
                         }},
                    };
                    bool gone[2] = {false, false};
                    // Each packet is built only when its step runs, so id() sees the replies to
                    // earlier steps.
                    for (size_t i = 0; i < steps.size(); ++i) {
                        const Step& st = steps[i];
                        // After the cut, the cut player's later steps are skipped while the other
                        // player keeps going.
                        if (gone[st.who])
                            continue;
                        std::vector<uint8_t> f = frameOf(st.packet());
                        size_t n = f.size();
                        // At the cut step the cutter's frame is shortened: 0 sends nothing, 3
                        // sends part of the 8-byte header, -1 sends all but the last byte. If that
                        // step belongs to the other player, its frame goes whole and the cutter is
                        // disconnected after it.
                        if (i == cutStep && st.who == cutter)
                            n = cutAt < 0 ? f.size() - 1 : static_cast<size_t>(cutAt);
                        else if (i == cutStep)
                            n = f.size();
                        s[st.who]->receive(f.data(), n);
                        if (i == cutStep) {
                            s[cutter]->disconnected();
                            gone[cutter] = true;
                        }
                        server.clock.advance(0.01);
                    }
                    // The grace passes, then the match time; then everyone goes.
                    server.clock.advance(config.graceSeconds + 1);
                    server.lobby().tick();
                    server.clock.advance(config.matchSeconds);
                    server.lobby().tick();
                    // The remaining players leave and a last tick clears them, so no match or
                    // player may be left.
                    for (int w = 0; w < 2; ++w)
                        if (!gone[w])
                            s[w]->disconnected();
                    server.lobby().tick();

                    // A round counts as started if either link got SMSG_START. A started match
                    // must show exactly one game on each account found, and won, lost and drawn
                    // must add up to played.
                    bool start = false;
                    for (FakeLink& l : links)
                        for (const WorldPacket& p : l.sent)
                            start |= p.getOpcode() == SMSG_START;
                    started += start;
                    for (int w = 0; w < 2; ++w) {
                        size_t ends = 0;
                        for (const WorldPacket& p : links[w].sent)
                            ends += p.getOpcode() == SMSG_END;
                        EXPECT_LE(ends, 1u) << names[w];
                        Account a;
                        // An account the store does not have is skipped, as when the cut came
                        // before its login.
                        if (server.store().find(names[w], a) != AccountStore::Lookup::Found)
                            continue;
                        EXPECT_EQ(a.stats.played, start ? 1u : 0u) << names[w];
                        EXPECT_EQ(a.stats.won + a.stats.lost + a.stats.drawn, a.stats.played) << names[w];
                    }
                    EXPECT_EQ(server.lobby().matchCount(), 0u) << "a match left running";
                    EXPECT_EQ(server.lobby().playerCount(), 0u) << "a player left behind";
                }
    // Of 144 rounds, more than 48 must have reached the start.
    EXPECT_GT(started, round / 3) << "most cuts come after the start";
}

} // namespace
