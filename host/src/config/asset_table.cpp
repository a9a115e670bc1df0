/*
 * Looks up compiled-in assets by key and unpacks them on request. Two perfect-hash maps, one for
 * assets and one for page script hashes, share the same lookup and differ only in their arrays and
 * hash key. The table only points to its data, so the arrays must outlive it.
 */
#include "config/asset_table.hpp"

#include <memory>

#include <brotli/decode.h>

namespace corvane::config {

namespace {

// The key's hash picks a displacement, which together with the hash gives one slot, so a lookup
// costs a single comparison. Entries must be in slot order for exactly this hash_key.
template <typename Entry>
const Entry* phf_find(std::string_view key, std::uint64_t hash_key, const Entry* entries, std::size_t count,
                      const Displacement* displacements, std::size_t displacement_count) {
    // Also keeps the modulo below from dividing by zero.
    if (count == 0 || displacement_count == 0)
        return nullptr;
    auto hashes = phf_split(phf_hash(key, hash_key));
    const auto& d = displacements[hashes.g % displacement_count];
    const Entry& entry = entries[phf_slot(hashes, d, count)];
    // An unknown key lands on some occupied slot too, so only this comparison tells a hit from a
    // miss.
    return entry.key == key ? &entry : nullptr;
}

} // namespace

const AssetEntry* AssetTable::find(std::string_view key) const {
    return phf_find(key, m_data.hash_key, m_data.entries, m_data.entry_count, m_data.displacements,
                    m_data.displacement_count);
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (!entry)
        return std::nullopt;

    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::string out;
    const std::uint8_t* next_in = m_data.blob + entry->offset;
    std::size_t available_in = entry->size;
    char buffer[64 * 1024];
    // The decoder advances next_in and available_in itself, while the output buffer is reused each
    // round. A 150,000-byte value needs at least three rounds of 65,536 bytes.
    for (;;) {
        std::uint8_t* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        std::size_t available_out = sizeof buffer;
        auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return std::nullopt; // truncated value
    }
}

std::vector<CspHash> AssetTable::csp_hashes(std::string_view page_key) const {
    // A page that is not in the map still gets the global hashes.
    std::vector<CspHash> hashes(m_data.global_hashes, m_data.global_hashes + m_data.global_hash_count);
    if (const auto* page = phf_find(page_key, m_data.page_hash_key, m_data.pages, m_data.page_count,
                                    m_data.page_displacements, m_data.page_displacement_count))
        hashes.insert(hashes.end(), page->hashes, page->hashes + page->count);
    return hashes;
}

} // namespace corvane::config
