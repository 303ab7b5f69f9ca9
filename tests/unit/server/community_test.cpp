// Players protecting themselves (community extension) on a real server:
// blocks keep a player's chat and invitations away, on every login; a report
// keeps the chat between the two; a password changes only with the old one.
#include "testserver.h"
#include "toolrun.h"

#include "net/extensions.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class Community : public ::testing::Test {
protected:
    // A fresh server process is started for each test, and a failed start prints its log.
    void SetUp() override { ASSERT_TRUE(server.start(fastHashArgs)) << server.log(); }

    // Logged in; with the extension taken up unless told otherwise.
    std::unique_ptr<TestClient> player(const std::string& name, AuthResponse* info = nullptr,
                                       bool community = true, const std::string& password = "") {
        // EXPECT is used rather than ASSERT because ASSERT only works in functions that return
        // void.
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(server.port()));
        // Unless a password is given it is "pw-" followed by the name, the same one the tests
        // later send as the old password.
        AuthResponse r = c->login(name, password.empty() ? "pw-" + name : password);
        EXPECT_EQ(r.name, name) << c->refusal;
        if (info)
            *info = r;
        if (community)
            c->send(CmsgExtensions(ExtensionList{{{"community", 1}}}).encode());
        c->sync();
        return c;
    }
    // The answer to the last request, skipping what else comes.
    static CommunityAnswer answerOf(TestClient& c) {
        SmsgCommunity a;
        EXPECT_TRUE(c.waitFor(a));
        return a;
    }
    // Calls sync on each listed client in turn before the test goes on.
    static void settle(std::initializer_list<TestClient*> clients) {
        for (TestClient* c : clients)
            c->sync();
    }

    ServerProcess server;
};

TEST_F(Community, BlocksKeepChatAndInvitationsAwayOnEveryLogin) {
    AuthResponse a, b, c;
    auto ann = player("ann", &a);
    auto bob = player("bob", &b);
    auto cy = player("cy", &c);
    settle({ann.get(), bob.get(), cy.get()});

    // The block names "BOB" but the list shows "bob": names are matched whatever their case. A
    // flag of 1 blocks and, further down, 0 lifts.
    ann->send(CmsgBlock(BlockRequest{"BOB", 1}).encode());
    SmsgBlocks list;
    // The updated list arrives first, then the answer to the request.
    ASSERT_TRUE(ann->waitFor(list));
    EXPECT_EQ(list.names, std::vector<std::string>{"bob"});
    CommunityAnswer done = answerOf(*ann);
    EXPECT_EQ(done.request, static_cast<uint32_t>(CMSG_BLOCK));
    EXPECT_EQ(done.done, 1) << done.text;
    settle({ann.get(), bob.get(), cy.get()});

    // Bob's chat reaches everyone but Ann; his invitation does not reach her,
    // and he is not told why.
    bob->send(CmsgChat(ChatRequest{"anyone?"}).encode());
    SmsgChat line;
    ASSERT_TRUE(cy->waitFor(line));
    EXPECT_EQ(line.text, "anyone?");
    ASSERT_TRUE(bob->waitFor(line)) << "his own line comes back to him";
    // The invitation is addressed to Ann's id; Bob gets a notice that does not mention the block.
    bob->send(CmsgInvite(InviteRequest{0, 1, a.id}).encode());
    SmsgChat notice;
    ASSERT_TRUE(bob->waitFor(notice));
    EXPECT_EQ(notice.text, "That player cannot be invited now");
    bob->send(CmsgInviteAll(InviteAllRequest{0}).encode());
    SmsgInvited invited;
    ASSERT_TRUE(cy->waitFor(invited));
    EXPECT_EQ(invited.id, b.id);
    // Checked only after Cy has received both the chat and the invitation, so anything sent to Ann
    // would have had time to arrive.
    EXPECT_TRUE(ann->quiet()) << "a blocked player's chat or invitation reached her";

    // The block is kept: on a new login, even by a game without the extension.
    ann.reset();
    // The third argument is false, so this login never takes up the extension, yet Bob's chat must
    // still not reach it.
    auto again = player("ann", nullptr, false);
    settle({again.get(), bob.get(), cy.get()});
    bob->send(CmsgChat(ChatRequest{"still there?"}).encode());
    ASSERT_TRUE(cy->waitFor(line));
    EXPECT_TRUE(again->quiet()) << "the block did not outlive the login";

    // Lifted, his lines come through again.
    again.reset();
    // Logs in without the extension and then takes it up by hand, so the block list that follows
    // answers that request.
    auto ann3 = player("ann", nullptr, false);
    // A game that takes up the extension hears at once whom the account blocks.
    ann3->send(CmsgExtensions(ExtensionList{{{"community", 1}}}).encode());
    ASSERT_TRUE(ann3->waitFor(list));
    EXPECT_EQ(list.names, std::vector<std::string>{"bob"});
    ann3->send(CmsgBlock(BlockRequest{"bob", 0}).encode());
    ASSERT_TRUE(ann3->waitFor(list));
    EXPECT_TRUE(list.names.empty());
    EXPECT_EQ(answerOf(*ann3).done, 1);
    settle({ann3.get(), bob.get()});
    bob->send(CmsgChat(ChatRequest{"hello again"}).encode());
    ASSERT_TRUE(ann3->waitFor(line));
    EXPECT_EQ(line.text, "hello again");
    // Lifting the block must remove its row from the table.
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT count(*) FROM blocks"), "0");
}

