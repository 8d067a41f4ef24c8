// A scratch library for the tests of the library model: a documents folder
// of its own (so "My eBooks" lies in it), a data folder with the global
// parameter file as the reading-list store, book, text and HTML files
// written by the test, a listener that records what it is told and on
// which thread, and a pump for the messages of the test's thread.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/base/byte_order.h"
#include "core/files/path_text.h"
#include "platform/loop/event_loop.h"
#include "platform/sys/thread_sys.h"
#include "services/library_model.h"
#include "testsupport/book_fixture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quil::test {

namespace fs = std::filesystem;

struct BookFile {
    std::string title = "A Book";
    std::string database_name = "ABook";
    uint32_t type = 2;
    // Input and output language words of a dictionary index.
    std::optional<std::pair<uint16_t, uint16_t>> dictionary;
    size_t text_size = 64;
};

inline Bytes book_bytes(const BookFile& b)
{
    BookBuilder builder;
    builder.spec.full_name = b.title;
    builder.spec.book_type = b.type;
    builder.text = std::string(b.text_size, 'x');
    PdbImage image = builder.image();
    image.name = b.database_name;
    if (b.dictionary) {
        Bytes& r0 = image.records[0];
        write_u32_be(&r0[40], 1); // the first record of the main index
        write_u32_be(&r0[96], b.dictionary->first);
        write_u32_be(&r0[100], b.dictionary->second);
    }
    return image.build();
}

inline String text_of(const std::string& utf8)
{
    return path_from_utf8(utf8);
}

inline std::string utf8_of(const String& text)
{
    return path_to_utf8(text);
}

class ScratchLibrary {
public:
    ScratchLibrary()
        : m_root(scratch_path("quil-library"))
        , m_documents_env("XDG_DOCUMENTS_DIR", (m_root / "docs").c_str())
    {
        fs::create_directories(m_root / "docs");
        fs::create_directories(m_root / "data");
        EXPECT_FALSE(store.open_default(&data_folder, false)) << "the reading-list store";
    }
    ~ScratchLibrary()
    {
        store.close();
        std::error_code ec;
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
    }

    // The library folder "My eBooks" in the documents folder.
    std::string library_path() const { return (m_root / "docs" / "My eBooks").string(); }
    std::string path(const std::string& rel) const { return (m_root / rel).string(); }
    const fs::path& root() const { return m_root; }

    void write(const std::string& rel, const Bytes& bytes) const
    {
        fs::path p = m_root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write_book(const std::string& rel, const BookFile& book = {}) const
    {
        write(rel, book_bytes(book));
    }
    void write_text(const std::string& rel, const std::string& content) const
    {
        write(rel, Bytes(content.begin(), content.end()));
    }

    // Binds the store and the data folder as the document manager does.
    void bind(LibraryModel& library) { library.bind(&store, data_folder); }

private:
    fs::path m_root;
    ScopedEnv m_documents_env;

public:
    String data_folder = text_of((m_root / "data").string());
    GlobalParameterFile store;
};

// Handles the messages waiting on the calling thread.
inline void pump_messages()
{
    platform::Message msg;
    while (platform::peek_message(msg, nullptr, 0, 0, platform::PM_REMOVE))
        platform::dispatch_message(msg);
}

struct ListenerCall {
    int32_t mode;
    std::string path;
    std::string name;
    uint32_t thread;
};

class RecordingListener : public LibraryListener {
public:
    void folder_scanned(const String& path, const String& name) override
    {
        record(RESCAN_FOLDER_SCANNED, path, name);
    }
    void folder_removed(const String& path) override
    {
        record(RESCAN_FOLDER_REMOVED, path, String());
    }
    void folder_rescanned(const String& path) override
    {
        record(RESCAN_FOLDER_RESCANNED, path, String());
    }
    void folder_hidden(const String& path) override
    {
        record(RESCAN_FOLDER_HIDDEN, path, String());
    }

    std::vector<ListenerCall> calls()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_calls;
    }
    std::function<void(const ListenerCall&)> on_call;

private:
    void record(int32_t mode, const String& path, const String& name)
    {
        ListenerCall call {mode, utf8_of(path), utf8_of(name), platform::current_thread_id()};
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_calls.push_back(call);
        }
        if (on_call)
            on_call(call);
    }

    std::mutex m_lock;
    std::vector<ListenerCall> m_calls;
};

// The paths of every visible entry of kinds 0 to 767, sorted.
inline std::vector<std::string> visible_paths(LibraryModel& library)
{
    std::vector<std::string> out;
    std::unique_ptr<LibraryIterator> it = library.iterate_all();
    for (BookEntry* e = it->first(); e; e = it->next()) {
        String p;
        e->get_path(p);
        out.push_back(utf8_of(p));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace quil::test
