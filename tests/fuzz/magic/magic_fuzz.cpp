// Magic.txt: the spell reader, then the spells at work on the shipped field so
// that the values the reader lets through meet the code that uses them.
#include "fuzzinput.h"

#include "sim/spells/clallspell.h"
#include "sim/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const World shipped = [] {
        fuzz::quiet();
        World w;
        if (!w.loadForm(ZELVIK_SOURCE_DIR "/Data/playgrounds/default.form") ||
            !w.loadArrangement(ZELVIK_SOURCE_DIR "/Data/arrangements/default.arr"))
            std::abort(); // without the field nothing below is reached
        return w;
    }();
    const std::string path = fuzz::writeFile("Magic.txt", data, size);
    World world = shipped;
    ClAllSpell spells(world, path);
    spells.init();
    for (const auto& spell : spells.spells()) {
        spells.selectByKey(spell->key);
        for (size_t piece = 0; piece < world.dibs.size(); ++piece) {
            world.dibs[piece].selected = piece == 0;
            spells.castAll(static_cast<int>(piece), 0, 0);
        }
        spells.update(0.5f);
    }
    spells.update(30.0f);
    return 0;
}
