// What several instances share, for a test: a PostgreSQL with the database
// "zelvik" and a Redis, both its own.
#pragma once

#include "pgserver.h"
#include "redisserver.h"

#include <string>
#include <vector>

struct TestCluster {
    // Empty when this machine can run one; else why not, for GTEST_SKIP.
    static std::string missing() {
        if (PgServer::binDir().empty() || RedisServer::program().empty())
            return "PostgreSQL or redis-server is not installed; scripts/install-packages installs them";
        return "";
    }
    bool start(std::string& error) {
        return pg.start(error) && pg.createDatabase("zelvik", error) && redis.start(error);
    }
    // An instance's flags for both.
    std::vector<std::string> serverArgs() const {
        std::vector<std::string> args = pg.serverArgs("zelvik");
        args.insert(args.end(), {"--bus", redis.url()});
        return args;
    }

    PgServer pg;
    RedisServer redis;
};
