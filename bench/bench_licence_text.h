// The 20 MB text of the PalmDoc and book-write benchmarks: the system's
// licences, repeated to the size, read once per program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quil::bench {

inline const std::vector<uint8_t>& licence_text_20mb()
{
    static std::vector<uint8_t> t = [] {
        std::vector<uint8_t> out;
        std::vector<std::string> sources;
        for (const auto& e : std::filesystem::directory_iterator("/usr/share/common-licenses"))
            sources.push_back(e.path().string());
        while (out.size() < (20u << 20) && !sources.empty())
            for (const std::string& s : sources) {
                std::ifstream in(s, std::ios::binary);
                out.insert(out.end(), std::istreambuf_iterator<char>(in), {});
            }
        out.resize(std::min<size_t>(out.size(), 20u << 20));
        return out;
    }();
    return t;
}

} // namespace quil::bench
