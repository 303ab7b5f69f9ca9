// Match records as the replay tool reads them: any bytes, whole or cut short.
// What parses must hold together: piece indices in range, times finite.
#include "fuzzinput.h"

#include "record/record.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    record::Record r;
    std::string error;
    if (!record::parse(data, size, r, error)) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    for (const record::StartPiece& p : r.header.pieces)
        if (p.index >= 11 || !std::isfinite(p.x) || !std::isfinite(p.y))
            std::abort();
    for (const record::Entry& e : r.entries) {
        if (!std::isfinite(e.time) || e.time < 0.0)
            std::abort();
        if (e.type == record::kick && e.piece >= 11)
            std::abort();
        if (e.type == record::keyframe && (e.pieces.size() > 11 || record::hashPieces(e.pieces) != e.hash))
            std::abort();
    }
    return 0;
}
