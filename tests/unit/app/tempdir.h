// A private directory under the system temp folder, removed with its content.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    // mkdtemp replaces XXXXXX in place with a unique suffix and creates the folder with mode 0700;
    // tmpl.data() provides the writable buffer it needs.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelvik-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name, const std::string& content) const {
        std::string p = (path_ / name).string();
        // Binary mode writes the content byte for byte, with no line-end translation.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    std::string path(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& root() const { return path_; }

private:
    std::filesystem::path path_;
};
