// Runs the real zelvikfootball-server with a command (backup, admin) as an
// operator would, and takes its exit status and everything it printed.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct ToolRun {
    int status = -1;
    std::string output; // standard output and error together
};

inline ToolRun runServerTool(const std::vector<std::string>& args) {
    static int serial = 0;
    const std::string out = "/tmp/zelvik-tool-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    std::vector<std::string> argv = {std::string(ZELVIK_BINARY_DIR) + "/bin/zelvikfootball-server"};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun run;
    pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> c;
        for (std::string& a : argv)
            c.push_back(&a[0]);
        c.push_back(nullptr);
        execv(c[0], c.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    std::remove(out.c_str());
    return run;
}
