/*
 * Deletes the .zfr regular files in one directory last written more than the given number of days
 * ago, and counts them; only a failure to read the directory returns false.
 */
#include "server/recordfiles.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

bool removeOldRecords(const std::string& dir, unsigned days, size_t& removed, std::string& error) {
    removed = 0;
    std::error_code ec;
    // Each day counts as 24 hours, so with 0 days every file written before now is old enough.
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(24) * days;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        error = "cannot read " + dir + ": " + ec.message();
        return false;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            error = "cannot read " + dir + ": " + ec.message();
            return false;
        }
        const fs::path& p = it->path();
        if (p.extension() != ".zfr" || !it->is_regular_file(ec))
            continue;
        auto written = fs::last_write_time(p, ec);
        // A file whose write time cannot be read is kept.
        if (ec || written >= limit)
            continue;
        if (fs::remove(p, ec))
            ++removed;
    }
    return true;
}
