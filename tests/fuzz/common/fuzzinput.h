// Helpers shared by the fuzz targets: the loaders read files by path, so the
// input is written to a file of this process first; message boxes and logs stay
// quiet so that a run prints only what libFuzzer says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A folder of this process under the temporary directory, made on first use.
const std::string& workDir();

// Writes the bytes to workDir()/name and returns the path.
std::string writeFile(const std::string& name, const uint8_t* data, size_t size);

// Silences message boxes (the main log is never opened, so it writes nothing).
void quiet();

// The input cut at NUL bytes (the last piece may be empty).
std::vector<std::string> splitAtNul(const uint8_t* data, size_t size);

} // namespace fuzz
