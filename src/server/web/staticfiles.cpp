/*
 * Serves files from the web root. file resolves the root, refuses risky segments, and checks the
 * joined path with inside so that no segment or link leads out. It then reads the whole file into
 * the reply, trying the .gz twin first when gzip is accepted. contentTypeOf takes the type from
 * the first table row whose extension ends the name.
 */
#include "server/web/staticfiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
namespace http = boost::beast::http;

namespace {

// Files larger than this are not served from memory.
constexpr uintmax_t maxFileBytes = 32u << 20;

struct TypeRow {
    const char* extension;
    const char* type;
};
// Rows match by exact, case-sensitive suffix in this order, so "logo.PNG" falls through to
// application/octet-stream.
const TypeRow types[] = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".wasm", "application/wasm"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
    {".glb", "model/gltf-binary"},
    {".bin", "application/octet-stream"},
};

bool endsWith(const std::string& s, const char* tail) {
    size_t n = std::char_traits<char>::length(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The real path of `p` when it is a regular file inside `root` (both resolved
// through every link); empty otherwise.
std::string inside(const fs::path& root, const fs::path& p) {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec || !fs::is_regular_file(real, ec))
        return std::string();
    // Whole path components are compared, so with root /srv/web the file /srv/web2/a is refused:
    // its component web2 differs from web.
    auto r = root.begin(), q = real.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == real.end() || *q != *r)
            return std::string();
    return real.string();
}

bool readFile(const std::string& path, std::string& out) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    // A file over 32 MiB, or one whose size cannot be read, is refused before any byte is read.
    if (ec || size > maxFileBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

const char* contentTypeOf(const std::string& name) {
    for (const TypeRow& t : types)
        if (endsWith(name, t.extension))
            return t.type;
    return "application/octet-stream";
}

WebReply StaticFiles::file(const std::vector<std::string>& segments, bool acceptsGzip) const {
    std::error_code ec;
    // The root is resolved on every call; when it is missing, every file answers 404.
    fs::path root = fs::canonical(root_, ec);
    if (ec)
        return jsonError(http::status::not_found, "this server has no web pages");
    fs::path p = root;
    for (const std::string& s : segments) {
        // Hidden files (.git, .env) are never served.
        if (s.empty() || s[0] == '.' || s.find('\\') != std::string::npos)
            return jsonError(http::status::not_found, "no such file");
        p /= s;
    }
    std::string real = inside(root, p);
    if (real.empty())
        return jsonError(http::status::not_found, "no such file");
    WebReply r;
    // The type comes from the resolved plain name, so a .gz twin still carries the type of the
    // file it packs.
    r.contentType = contentTypeOf(real);
    r.cacheControl = "no-cache";
    if (acceptsGzip) {
        // The twin passes through inside too; when it is missing or over the size limit, the plain
        // file is sent instead.
        std::string packed = inside(root, p.string() + ".gz");
        if (!packed.empty() && readFile(packed, r.body)) {
            r.contentEncoding = "gzip";
            return r;
        }
    }
    if (!readFile(real, r.body))
        return jsonError(http::status::internal_server_error, "the file cannot be read");
    return r;
}
