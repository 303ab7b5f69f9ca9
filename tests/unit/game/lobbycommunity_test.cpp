// The lobby's Block, Unblock and Report: which the selected player allows, what
// reaches the server and with which name, what is refused before sending, and
// how a blocked player's line reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/lobbycommunity.h"

namespace {

// Records what the lobby would send; `accepts` false stands for a session
// that cannot send (the extension gone, a name too long).
struct Wire {
    std::vector<std::string> sent;
    bool accepts = true;

    LobbyCommunity::Sender sender() {
        LobbyCommunity::Sender s;
        s.block = [this](const std::string& name, bool on) {
            sent.push_back((on ? "block " : "unblock ") + name);
            return accepts;
        };
        s.report = [this](const std::string& name, const std::string& reason) {
            sent.push_back("report " + name + ": " + reason);
            return accepts;
        };
        return s;
    }
};

struct ControlsCase {
    const char* what;
    bool on;
    const char* selected;
    const char* reason;
    bool block, unblock, showUnblock, report;
};

TEST(LobbyCommunity, TheSelectionAndTheExtensionDecideWhichControlsWork) {
    LobbyCommunity c;
    c.setBlocked({"Bob"});
    const ControlsCase cases[] = {
        {"no extension: nothing works", false, "carl", "spam", false, false, false, false},
        {"no extension, blocked player: still shown as blocked", false, "bob", "spam", false, false, true,
         false},
        {"nothing selected (or oneself)", true, "", "spam", false, false, false, false},
        {"a player not blocked", true, "carl", "spam", true, false, false, true},
        {"a blocked player, other case", true, "BOB", "spam", false, true, true, true},
        {"no reason typed", true, "carl", "", true, false, false, false},
        {"only spaces typed", true, "carl", "   ", true, false, false, false},
    };
    for (const ControlsCase& k : cases) {
        const LobbyCommunity::Controls got = c.controls(k.on, k.selected, k.reason);
        EXPECT_EQ(got.block, k.block) << k.what;
        EXPECT_EQ(got.unblock, k.unblock) << k.what;
        EXPECT_EQ(got.showUnblock, k.showUnblock) << k.what;
        EXPECT_EQ(got.report, k.report) << k.what;
        EXPECT_FALSE(got.block && got.unblock) << k.what << ": one place, one button";
    }
}

TEST(LobbyCommunity, BlockAndReportSendTheSelectedNameOrSayWhyNot) {
    LobbyCommunity c;
    Wire wire;
    EXPECT_EQ(c.block(wire.sender(), "bob", true), "");
    EXPECT_EQ(c.block(wire.sender(), "bob", false), "");
    // The reason goes without the spaces around it.
    EXPECT_EQ(c.report(wire.sender(), "carl", "  insults in the chat "), "");
    EXPECT_EQ(wire.sent,
              (std::vector<std::string>{"block bob", "unblock bob", "report carl: insults in the chat"}));

    wire.sent.clear();
    EXPECT_EQ(c.block(wire.sender(), "", true), "*: Select another player in the list first");
    EXPECT_EQ(c.report(wire.sender(), "", "spam"), "*: Select another player in the list first");
    const std::string badReason = "*: A reason is 1-200 bytes of text on one line";
    EXPECT_EQ(c.report(wire.sender(), "bob", " "), badReason);
    EXPECT_EQ(c.report(wire.sender(), "bob", std::string(201, 'x')), badReason);
    EXPECT_EQ(c.report(wire.sender(), "bob", "two\nlines"), badReason);
    EXPECT_TRUE(wire.sent.empty()) << "refused before anything is sent";
    EXPECT_EQ(c.report(wire.sender(), "bob", std::string(200, 'x')), "") << "200 bytes are allowed";
    ASSERT_EQ(wire.sent.size(), 1u);

    // A session that cannot send, or none at all (no extension): said, not silent.
    wire.accepts = false;
    EXPECT_EQ(c.block(wire.sender(), "bob", true), "*: This server takes no blocks");
    EXPECT_EQ(c.report(wire.sender(), "bob", "spam"), "*: This server takes no reports");
    EXPECT_EQ(c.block(LobbyCommunity::Sender{}, "bob", true), "*: This server takes no blocks");
    EXPECT_EQ(c.report(LobbyCommunity::Sender{}, "bob", "spam"), "*: This server takes no reports");
}

TEST(LobbyCommunity, BlockedPlayersAreMarkedUntilTheServersListDropsThem) {
    LobbyCommunity c;
    EXPECT_EQ(c.line("bob  [1500]", "bob"), "bob  [1500]");
    c.setBlocked({"bob", "Dora"});
    EXPECT_EQ(c.line("bob  [1500]", "bob"), "bob  [1500]  (blocked)");
    EXPECT_EQ(c.line("dora", "dora"), "dora  (blocked)") << "names are one account whatever their case";
    EXPECT_EQ(c.line("carl", "carl"), "carl");
    EXPECT_FALSE(c.blocked("")) << "no selection is never blocked";
    // Each list from the server is the whole list: an unblocked name loses its mark.
    c.setBlocked({"dora"});
    EXPECT_EQ(c.line("bob", "bob"), "bob");
    EXPECT_TRUE(c.blocked("dora"));
    c.clear();
    EXPECT_FALSE(c.blocked("dora")) << "a new connection starts with no list";
}

TEST(LobbyCommunity, TheServersAnswerIsALobbyLineThatSaysARefusal) {
    EXPECT_EQ(LobbyCommunity::answerLine(true, "You no longer block bob"), "*: You no longer block bob");
    EXPECT_EQ(LobbyCommunity::answerLine(false, "You cannot block yourself"),
              "*: Refused: You cannot block yourself");
}

} // namespace
