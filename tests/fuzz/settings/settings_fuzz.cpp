// config.ini: the key=value reader and the settings record filled from it.
#include "fuzzinput.h"

#include "app/core/appwindow.h"
#include "app/core/properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzz::quiet(), true);
    (void)ready;
    const std::string path = fuzz::writeFile("config.ini", data, size);
    AppWindow window;
    readSettings(window, path.c_str());
    return 0;
}
