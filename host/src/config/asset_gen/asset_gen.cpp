// Build tool: turns the UI build folder into the compiled-in asset table.
//
// Usage: corvane-asset-gen <input dir> <output stem>
// Writes <stem>.cpp (the table), <stem>.bin (compressed values) and <stem>.S
// (which embeds the .bin).
#include "config/perfect_hash.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace fs = std::filesystem;
using corvane::config::Displacement;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string compress(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
    size_t out_size = out.size();
    if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &out_size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(out_size);
    return out;
}

std::string sha256_source(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// The texts whose hashes admit the page's script elements, in document order:
// the inline text, or the empty text for an external script.
std::vector<std::string> page_script_texts(const std::string& html) {
    std::vector<std::string> texts;
    std::string lower = html;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    size_t pos = 0;
    while ((pos = lower.find("<script", pos)) != std::string::npos) {
        size_t tag_end = lower.find('>', pos);
        if (tag_end == std::string::npos)
            break;
        std::string tag = lower.substr(pos, tag_end - pos);
        size_t close = lower.find("</script", tag_end);
        if (close == std::string::npos)
            break;
        bool external = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                        tag.find("\nsrc=") != std::string::npos;
        texts.push_back(external ? std::string() : html.substr(tag_end + 1, close - tag_end - 1));
        pos = close;
    }
    return texts;
}

std::string c_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct Phf {
    uint64_t hash_key = 0;
    std::vector<Displacement> displacements;
    std::vector<size_t> slot_of; // key index -> slot
};

Phf build_phf(const std::vector<std::string>& keys) {
    const size_t n = keys.size();
    Phf phf;
    if (n == 0)
        return phf;
    const size_t buckets = std::max<size_t>(1, (n + 4) / 5);
    for (uint64_t seed = 1;; ++seed) {
        std::vector<corvane::config::PhfHashes> hashes;
        for (const auto& k : keys)
            hashes.push_back(corvane::config::phf_split(corvane::config::phf_hash(k, seed)));
        std::vector<std::vector<size_t>> by_bucket(buckets);
        for (size_t i = 0; i < n; ++i)
            by_bucket[hashes[i].g % buckets].push_back(i);
        std::vector<size_t> order(buckets);
        for (size_t i = 0; i < buckets; ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return by_bucket[a].size() > by_bucket[b].size(); });

        std::vector<bool> taken(n, false);
        std::vector<Displacement> disp(buckets, Displacement{0, 0});
        std::vector<size_t> slot_of(n);
        bool ok = true;
        for (size_t b : order) {
            const auto& members = by_bucket[b];
            if (members.empty())
                continue;
            bool placed = false;
            for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
                for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                    std::vector<size_t> slots;
                    bool clash = false;
                    for (size_t m : members) {
                        size_t s = corvane::config::phf_slot(hashes[m], Displacement{d1, d2}, n);
                        if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                            clash = true;
                            break;
                        }
                        slots.push_back(s);
                    }
                    if (clash)
                        continue;
                    for (size_t i = 0; i < members.size(); ++i) {
                        taken[slots[i]] = true;
                        slot_of[members[i]] = slots[i];
                    }
                    disp[b] = Displacement{d1, d2};
                    placed = true;
                }
            }
            if (!placed) {
                ok = false;
                break;
            }
        }
        if (ok) {
            phf.hash_key = seed;
            phf.displacements = disp;
            phf.slot_of = slot_of;
            return phf;
        }
    }
}

