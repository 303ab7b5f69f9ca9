// Finds and loads the video module (zelvikfootball-video.so) the first time a
// video is opened. It is looked for beside the executable (the build tree) and
// in ../lib/zelvikfootball/modules/ from it (the installed package), never
// elsewhere.
#pragma once

#include <string>

struct ZelvikVideoApi;

namespace videoloader {

// The module's functions, loaded on the first call; null when the module is
// missing or does not fit, with the reason in whyNot (and logged once).
const ZelvikVideoApi* api(std::string* whyNot = nullptr);

// Starts loading the module on another thread, once; api() waits for it to
// finish. The loading screen calls it so that the load overlaps its fade.
void preload();

// Makes the next api() load this file instead (empty: the usual places again).
// A module already loaded stays mapped. For tests.
void useModuleFile(const std::string& path);

// The file name of the module.
constexpr const char* moduleName = "zelvikfootball-video.so";

} // namespace videoloader
