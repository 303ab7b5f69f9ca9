// The record's hashes: libsodium's BLAKE2b, on the native builds only (the
// WebAssembly match core reads records without checking them).
#include "record/record.h"

#include <sodium.h>

#include <fstream>
#include <iterator>

namespace record {

Hash hashBytes(const uint8_t* data, size_t n) {
    Hash h{};
    crypto_generichash(h.data(), h.size(), data, n, nullptr, 0);
    return h;
}

bool hashFile(const std::string& path, Hash& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out = hashBytes(bytes.data(), bytes.size());
    return true;
}

Hash hashPieces(const std::vector<PieceState>& pieces) {
    std::vector<uint8_t> b = encodePieces(pieces);
    return hashBytes(b.data(), b.size());
}

} // namespace record
