/*
 * Gives the harness entry points shared help: a per-process scratch directory, a writer that puts
 * input bytes into a file there for the file loaders, a switch that silences message boxes, and a
 * split of one input into several strings at NUL bytes.
 */
#include "fuzzinput.h"

#include "base/log.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

const std::string& workDir() {
    // Built once per process, on the first call. The pid in the name keeps parallel processes
    // apart, and mkdir's failure on an existing directory is ignored.
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelvik-fuzz-" + std::to_string(getpid());
        mkdir(d.c_str(), 0700);
        return d;
    }();
    return dir;
}

std::string writeFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = workDir() + "/" + name;
    const size_t slash = name.rfind('/');
    // Creates only the directory just before the last slash; deeper parents must already exist, or
    // fopen fails and the run aborts.
    if (slash != std::string::npos)
        mkdir((workDir() + "/" + name.substr(0, slash)).c_str(), 0700);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort(); // the harness itself is broken: no finding is meaningful
    if (size > 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
    return path;
}

void quiet() {
    unsetenv("ZELVIK_MSGBOX");
    setMessageBoxHandler([](const char*, const char*, MessageIcon) {});
}

std::vector<std::string> splitAtNul(const uint8_t* data, size_t size) {
    // Starts with one empty part, so n NUL bytes give n + 1 parts: "a\0\0b" gives "a", "" and "b",
    // and empty input gives one empty string.
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    return parts;
}

} // namespace fuzz
