// The web pages from a folder: a file only from inside it (no "..", no
// symbolic link that leads out, no hidden file), with its content type, and
// its stored .gz twin when the browser takes gzip.
#pragma once

#include "server/web/routes.h"

#include <string>
#include <vector>

class StaticFiles {
public:
    explicit StaticFiles(std::string root) : root_(std::move(root)) {}

    // The file the segments name (already decoded and checked by parseTarget).
    WebReply file(const std::vector<std::string>& segments, bool acceptsGzip) const;

    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// The content type of a file name by its extension.
const char* contentTypeOf(const std::string& name);
