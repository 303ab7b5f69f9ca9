// zelvikfootball-matchcore: the match core alone (no window, no network, no
// record signing), so that it builds natively, for aarch64 and to
// WebAssembly, and every build can be shown to play the same matches.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "options.h"
#include "recordreplay.h"
#include "scriptedmatch.h"
#include "sim/fieldcatalog.h"
#include "statewriter.h"
#ifdef ZELVIK_RECORD_WRITER
#include "recordout.h"
#endif

namespace {

// Run-time failures exit with status 1; bad command lines exit with 2 instead.
int fail(const std::string& why) {
    std::fprintf(stderr, "zelvikfootball-matchcore: %s\n", why.c_str());
    return 1;
}

// One line a match, the line count and the digest as 16 hex digits, is enough to compare two
// builds.
void printDigest(const std::string& what, const StateWriter& out) {
    std::printf("%s lines %" PRIu64 " digest %016" PRIx64 "\n", what.c_str(), out.lines(), out.digest());
}

} // namespace

int main(int argc, char** argv) {
    CoreOptions options;
    std::string error;
    // On a bad argument the usage follows the message, and the exit status is 2.
    if (!parseCoreArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "zelvikfootball-matchcore: %s\n%s", error.c_str(), coreUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(coreUsage(), stdout);
        return 0;
    }
    // A replay loads its starting pieces from the record's header, so this path returns before the
    // default field is read.
    if (!options.record.empty()) {
        // With --digest the writer gets no stream and only counts and hashes the lines.
        StateWriter out(options.digest ? nullptr : stdout);
        if (!replayRecord(options.record, options.data, out, error))
            return fail(error);
        if (options.digest)
            printDigest("record", out);
        // A failed flush of stdout, such as a closed pipe or a full disk, becomes exit status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const std::string form = fieldPath(options.data, "default");
    const std::string arr = formationPath(options.data, "default");
    const std::string magic = options.data + "/Magic/Magic.txt";
    World field;
    if (!field.loadForm(form.c_str())) {
        std::fprintf(stderr, "zelvikfootball-matchcore: cannot load the field file %s\n", form.c_str());
        return 2;
    }
    if (!field.loadArrangement(arr.c_str())) {
        std::fprintf(stderr, "zelvikfootball-matchcore: cannot load the arrangement file %s\n", arr.c_str());
        return 2;
    }
    if (!options.writeRecord.empty()) {
#ifdef ZELVIK_RECORD_WRITER
        // forRecord keeps the pieces as loaded and brings every action on time. seeds[0] is the
        // only seed, because parseCoreArgs demands exactly one with --write-record.
        ScriptedMatch match(field, magic, options.seeds[0], true);
        RecordOut record;
        if (!match.ok(error) || !record.open(options.writeRecord, form, arr, field, error))
            return fail(error);
        // No states are printed while a record is written; the record file is the only output.
        StateWriter out(nullptr);
        match.play(options.until, out, &record);
        return 0;
#else
        return fail("this build cannot write records (their hashes need libsodium): use the native one");
#endif
    }
    // Each seed plays its own match from the same loaded field, because ScriptedMatch copies the
    // field, so one match cannot change the next.
    for (uint64_t seed : options.seeds) {
        ScriptedMatch match(field, magic, seed);
        if (!match.ok(error))
            return fail(error);
        StateWriter out(options.digest ? nullptr : stdout);
        match.play(options.until, out);
        if (options.digest)
            printDigest("seed " + std::to_string(seed), out);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