TEST_F(Community, RequestsThatCannotBeDoneAreRefusedWithAReason) {
    auto ann = player("ann");
    // Bob's client is a temporary and disconnects at the end of this statement; his account
    // remains, which is why the cases naming bob get reasons about the report, not "No player
    // named".
    player("bob");
    struct Case {
        const char* what;
        WorldPacket request;
        const char* says;
    };
    const Case cases[] = {
        {"blocking oneself", CmsgBlock(BlockRequest{"Ann", 1}).encode(), "You cannot block yourself"},
        {"blocking an unknown player", CmsgBlock(BlockRequest{"zed", 1}).encode(), "No player named zed"},
        {"reporting oneself", CmsgReport(ReportRequest{"ann", "me"}).encode(), "You cannot report yourself"},
        {"reporting an unknown player", CmsgReport(ReportRequest{"zed", "x"}).encode(),
         "No player named zed"},
        {"a report without a reason", CmsgReport(ReportRequest{"bob", ""}).encode(),
         "A reason is 1-200 bytes"},
        {"a reason on two lines", CmsgReport(ReportRequest{"bob", "a\nb"}).encode(), "A reason is"},
        {"an empty new password", CmsgPassword(PasswordChange{"pw-ann", ""}).encode(), "A password is 1-128"},
        {"a wrong old password", CmsgPassword(PasswordChange{"nope", "new"}).encode(), "Wrong password"},
    };
    // Each answer names the opcode of the request it refuses and must contain the expected text.
    for (const Case& c : cases) {
        ann->send(c.request);
        CommunityAnswer a = answerOf(*ann);
        EXPECT_EQ(a.done, 0) << c.what;
        EXPECT_EQ(a.request, c.request.getOpcode()) << c.what;
        EXPECT_NE(a.text.find(c.says), std::string::npos) << c.what << ": " << a.text;
    }
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT count(*) FROM reports"), "0");
    EXPECT_EQ(sqliteScalar(server.dbPath(), "SELECT count(*) FROM blocks"), "0");
    // Without the extension taken up, or with a bad flag: the connection closes.
    struct Violation {
        const char* what;
        bool community;
        WorldPacket request;
    };
    // These requests get no answer: the server closes the connection instead.
    const Violation violations[] = {
        {"a block without the extension", false, CmsgBlock(BlockRequest{"bob", 1}).encode()},
        {"a block flag of 2", true, CmsgBlock(BlockRequest{"bob", 2}).encode()},
        {"a report of a name that is not one", true, CmsgReport(ReportRequest{"a b", "x"}).encode()},
    };
    for (const Violation& v : violations) {
        // Each violation gets its own player, named vic0, vic1 and vic2 from the case's index in
        // the array.
        auto c = player("vic" + std::to_string(&v - violations), nullptr, v.community);
        c->send(v.request);
        EXPECT_TRUE(c->closedByServer()) << v.what;
    }
}

