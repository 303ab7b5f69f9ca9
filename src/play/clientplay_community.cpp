// ClientPlay: blocks, reports and the own account (community extension).
#include "play/clientplay.h"

// Sends nothing and returns false without the community extension, without a session, or with a
// name that is empty or over 24 characters; the block flag goes as 1 to block and 0 to unblock.
bool ClientPlay::sendBlock(const std::string& name, bool block) {
    if (!communityOn() || !session_ || name.empty() || name.size() > 24)
        return false;
    send(CmsgBlock(BlockRequest{name, static_cast<uint8_t>(block ? 1 : 0)}).encode());
    return true;
}

bool ClientPlay::sendReport(const std::string& name, const std::string& reason) {
    // The reason must be 1 to maxReportReason characters, and the name 1 to 24 characters.
    if (!communityOn() || !session_ || name.empty() || name.size() > 24 || reason.empty() ||
        reason.size() > maxReportReason)
        return false;
    send(CmsgReport(ReportRequest{name, reason}).encode());
    return true;
}

bool ClientPlay::sendPasswordChange(const std::string& oldPassword, const std::string& newPassword) {
    // Both the old and the new password must be 1 to 128 characters long.
    if (!communityOn() || !session_ || oldPassword.empty() || oldPassword.size() > 128 ||
        newPassword.empty() || newPassword.size() > 128)
        return false;
    send(CmsgPassword(PasswordChange{oldPassword, newPassword}).encode());
    return true;
}

bool ClientPlay::sendDeleteAccount(const std::string& password) {
    if (!communityOn() || !session_ || password.empty() || password.size() > 128)
        return false;
    send(CmsgDeleteAccount(AccountDeletion{password}).encode());
    return true;
}

void ClientPlay::handle(const SmsgBlocks& m) {
    // A list that comes without the extension, or fails its own check, never reaches the listener.
    if (!communityOn() || !m.valid()) {
        refuse("SMSG_BLOCKS", "community not taken up, or a bad list");
        return;
    }
    listener_.onBlocks(m.names);
}

void ClientPlay::handle(const SmsgCommunity& m) {
    // Only answers to the four requests this file sends are accepted; any other request code is
    // refused as a bad answer.
    const bool known = m.request == CMSG_BLOCK || m.request == CMSG_REPORT || m.request == CMSG_PASSWORD ||
                       m.request == CMSG_DELETE_ACCOUNT;
    if (!communityOn() || !m.valid() || !known) {
        refuse("SMSG_COMMUNITY", "community not taken up, or a bad answer");
        return;
    }
    // The request is reported as done only when the flag is exactly 1.
    listener_.onCommunityAnswer(m.request, m.done == 1, m.text);
}
