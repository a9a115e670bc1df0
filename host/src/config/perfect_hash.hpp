// The hash-and-displace lookup shared by the asset-table generator and reader.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::config {

struct Displacement {
    std::uint32_t d1;
    std::uint32_t d2;
};

inline std::uint64_t phf_hash(std::string_view key, std::uint64_t hash_key) {
    // FNV-1a over the key bytes, seeded by the table's key.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ hash_key;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    // Final mix so the high and low halves are independent enough to split.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

struct PhfHashes {
    std::uint32_t g;
    std::uint32_t f1;
    std::uint32_t f2;
};

inline PhfHashes phf_split(std::uint64_t h) {
    return {static_cast<std::uint32_t>(h >> 42), static_cast<std::uint32_t>(h & 0x1fffff),
            static_cast<std::uint32_t>((h >> 21) & 0x1fffff)};
}

inline std::uint64_t phf_slot(const PhfHashes& hashes, const Displacement& d, std::uint64_t slots) {
    return (std::uint64_t(hashes.f1) + std::uint64_t(d.d1) * hashes.f2 + d.d2) % slots;
}

} // namespace corvane::config
