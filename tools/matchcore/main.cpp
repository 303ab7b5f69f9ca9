// zelvikfootball-matchcore: the match core alone (no window, no network, no
// record signing), so that it builds natively, for aarch64 and to
// WebAssembly, and every build can be shown to play the same matches.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "options.h"
#include "scriptedmatch.h"
#include "statewriter.h"

int main(int argc, char** argv) {
    CoreOptions options;
    std::string error;
    if (!parseCoreArgs(argc, argv, options, error)) {
        std::fprintf(stderr, "zelvikfootball-matchcore: %s\n%s", error.c_str(), coreUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(coreUsage(), stdout);
        return 0;
    }
    const std::string form = options.data + "/playgrounds/default.form";
    const std::string arr = options.data + "/arrangements/default.arr";
    const std::string magic = options.data + "/Magic/Magic.txt";
    __world field;
    if (!field.loadForm(form.c_str())) {
        std::fprintf(stderr, "zelvikfootball-matchcore: cannot load the field file %s\n", form.c_str());
        return 2;
    }
    if (!field.loadArrangement(arr.c_str())) {
        std::fprintf(stderr, "zelvikfootball-matchcore: cannot load the arrangement file %s\n", arr.c_str());
        return 2;
    }
    for (uint64_t seed : options.seeds) {
        ScriptedMatch match(field, magic, seed);
        if (!match.ok(error)) {
            std::fprintf(stderr, "zelvikfootball-matchcore: %s\n", error.c_str());
            return 2;
        }
        StateWriter out(options.digest ? nullptr : stdout);
        match.play(options.until, out);
        if (options.digest)
            std::printf("seed %" PRIu64 " lines %" PRIu64 " digest %016" PRIx64 "\n", seed, out.lines(),
                        out.digest());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
