/*
 * Starts and stops a throwaway redis-server child process for a test. start finds the program on
 * PATH (with /usr/bin and /usr/sbin added), makes a scratch folder under /tmp once, forks and
 * execs the server there with saving and the append-only file off and its output in redis.log,
 * then polls with PING until it answers, the child exits, or 30 s pass. stop kills the child and
 * reaps it. The folder outlives stop, so a later start reuses it; only the destructor removes it.
 */
#include "redisserver.h"
#include "freeport.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Connects to the loopback port and sends an inline PING. It is true only if all six bytes go out
// and exactly five bytes come back reading +PONG, so a refused connect, a short send or a short
// reply all count as not up yet.
bool answers(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const char ping[] = "PING\r\n";
        char buf[16] = {};
        ok = ::send(fd, ping, sizeof ping - 1, MSG_NOSIGNAL) == sizeof ping - 1 &&
             ::recv(fd, buf, 5, MSG_WAITALL) == 5 && std::string(buf, 5) == "+PONG";
    }
    ::close(fd);
    return ok;
}

} // namespace

std::string RedisServer::program() {
    const char* path = std::getenv("PATH");
    // The system folders go after PATH, so the server is still found when PATH is unset; the first
    // executable match wins.
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/bin:/usr/sbin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && ::access((d + "/redis-server").c_str(), X_OK) == 0)
            return d + "/redis-server";
    return std::string();
}

RedisServer::~RedisServer() {
    stop();
    // Only a folder whose path starts with the mkdtemp prefix is removed, so an empty dir_ from a
    // start that never ran causes no shell command.
    if (dir_.rfind("/tmp/zelvik-redis-", 0) == 0) {
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
    }
}

bool RedisServer::start(std::string& error, uint16_t port) {
    std::string prog = program();
    if (prog.empty()) {
        error = "redis-server is not installed";
        return false;
    }
    if (dir_.empty()) {
        char tmpl[] = "/tmp/zelvik-redis-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            error = "cannot make a scratch folder";
            return false;
        }
        dir_ = tmpl;
    }
    // With no port asked for, a child that exits before answering leads to a new port and another
    // try, up to five. An asked-for port gets one try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = port ? port : freeLoopbackPort();
        std::vector<std::string> argv = {prog,     "--port",       std::to_string(port_),
                                         "--bind", "127.0.0.1",    "--save",
                                         "",       "--appendonly", "no",
                                         "--dir",  dir_,           "--daemonize",
                                         "no"};
        // execv needs mutable pointers ending in a null. They point into argv's strings, so argv
        // must stay alive until the exec.
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(&a[0]);
        args.push_back(nullptr);
        std::string log = dir_ + "/redis.log";
        // In the child, stdout and stderr are appended to the log across attempts,
        // PR_SET_PDEATHSIG kills the server if the test process dies, and 127 is the exit status
        // if execv fails.
        pid_ = ::fork();
        if (pid_ < 0) {
            error = "fork failed";
            return false;
        }
        if (pid_ == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execv(args[0], args.data());
            _exit(127);
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            if (answers(port_))
                return true;
            int status = 0;
            // A child that has already exited is reaped here and pid_ is cleared. That ends the
            // wait as a failed attempt rather than a timeout.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Still running after 30 s without answering: the child is killed and reported as a
        // timeout, with no retry.
        if (pid_ > 0) {
            stop();
            error = "redis-server did not answer within 30 s";
            return false;
        }
        if (port)
            break; // that very port was asked for
    }
    error = "redis-server would not start (see " + dir_ + "/redis.log)";
    return false;
}

// Does nothing when no child is running. Otherwise SIGKILL and a blocking waitpid leave no zombie,
// and pid_ is reset so the destructor's own stop is a no-op.
void RedisServer::stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}
