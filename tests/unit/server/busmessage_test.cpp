// What one instance tells another over the bus: every kind comes back as
// sent, and anything short, long or odd is refused rather than half-read.
#include "server/busmessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every field is filled whatever the kind, so each kind's round trip shows that the fields it
// carries come back through encode and decode.
BusMessage sample(BusMessage::Kind kind) {
    BusMessage m;
    m.kind = kind;
    m.origin = "east";
    m.player = 42;
    m.account.id = 42;
    m.account.name = "Ann";
    m.account.stats = {7, 3, 2, 2};
    m.account.rating = {1612.5, 80.25, 0.059};
    m.extensions = 0xfff;
    m.room = "Room 3";
    m.target = "bob";
    m.opcode = 0x1234;
    m.payload = {0, 1, 2, 255};
    m.exited = true;
    m.why = "protocol violation";
    return m;
}

// The six kinds that the round-trip test and the truncation test both walk through.
const BusMessage::Kind allKinds[] = {BusMessage::Kind::invite,  BusMessage::Kind::deliver,
                                     BusMessage::Kind::forward, BusMessage::Kind::gone,
                                     BusMessage::Kind::unbind,  BusMessage::Kind::close};

TEST(BusMessage, EveryKindComesBackAsSent) {
    for (BusMessage::Kind kind : allKinds) {
        // Adds the kind's number to any failure reported inside this iteration.
        SCOPED_TRACE(static_cast<int>(kind));
        const BusMessage m = sample(kind);
        BusMessage back;
        std::string why;
        // A payload limit of 1000 is far above the sample's 4-byte payload, so the limit plays no
        // part here.
        ASSERT_TRUE(BusMessage::decode(m.encode(), 1000, back, why)) << why;
        EXPECT_EQ(back.kind, kind);
        EXPECT_EQ(back.origin, "east");
        EXPECT_EQ(back.player, 42u);
        // Only the fields a kind is expected to carry are checked; unbind is checked for nothing
        // beyond origin and player.
        switch (kind) {
        case BusMessage::Kind::invite:
            EXPECT_EQ(back.account.id, 42u);
            EXPECT_EQ(back.account.name, "Ann");
            EXPECT_EQ(back.account.stats.won, 3u);
            // Doubles are compared exactly, so 1612.5 and 0.059 must come back as the very same
            // values.
            EXPECT_EQ(back.account.rating.rating, 1612.5);
            EXPECT_EQ(back.account.rating.volatility, 0.059);
            EXPECT_EQ(back.extensions, 0xfffu);
            EXPECT_EQ(back.room, "Room 3");
            EXPECT_EQ(back.target, "bob");
            break;
        case BusMessage::Kind::deliver:
        case BusMessage::Kind::forward:
            EXPECT_EQ(back.opcode, 0x1234u);
            EXPECT_EQ(back.payload, m.payload);
            break;
        case BusMessage::Kind::gone:
            EXPECT_TRUE(back.exited);
            break;
        case BusMessage::Kind::unbind:
            break;
        case BusMessage::Kind::close:
            EXPECT_EQ(back.why, "protocol violation");
            break;
        }
    }
}

// Every prefix from 0 bytes up to one byte short must be refused, and so must the whole message
// with one zero byte added, so decode must accept only the exact length.
TEST(BusMessage, EveryCutOfAWholeMessageIsRefused) {
    for (BusMessage::Kind kind : allKinds) {
        const std::string whole = sample(kind).encode();
        for (size_t n = 0; n < whole.size(); ++n) {
            BusMessage back;
            std::string why;
            EXPECT_FALSE(BusMessage::decode(whole.substr(0, n), 1000, back, why))
                << "kind " << static_cast<int>(kind) << " cut to " << n;
        }
        BusMessage back;
        std::string why;
        EXPECT_FALSE(BusMessage::decode(whole + '\0', 1000, back, why)) << "a byte too many";
    }
}

TEST(BusMessage, OddFieldsAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t maxPayload;
    };
    // Builds a sample of the kind, applies one change and encodes it; the changes are captureless
    // lambdas, so they convert to the plain function pointer.
    auto with = [](BusMessage::Kind kind, void (*change)(BusMessage&)) {
        BusMessage m = sample(kind);
        change(m);
        return m.encode();
    };
    // The byte edits follow the cases' labels: byte 3 set to 7 stands for an unknown kind and byte
    // 2 set to 2 for another format version, both on an unbind message.
    std::string unknownKind = sample(BusMessage::Kind::unbind).encode();
    unknownKind[3] = 7;
    std::string otherVersion = sample(BusMessage::Kind::unbind).encode();
    otherVersion[2] = 2;
    std::string goneFlag = sample(BusMessage::Kind::gone).encode();
    // On a gone message the last byte is set to 2, the case labelled as a flag other than 0 or 1.
    goneFlag.back() = 2;
    // The forward case passes a limit of 3 against the sample's 4-byte payload, one byte over.
    const Case cases[] = {
        {"an unknown kind", unknownKind, 1000},
        {"another format version", otherVersion, 1000},
        {"a payload over the connections' limit", sample(BusMessage::Kind::forward).encode(), 3},
        {"a name of 300 bytes",
         with(BusMessage::Kind::invite, [](BusMessage& m) { m.target.assign(300, 'a'); }), 1000},
        {"a rating that is not a number",
         with(BusMessage::Kind::invite,
              [](BusMessage& m) { m.account.rating.rating = std::numeric_limits<double>::quiet_NaN(); }),
         1000},
        {"no player", with(BusMessage::Kind::unbind, [](BusMessage& m) { m.player = 0; }), 1000},
        {"no sender", with(BusMessage::Kind::unbind, [](BusMessage& m) { m.origin.clear(); }), 1000},
        {"a gone flag other than 0 or 1", goneFlag, 1000},
        {"nothing", std::string(), 1000},
    };
    // Each refusal must also fill in a reason.
    for (const Case& c : cases) {
        BusMessage back;
        std::string why;
        EXPECT_FALSE(BusMessage::decode(c.bytes, c.maxPayload, back, why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

} // namespace
