/*
 * Builds the lobby screen from its layout file and wires its scroll buttons, chat and exit;
 * several other buttons and lists get handlers that do nothing. Each update enables the chat
 * button only while there is text, and gives the button pairs b2/b3 and b4/b5 a shared hover and
 * pressed look. Keys and left clicks go to the screen first; apart from Enter and Escape, they are
 * then passed on to the current scene.
 */
#include "game/MultiplayerMenuInterface.h"

#include "app/core/globals.h"
#include "game/MainMenuInterface.h"
#include "platform/keys.h"
#include "scene/scene.h"

MultiplayerMenuInterface::MultiplayerMenuInterface() {
    registerCallback("PlayerListBtnUpOnClick", [this](Interface&) { players.scrollUp(); });
    registerCallback("PlayerListBtnDownOnClick", [this](Interface&) { players.scrollDown(); });
    registerCallback("InvitationListBtnUpOnClick", [this](Interface&) { invitations.scrollUp(); });
    registerCallback("InvitationListBtnDownOnClick", [this](Interface&) { invitations.scrollDown(); });
    registerCallback("ChatListBtnUpOnClick", [this](Interface&) { chat.scrollUp(); });
    registerCallback("ChatListBtnDownOnClick", [this](Interface&) { chat.scrollDown(); });
    registerCallback("ChatBtnOnClick", [this](Interface&) { echoChat(); });
    registerCallback("ExitBtnOnClick", [](Interface&) {
        if (mainMenuInterface) mainMenuInterface->activate();
    });
    for (const char* name : {"MapBtnOnClick", "InviteBtnOnClick", "InviteAllBtnOnClick", "AcceptBtnOnClick",
                             "AcceptAnyBtnOnClick", "PlayerListOnClick", "InvitationListOnClick", "ChatListOnClick"})
        registerCallback(name, [](Interface&) {});
    build({&panel, &ad, &b1, &b2, &b3, &b4, &b5, &players, &players.upButton, &players.downButton, &invitations,
           &invitations.upButton, &invitations.downButton, &b6, &chat, &chat.upButton, &chat.downButton, &chatText,
           &chatButton, &bottom},
          "Data/interface/multiplayermenu.txt");
}

// shown looks pointed or pressed when either button of the pair is, so the two act as one control.
void MultiplayerMenuInterface::shareLook(IButton& shown, const IButton& other) {
    shown.pointed = hovered == &shown || hovered == &other;
    shown.pressed = pressed == &shown || pressed == &other;
}

void MultiplayerMenuInterface::update(float dt) {
    Interface::update(dt);
    // This is rechecked every pass, so the button follows the chat field as the player types or
    // clears it.
    chatButton.enabled = !chatText.text().empty();
    shareLook(b2, b3);
    shareLook(b4, b5);
}

void MultiplayerMenuInterface::echoChat() {
    // The text only goes into the local chat list. Clearing the field afterwards means a second
    // Enter finds it empty and adds nothing.
    if (chatText.text().empty()) return;
    chat.addItem(chatText.text(), nullptr);
    chatText.setText("");
}

void MultiplayerMenuInterface::keyDown(int key) {
    Interface::keyDown(key);
    // Enter sends the chat line, the same as the chat button.
    if (key == VK_RETURN) echoChat();
    else if (key == VK_ESCAPE) {
        if (mainMenuInterface) mainMenuInterface->activate();
    } else if (currentScene) {
        // Other keys go to the scene, narrowed to one byte by the cast.
        currentScene->keyDown(static_cast<unsigned char>(key));
    }
}

void MultiplayerMenuInterface::lButtonDown() {
    Interface::lButtonDown();
    // The scene gets every left click after the screen has handled it.
    if (currentScene) currentScene->lButtonDown();
}
