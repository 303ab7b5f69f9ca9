/*
 * Passes the stored time-server setting and the game server's address and port to parseTimeServer.
 */
#include "game/timesetting.h"

#include "app/core/appwindow.h"

TimeServerAddress timeServerSetting(const AppWindow& settings) {
    return parseTimeServer(settings.timeServer, settings.serverAddr, settings.serverPort);
}