TEST_F(Community, AReportKeepsTheChatBetweenTheTwoAndRepeatedReportsAreLimited) {
    auto ann = player("ann");
    auto bob = player("bob");
    auto cy = player("cy");
    settle({ann.get(), bob.get(), cy.get()});
    // Ann waits for each line before the next is sent, so the lines arrive in a fixed order: ann,
    // cy, bob.
    for (auto& said : std::vector<std::pair<TestClient*, std::string>>{
             {ann.get(), "good game"}, {cy.get(), "unrelated"}, {bob.get(), "you cheat, idiot"}}) {
        said.first->send(CmsgChat(ChatRequest{said.second}).encode());
        SmsgChat line;
        ASSERT_TRUE(ann->waitFor(line));
    }
    ann->send(CmsgReport(ReportRequest{"Bob", "insults"}).encode());
    CommunityAnswer a = answerOf(*ann);
    ASSERT_EQ(a.done, 1) << a.text;
    EXPECT_NE(a.text.find("report of bob"), std::string::npos) << a.text;
    const std::string db = server.dbPath();
    // Only the lines by the two players involved are kept, each as "name: text" on its own line;
    // Cy's line is left out.
    EXPECT_EQ(sqliteScalar(db, "SELECT chat FROM reports"), "ann: good game\nbob: you cheat, idiot\n");
    EXPECT_EQ(sqliteScalar(db, "SELECT reason FROM reports"), "insults");
    EXPECT_TRUE(server.waitLog("report 1 by ann on bob"));
    // The admin tool lists each report as "reporter on reported: reason", with its chat lines
    // after "| ".
    ToolRun listed = runServerTool({"admin", "--db", db, "list-reports"});
    ASSERT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("ann on bob: insults"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("| bob: you cheat, idiot"), std::string::npos) << listed.output;
    // Two more go through, then the next waits.
    for (int i = 0; i < 2; ++i) {
        ann->send(CmsgReport(ReportRequest{"bob", "again " + std::to_string(i)}).encode());
        EXPECT_EQ(answerOf(*ann).done, 1) << i;
    }
    ann->send(CmsgReport(ReportRequest{"cy", "and you"}).encode());
    a = answerOf(*ann);
    EXPECT_EQ(a.done, 0);
    EXPECT_NE(a.text.find("reported often"), std::string::npos) << a.text;
    EXPECT_EQ(sqliteScalar(db, "SELECT count(*) FROM reports"), "3");
}

TEST_F(Community, APasswordChangesOnlyWithTheOldOne) {
    auto ann = player("ann");
    ann->send(CmsgPassword(PasswordChange{"pw-ann", "fresh secret"}).encode());
    CommunityAnswer a = answerOf(*ann);
    ASSERT_EQ(a.done, 1) << a.text;
    EXPECT_TRUE(server.waitLog("password changed for ann"));
    // The log must not contain the new password anywhere.
    EXPECT_EQ(server.log().find("fresh secret"), std::string::npos) << "a password reached the log";
    ann.reset();
    TestClient c;
    ASSERT_TRUE(c.connect(server.port()));
    // An empty name in the response means the login with the old password was refused.
    EXPECT_EQ(c.login("ann", "pw-ann").name, "") << "the old password still works";
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the failed login's back-off
    EXPECT_EQ(c.login("ann", "fresh secret").name, "ann") << c.refusal;
}

TEST_F(Community, ADeletedAccountLeavesAtOnceAndItsNameIsFree) {
    AuthResponse first;
    auto ann = player("ann", &first);
    // A wrong password answers with done 0 and the connection stays open.
    ann->send(CmsgDeleteAccount(AccountDeletion{"not it"}).encode());
    CommunityAnswer a = answerOf(*ann);
    EXPECT_EQ(a.done, 0);
    EXPECT_EQ(a.text, "Wrong password; your account stays");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // the wrong password's back-off
    ann->send(CmsgDeleteAccount(AccountDeletion{"pw-ann"}).encode());
    a = answerOf(*ann);
    ASSERT_EQ(a.done, 1) << a.text;
    EXPECT_EQ(a.request, static_cast<uint32_t>(CMSG_DELETE_ACCOUNT));
    // After a successful deletion the server closes the connection.
    EXPECT_TRUE(ann->closedByServer());
    EXPECT_TRUE(server.waitLog("account ann (" + std::to_string(first.id) + ") deleted by its player"));
    // The old name and password make a new account, not the old one.
    AuthResponse second;
    auto newcomer = player("ann", &second);
    EXPECT_NE(second.id, first.id);
    // The old row is kept under "~" followed by its id, with an empty hash, so the id is not
    // handed to the new account.
    EXPECT_EQ(
        sqliteScalar(server.dbPath(), "SELECT name FROM accounts WHERE id = " + std::to_string(first.id)),
        "~" + std::to_string(first.id));
    EXPECT_EQ(
        sqliteScalar(server.dbPath(), "SELECT hash FROM accounts WHERE id = " + std::to_string(first.id)),
        "");
}

} // namespace
