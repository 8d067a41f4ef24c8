// TextFileSource: the document source of a plain HTML or text file read
// from disk, served in blocks of 4096 characters converted to the target
// encoding. A byte-order mark at the start picks UTF-8 or UTF-16.
#pragma once

#include "bookfile/document_source.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class Win32File;
struct Utf8OffsetMap;

class TextFileSource : public DocumentSource {
public:
    static constexpr uint32_t BLOCK_CHARS = 4096;

    TextFileSource();
    ~TextFileSource() override;
    TextFileSource(const TextFileSource&) = delete;
    TextFileSource& operator=(const TextFileSource&) = delete;

    // size -1: to the end of the file. True when the file is open. The
    // source keeps the file until it closes.
    [[nodiscard]] bool open(std::unique_ptr<Win32File> file, int32_t default_encoding,
        int32_t target_encoding, uint32_t start, int64_t size, const SharedWString& name);
    void close() override;
    bool get_block(uint32_t offset, TextBlock* block, uint32_t section, bool raw) override;
    void release_block(uint16_t block_id) override;
    uint32_t to_source_offset(const TextBlock& block, uint32_t offset) override;
    uint32_t to_target_offset(const TextBlock& block, uint32_t offset) override;
    uint32_t text_length() override;
    int32_t target_encoding() const override { return m_target; }
    int32_t content_kind() override { return m_content_kind; }
    int32_t locale() override { return 0; }
    bool list_item(uint32_t index, int32_t kind, LinkTarget& item) override;

    void set_content_kind(int32_t kind) { m_content_kind = kind; }
    int32_t source_encoding() const { return m_encoding; }
    bool big_endian() const { return m_big_endian; }
    uint32_t text_start() const { return m_text_start; }

private:
    struct Cached {
        TextBlock block;
        std::vector<uint8_t> buffer;
        uint16_t use_count = 0;
        Utf8OffsetMap* map = nullptr;
    };
    Cached* find_block(uint16_t id);
    uint16_t next_id();

    std::unique_ptr<Win32File> m_file;
    uint32_t m_text_start = 0;
    uint32_t m_text_size = 0;
    int32_t m_encoding = 0;
    bool m_big_endian = false;
    int32_t m_target = 0;
    SharedWString m_name;
    int32_t m_content_kind = 0;
    uint16_t m_counter = 0;
    std::vector<Cached*> m_blocks;
};

} // namespace quil
