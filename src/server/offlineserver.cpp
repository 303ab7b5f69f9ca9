/*
 * Builds the offline server in dependency order: field rules and an in-memory store, then the
 * authenticator, inline logins, lobby and tokens, and last the context that every session shares.
 * A load failure sets ok_ but does not stop construction.
 */
#include "server/offlineserver.h"

OfflineServer::OfflineServer(const std::string& dataDir, const ServerConfig& c)
    : config(c), backoff_(c.backoffSeconds, c.backoffMaxSeconds) {
    ok_ = field_.load(dataDir, error_) && store_.open(":memory:", error_);
    auth_ = std::make_unique<Authenticator>(store_, hasher_, config.registration);
    logins_ = std::make_unique<InlineLogins>(*auth_);
    lobby_ = std::make_unique<Lobby>(lobbyLimits(config), field_, store_, clock);
    tokens_ = std::make_unique<ResumeTokens>(config.tokenSeconds);
    context_.reset(new ServerContext{config, *lobby_, *logins_, backoff_, clock, counters_, *tokens_, nullptr,
                                     &store_, std::string()});
}
