/*
 * Locates the video module, maps it with dlopen and hands out its function table, loading at most
 * once until useModuleFile resets the state. All shared loading state sits behind one mutex, so a
 * call to api() while the preload thread is loading waits for it and then returns the same result.
 * load() tries the chosen file, or else two places derived from the executable's directory, and
 * collects the reason of every candidate that fails.
 */
#include "render/videoloader.h"

#include "base/log.h"
#include "render/videocodec/videoapi.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <system_error>
#include <vector>

namespace videoloader {
namespace {

std::mutex lock;
bool tried = false;
const ZelvikVideoApi* loaded = nullptr;
std::string failure;
std::string chosenFile;

// Directory of the running executable from /proc/self/exe; readlink does not terminate the text,
// so n gives its length. Empty on failure, which makes load() look under the filesystem root.
std::string executableDir() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

// Every function pointer must be set and the table at least as large as this build's, so a module
// whose table is longer still fits.
bool complete(const ZelvikVideoApi& a) {
    return a.version == ZELVIK_VIDEO_API_VERSION && a.size >= sizeof(ZelvikVideoApi) && a.create &&
           a.destroy && a.open && a.close && a.width && a.height && a.frameCount && a.frameDuration &&
           a.decodedIndex && a.frame;
}

// One candidate file: the table, or null with the reason.
const ZelvikVideoApi* loadFrom(const std::string& file, std::string& why) {
    if (access(file.c_str(), F_OK) != 0) {
        why = file + ": no such file";
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* e = dlerror();
        why = e ? e : file + ": cannot be loaded";
        return nullptr;
    }
    auto entry = reinterpret_cast<ZelvikVideoEntry>(dlsym(handle, ZELVIK_VIDEO_ENTRY));
    const ZelvikVideoApi* table = entry ? entry(ZELVIK_VIDEO_API_VERSION) : nullptr;
    if (!table || !complete(*table)) {
        why = file + ": not a video module of this version of the game";
        dlclose(handle);
        return nullptr;
    }
    // Stays loaded for the life of the process: decoders may outlive any owner.
    return table;
}

const ZelvikVideoApi* load(std::string& why) {
    std::vector<std::string> candidates;
    if (!chosenFile.empty()) {
        candidates.push_back(chosenFile);
    } else {
        const std::string dir = executableDir();
        candidates.push_back(dir + "/" + moduleName);
        candidates.push_back(dir + "/../lib/zelvikfootball/modules/" + moduleName);
    }
    std::string reasons;
    for (const std::string& file : candidates) {
        std::string one;
        if (const ZelvikVideoApi* table = loadFrom(file, one))
            return table;
        // Reasons are joined with "; ", e.g. "a: no such file; b: no such file" when both places
        // fail.
        reasons += (reasons.empty() ? "" : "; ") + one;
    }
    why = reasons;
    return nullptr;
}

} // namespace

const ZelvikVideoApi* api(std::string* whyNot) {
    std::lock_guard<std::mutex> hold(lock);
    // tried makes a failed load final: the warning is logged once and later calls return null
    // without retrying, each adding the stored reason to whyNot.
    if (!tried) {
        tried = true;
        loaded = load(failure);
        if (!loaded)
            mainLog.writeWarning("Video support cannot be loaded, videos are skipped: %s", failure.c_str());
    }
    if (!loaded && whyNot)
        *whyNot = "video support cannot be loaded: " + failure;
    return loaded;
}

namespace {
// After the state above: destroyed first, so that its wait at exit still finds it.
std::mutex preloadLock;
std::future<void> preloading;
} // namespace

void preload() {
    std::lock_guard<std::mutex> hold(preloadLock);
    // A valid future means a preload was already started; the future from std::async waits for its
    // thread when destroyed at exit.
    if (preloading.valid())
        return;
    try {
        preloading = std::async(std::launch::async, [] { api(); });
    } catch (const std::system_error&) {
        // No thread to be had: the first video loads the module itself.
    }
}

void useModuleFile(const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    chosenFile = path;
    // Clears the cached outcome so the next api() loads again; the module mapped before is not
    // closed.
    tried = false;
    loaded = nullptr;
    failure.clear();
}

} // namespace videoloader
