// A whole file's bytes for tests that scan or compare real files: sized and
// read in one call, since a character-at-a-time stream iterator costs more
// than the checks themselves in a sanitized test build.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quil::test {

// The bytes of the file at path; empty when it cannot be opened.
inline std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes;
    if (!in)
        return bytes;
    const std::streamoff size = in.tellg();
    if (size < 0) { // not seekable: read to the end
        in.clear();
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bytes.resize(size_t(size));
    in.seekg(0);
    in.read(bytes.data(), size);
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

} // namespace quil::test
