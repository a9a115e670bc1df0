// The web assets compiled into the executable, and their script hashes.
#pragma once

#include "config/perfect_hash.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::config {

struct CspHash {
    enum class Kind { Script, Style };
    Kind kind;
    // "'sha256-…'"
    std::string_view source;
};

struct AssetEntry {
    std::string_view key;
    std::size_t offset; // into the compressed blob
    std::size_t size;
};

struct PageHashesEntry {
    std::string_view key;
    const CspHash* hashes;
    std::size_t count;
};

// A constant table made at build time. Values stay brotli-compressed and are
// decompressed on every get(); nothing is cached.
class AssetTable {
public:
    struct Data {
        const unsigned char* blob;
        std::uint64_t hash_key;
        const AssetEntry* entries;
        std::size_t entry_count;
        const Displacement* displacements;
        std::size_t displacement_count;
        const CspHash* global_hashes;
        std::size_t global_hash_count;
        const PageHashesEntry* pages;
        std::size_t page_count;
        const Displacement* page_displacements;
        std::size_t page_displacement_count;
        std::uint64_t page_hash_key;
    };

    explicit AssetTable(const Data& data) : m_data(data) {}

    // The decompressed bytes, or nothing when the key is absent or its value
    // does not decompress.
    std::optional<std::string> get(std::string_view key) const;

    // The global script hashes followed by those listed for the page.
    std::vector<CspHash> csp_hashes(std::string_view page_key) const;

    std::size_t size() const { return m_data.entry_count; }

private:
    const AssetEntry* find(std::string_view key) const;

    Data m_data;
};

// The table generated from the UI build.
const AssetTable& embedded_asset_table();

} // namespace corvane::config
