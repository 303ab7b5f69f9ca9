/*
 * Tests that drive ClientSession through queuePacket() and update() with no socket, one packet at
 * a time. They check which log line each kind of opcode-table slot writes, that a Real handler
 * gets only payloads that decode, and that update() returns false and stops at a disconnection.
 * LogCapture records the log so lines can be matched and counted.
 */
#include "net/clientsession.h"

#include "logcapture.h"

#include <gtest/gtest.h>

namespace {

// A packet with the given opcode and an empty payload.
std::unique_ptr<WorldPacket> packet(uint32_t opcode) {
    return std::make_unique<WorldPacket>(opcode);
}

TEST(ClientSession, EachSlotOfTheTableWritesItsLine) {
    struct Case {
        uint32_t opcode;
        const char* line; // null: accepted without a line
    };
    const Case cases[] = {
        {MSG_NULL_ACTION, "SESSION: received unhandled opcode MSG_NULL_ACTION (0x0000)"},
        {SMSG_CONNECTION_REFUSED, "SESSION: received unhandled opcode SMSG_CONNECTION_REFUSED (0x0001)"},
        {CMSG_AUTH, "SESSION: received sever-side opcode CMSG_AUTH (0x0002)"},
        {SMSG_MAP, "SESSION: received host-side opcode SMSG_MAP (0x0013)"},
        {SMSG_COLLISION_CONFIRM, "SESSION: received host-side opcode SMSG_COLLISION_CONFIRM (0x001E)"},
        {SMSG_PONG,
         "SESSION: received opcode SMSG_PONG (0x0015) that must be proccessed in WorldSocket::OnRead"},
        {SMSG_CANCEL, nullptr},
        {SMSG_CAPITULATE, nullptr},
        {SMSG_END, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(opcodeName(c.opcode));
        LogCapture log;
        ClientSession session(nullptr);
        session.queuePacket(packet(c.opcode));
        // update() drains the whole queue and returns true while no disconnection has been
        // handled.
        EXPECT_TRUE(session.update());
        EXPECT_EQ(session.queuedPackets(), 0u);
        if (c.line)
            EXPECT_EQ(log.count(c.line), 1u) << log.text();
        else
            EXPECT_FALSE(log.contains("<pre>")) << log.text();
    }
}

TEST(ClientSession, RealSlotsGetOnlyWellFormedMessages) {
    LogCapture log;
    ClientSession session(nullptr);
    SmsgChat chat;
    chat.sender = "a";
    chat.text = "b";
    auto good = std::make_unique<WorldPacket>(chat.encode());
    // bad is good plus one extra byte, so it no longer decodes and is dropped; the log reports its
    // 11 bytes.
    auto bad = std::make_unique<WorldPacket>(chat.encode());
    *bad << uint8_t(1);
    session.queuePacket(std::move(bad));
    session.queuePacket(std::move(good));
    EXPECT_TRUE(session.update());
    EXPECT_TRUE(
        log.contains("SESSION: malformed payload of opcode SMSG_CHAT (0x0006), 11 bytes; packet dropped"))
        << log.text();
    // One mention comes from the malformed-payload line and the other from the handler of the good
    // packet.
    EXPECT_EQ(log.count("SMSG_CHAT"), 2u) << "the good one reached its handler";
}

TEST(ClientSession, UpdateStopsAfterTheDisconnection) {
    LogCapture log;
    ClientSession session(nullptr);
    session.queuePacket(packet(SMSG_CANCEL));
    session.queuePacket(packet(SMSG_DISCONNECT));
    session.queuePacket(packet(SMSG_CANCEL));
    // update() returns false at SMSG_DISCONNECT and leaves the packets after it in the queue.
    EXPECT_FALSE(session.update());
    EXPECT_EQ(session.queuedPackets(), 1u) << "nothing after the disconnection is handled";
}

TEST(ClientSession, EveryRealSlotDecodesItsOwnMessage) {
    // A packet of each Real opcode with an empty payload: those whose message
    // has fields are refused as malformed, the empty ones reach the handler.
    for (uint32_t op : opcodeValueAt) {
        if (opcodeInfo(op)->client != HandlerKind::Real)
            continue;
        SCOPED_TRACE(opcodeName(op));
        LogCapture log;
        ClientSession session(nullptr);
        WorldPacket empty(op);
        // Whether an empty payload decodes decides which Real opcodes must log the malformed line.
        bool wellFormed = isWellFormed(empty);
        session.queuePacket(packet(op));
        session.update();
        EXPECT_EQ(log.contains("malformed payload"), !wellFormed) << log.text();
    }
}

} // namespace
