/*
 * Ends match records left open when a server stopped. endOrphanedMatches collects the .zfr files
 * whose last bytes lack the trailer signature, sorts them by path and passes each one to endOne.
 * endOne reads the record and takes it over through a Writer. It derives the last score and time
 * from the entries, stores an unrated "shutdown" result if both players' accounts are found, and
 * closes the file. The outcomes are tallied as ended, left or unreadable; files that another
 * writer still holds are skipped without being counted.
 */
#include "server/orphans.h"

#include "net/messages.h"
#include "record/record.h"
#include "server/accounts.h"
#include "server/serverlog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A finished record ends with the trailer's signature: most files are
// passed over after 8 bytes.
bool finished(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    char tail[sizeof record::kTrailerMagic] = {};
    // A file shorter than the signature fails the seek, so it counts as unfinished and goes on to
    // endOne.
    const bool read = std::fseek(f, -static_cast<long>(sizeof tail), SEEK_END) == 0 &&
                      std::fread(tail, 1, sizeof tail, f) == sizeof tail;
    std::fclose(f);
    return read && std::memcmp(tail, record::kTrailerMagic, sizeof tail) == 0;
}

enum class Outcome { ended, left, unreadable, busy };

Outcome endOne(const fs::path& path, AccountStore& store) {
    const std::string name = path.filename().string();
    record::Record rec;
    std::string error;
    if (!record::readFile(path.string(), rec, error)) {
        serverLog("record %s cannot be read to end its match: %s", name.c_str(), error.c_str());
        return Outcome::unreadable;
    }
    // Held first: a record still being written is not an orphan.
    record::Writer writer;
    // If the record cannot be taken over, it is skipped as busy: no result is stored and no end is
    // written.
    if (!writer.resume(path.string(), rec, error))
        return Outcome::busy;
    uint32_t hostScore = 0, guestScore = 0;
    double lastTime = 0.0;
    // The score is that of the last goal entry, and the time is the latest of all the entries;
    // goals at 1:0 and then 1:1 leave 1:1.
    for (const record::Entry& e : rec.entries) {
        lastTime = std::max(lastTime, e.time);
        if (e.type == record::goal) {
            hostScore = e.hostScore;
            guestScore = e.guestScore;
        }
    }
    // A record already marked ended only needs its index; its result is not stored a second time.
    if (!rec.ended) {
        Account host, guest;
        const AccountStore::Lookup h = store.find(rec.header.hostName, host);
        const AccountStore::Lookup g = store.find(rec.header.guestName, guest);
        // If either lookup fails, the file is counted as left, and no end or result is written.
        if (h == AccountStore::Lookup::Failed || g == AccountStore::Lookup::Failed)
            return Outcome::left;
        if (h == AccountStore::Lookup::Found && g == AccountStore::Lookup::Found) {
            MatchResult r;
            r.host = host.id;
            r.guest = guest.id;
            r.hostScore = hostScore;
            r.guestScore = guestScore;
            r.outcome = hostScore > guestScore   ? MatchOutcome::HostWon
                        : guestScore > hostScore ? MatchOutcome::GuestWon
                                                 : MatchOutcome::Drawn;
            r.reason = "shutdown";
            // Converts the start from milliseconds and adds the last entry time: a start of
            // 1000000 ms and a last time of 90.5 give 1000.0 and 1090.5.
            r.started = static_cast<double>(rec.header.startMs) / 1000.0;
            r.ended = r.started + lastTime;
            // As a shutdown ends it: counted, rating left alone.
            r.rated = false;
            r.record = name;
            r.uid = matchUid(host.id, guest.id, rec.header.startMs);
            // If the result cannot be stored, the file is counted as left and no end is written.
            if (!store.recordResult(r))
                return Outcome::left;
            serverLog("match of %s against %s in %s ended at the restart, %u : %u", host.name.c_str(),
                      guest.name.c_str(), name.c_str(), hostScore, guestScore);
        } else {
            // A deleted account: nothing to count it for.
            serverLog("match in %s ended at the restart without a result: a player is gone", name.c_str());
        }
    }
    if (rec.ended)
        writer.closeWithIndex();
    else
        writer.end(lastTime, static_cast<uint32_t>(EndReasonCode::shutdown), "shutdown", hostScore,
                   guestScore);
    return Outcome::ended;
}

} // namespace

OrphanCount endOrphanedMatches(const std::string& folder, AccountStore& store) {
    OrphanCount count;
    std::error_code ec;
    std::vector<fs::path> open;
    // A directory error stops the listing quietly, leaving only the files found so far; the
    // extension is checked first, so finished() opens only .zfr files.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".zfr" && it->is_regular_file(ec) && !finished(it->path()))
            open.push_back(it->path());
    // In the order they started: a player's results count in that order.
    std::sort(open.begin(), open.end());
    for (const fs::path& p : open) {
        switch (endOne(p, store)) {
        case Outcome::ended:
            ++count.ended;
            break;
        case Outcome::left:
            ++count.left;
            break;
        case Outcome::unreadable:
            ++count.unreadable;
            break;
        // Busy files are not counted in any tally.
        case Outcome::busy:
            break;
        }
    }
    return count;
}