std::string displacement_array(const std::string& name, const std::vector<Displacement>& d) {
    std::ostringstream out;
    out << "const Displacement " << name << "[] = {";
    for (const auto& x : d)
        out << "{" << x.d1 << "u, " << x.d2 << "u}, ";
    if (d.empty())
        out << "{0u, 0u}";
    out << "};\n";
    return out.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: corvane-asset-gen <input dir> <output stem>\n";
        return 2;
    }
    const fs::path input = argv[1];
    const std::string stem = argv[2];
    if (!fs::is_directory(input)) {
        std::cerr << "corvane-asset-gen: " << input << " is not a folder; build the UI first\n";
        return 1;
    }

    std::map<std::string, fs::path> files; // key order
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
        if (!entry.is_regular_file())
            continue;
        std::string rel = fs::relative(entry.path(), input).generic_string();
        files["/" + rel] = entry.path();
    }

    std::vector<std::string> keys;
    std::vector<std::pair<size_t, size_t>> values;           // offset, size per key
    std::map<std::string, std::pair<size_t, size_t>> stored; // content -> location
    std::string blob;
    std::vector<std::string> global_hashes;
    std::map<std::string, std::vector<std::string>> page_hashes;

    for (const auto& [key, path] : files) {
        std::string content = read_file(path);
        auto found = stored.find(content);
        if (found == stored.end()) {
            std::string packed = compress(content);
            std::pair<size_t, size_t> where{blob.size(), packed.size()};
            blob += packed;
            found = stored.emplace(content, where).first;
        }
        keys.push_back(key);
        values.push_back(found->second);
        if (key.size() > 3 && key.compare(key.size() - 3, 3, ".js") == 0)
            global_hashes.push_back(sha256_source(content));
        if (key.size() > 5 && key.compare(key.size() - 5, 5, ".html") == 0) {
            for (const auto& text : page_script_texts(content))
                page_hashes[key].push_back(sha256_source(text));
        }
    }

    Phf phf = build_phf(keys);
    std::vector<size_t> by_slot(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        by_slot[phf.slot_of[i]] = i;

    std::vector<std::string> page_keys;
    for (const auto& [k, _] : page_hashes)
        page_keys.push_back(k);
    // The page map has its own hash key.
    Phf page_phf = build_phf(page_keys);

    std::ofstream bin(stem + ".bin", std::ios::binary);
    bin.write(blob.data(), static_cast<std::streamsize>(blob.size()));

    std::ofstream asm_out(stem + ".S");
    asm_out << "    .section .rodata\n    .global corvane_asset_blob\n    .type corvane_asset_blob, @object\n"
               "    .balign 16\ncorvane_asset_blob:\n    .incbin \""
            << fs::absolute(stem + ".bin").string() << "\"\n    .byte 0\n"
            << "    .section .note.GNU-stack,\"\",@progbits\n";

    std::ofstream cpp(stem + ".cpp");
    cpp << "// Generated by corvane-asset-gen. Do not edit.\n"
        << "#include \"config/asset_table.hpp\"\n\n"
        << "extern \"C\" const unsigned char corvane_asset_blob[];\n\n"
        << "namespace corvane::config {\nnamespace {\n\n";
    cpp << "const AssetEntry ENTRIES[] = {\n";
    for (size_t slot = 0; slot < by_slot.size(); ++slot) {
        size_t i = by_slot[slot];
        cpp << "    {" << c_string(keys[i]) << ", " << values[i].first << "u, " << values[i].second << "u},\n";
    }
    if (keys.empty())
        cpp << "    {\"\", 0u, 0u},\n";
    cpp << "};\n" << displacement_array("DISPLACEMENTS", phf.displacements);
    cpp << "const CspHash GLOBAL_HASHES[] = {\n";
    for (const auto& h : global_hashes)
        cpp << "    {CspHash::Kind::Script, " << c_string(h) << "},\n";
    if (global_hashes.empty())
        cpp << "    {CspHash::Kind::Script, \"\"},\n";
    cpp << "};\n";

    // Page hash lists, then the page map in slot order.
    size_t page_index = 0;
    std::vector<size_t> page_by_slot(page_keys.size());
    for (size_t i = 0; i < page_keys.size(); ++i)
        page_by_slot[page_phf.slot_of[i]] = i;
    for (const auto& k : page_keys) {
        cpp << "const CspHash PAGE_" << page_index++ << "[] = {\n";
        for (const auto& h : page_hashes[k])
            cpp << "    {CspHash::Kind::Script, " << c_string(h) << "},\n";
        if (page_hashes[k].empty())
            cpp << "    {CspHash::Kind::Script, \"\"},\n";
        cpp << "};\n";
    }
    cpp << "const PageHashesEntry PAGES[] = {\n";
    for (size_t slot = 0; slot < page_by_slot.size(); ++slot) {
        size_t i = page_by_slot[slot];
        cpp << "    {" << c_string(page_keys[i]) << ", PAGE_" << i << ", " << page_hashes[page_keys[i]].size()
            << "u},\n";
    }
    if (page_keys.empty())
        cpp << "    {\"\", nullptr, 0u},\n";
    cpp << "};\n" << displacement_array("PAGE_DISPLACEMENTS", page_phf.displacements);

    cpp << "\n} // namespace\n\n"
        << "const AssetTable& embedded_asset_table() {\n"
        << "    static const AssetTable table(AssetTable::Data{\n"
        << "        corvane_asset_blob, " << phf.hash_key << "u, ENTRIES, " << keys.size() << "u, DISPLACEMENTS, "
        << phf.displacements.size() << "u,\n"
        << "        GLOBAL_HASHES, " << global_hashes.size() << "u, PAGES, " << page_keys.size()
        << "u, PAGE_DISPLACEMENTS, " << page_phf.displacements.size() << "u, " << page_phf.hash_key << "u});\n"
        << "    return table;\n}\n\n} // namespace corvane::config\n";

    std::cout << "corvane-asset-gen: " << keys.size() << " files, " << stored.size() << " stored values, "
              << blob.size() << " compressed bytes, " << global_hashes.size() << " script hashes\n";
    return 0;
}
