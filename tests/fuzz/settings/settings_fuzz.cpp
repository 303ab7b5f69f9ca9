// config.ini: the key=value reader and the settings record filled from it, and
// the rewrite that the settings program and the Options screen make of it.
#include "fuzzinput.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"
#include "app/core/settingsfile.h"
#include "app/core/settingsform.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::quiet(), true);
    (void)ready;
    const std::string path = fuzz::writeFile("config.ini", data, size);
    AppWindow window;
    readSettings(window, path.c_str());

    // Every value the file holds goes through the Options screen's check; the
    // rewrite keeps the file's lines and reads back to the same values.
    const std::string text(reinterpret_cast<const char*>(data), size);
    SettingsUpdate u = mergeSettings(text, {});
    for (const auto& kv : u.values)
        checkSettingValue(kv.first, kv.second);
    checkForm(formValues(window));
    const std::string rewritten = rewriteSettings(text, u.values);
    if (rewritten.size() < text.size())
        std::abort(); // no line is lost
    SettingsUpdate again = mergeSettings(rewritten, {});
    if (again.values != u.values)
        std::abort();
    return 0;
}
