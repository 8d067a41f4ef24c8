// A package's child books: each child's index merged into the parent's (or,
// for an independent child, a fresh index made from its siblings), and the
// child copied beside the parent's book and rewritten there.
#include "publish/publisher/child_books.h"

#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "platform/sys/file_posix.h"
#include "publish/compiler/subbook_merge.h"
#include "publish/publisher/publisher.h"

#include <cstring>
#include <memory>
#include <string>

namespace quil {

namespace {

// Used for the copy, which must already be there when it is opened.
constexpr FileOpen OPEN_READ_WRITE_EXISTING = FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING;

// Both kinds of slash end a folder name, so "books/a.prc" gives "a.prc"; a path without one comes
// back whole.
std::string child_file_name(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives null when the book cannot be opened. The reason is not passed on, so callers report
// CHILD_ERR_OPEN.
std::unique_ptr<RecordDatabase> open_book(const String& path)
{
    int32_t code = 0;
    return open_record_database(path, OPEN_READ_SHARED, four_cc("QUIL"), four_cc("BOOK"), &code);
}

// The Palm database name of a book, as its header holds it.
String database_name_of(RecordDatabase& book)
{
    const char* name = book.name();
    // The name may fill all 32 bytes without a closing zero, so the search stops there. A missing
    // name gives an empty string, which add_book_entry refuses.
    size_t length = name ? strnlen(name, 32) : 0;
    String out;
    out.assign(reinterpret_cast<const uint8_t*>(name), uint32_t(length), CODEPAGE_WINDOWS_1252);
    return out;
}

// The child's index merged under its document entry; true on failure. A
// book of a version before 3 or without a master index adds nothing.
bool merge_child(RecordDatabase& book, IndexBuilder& builder, int32_t document)
{
    uint32_t version = 0;
    // A record 0 that fails the check is a failure even if it yielded a version, so this comes
    // before the version test.
    if (!child_record0_usable(book, version))
        return true;
    if (version < 3)
        return false;
    return merge_sub_book(book, builder, document);
}

} // namespace

// Adds the book as an entry of the document index, keyed by its database name, with its file name
// and title as values. Returns 0 and the entry's number in document, or an error code with
// document left at -1.
int32_t add_book_entry(IndexBuilder& builder, const String& database_name,
    const String& stored_name, const String& title, int32_t& document)
{
    document = -1;
    if (database_name.is_empty())
        return PUB_ERR_SUB_BOOK_TAKEN;
    IndexRecordWriter& index = builder.document_index();
    // Works on a copy, so the caller's text stays as it is. An index without a positive code page
    // takes the text unconverted.
    auto in_code_page = [&](const String& text) {
        String out(text);
        if (index.code_page() > 0 && out.code_page() != index.code_page())
            (void)out.convert_to(index.code_page());
        return out;
    };
    String key = in_code_page(database_name);
    uint32_t before = index.entry_count();
    int32_t entry = -1;
    if (index.add_entry(key.data(), key.byte_length(), false, nullptr, 0, &entry) || entry < 0)
        return IDXB_ERR_NO_MEMORY;
    // A key that is already there comes back with its old number. With 4 entries before the call,
    // a result of 0 to 3 means that another book has this name.
    if (uint32_t(entry) < before)
        return PUB_ERR_SUB_BOOK_TAKEN;
    String texts[] = {in_code_page(stored_name), title};
    const uint32_t tags[] = {DOC_TAG_FILE_NAME, DOC_TAG_TITLE};
    // Each text goes into the index's pool, and the entry keeps only the pair of pool reference
    // and byte length under the text's tag.
    for (int k = 0; k < 2; ++k) {
        int32_t reference = index.add_pool_data(texts[k].data(), texts[k].byte_length());
        uint32_t values[2] = {uint32_t(reference), texts[k].byte_length()};
        // The reference is tested first, so a negative one, already cast into values, never gets
        // into the entry.
        if (reference < 0 || index.add_values(entry, values, tags[k]))
            return IDXB_ERR_NO_MEMORY;
    }
    document = entry;
    return 0;
}

// Makes the copy of the independent child at index, with an index built from all the other items.
// A failing sibling does not end the loop, so one call reports every sibling that fails, but then
// no copy is made.
bool Publisher::merge_child_index(PackageItemList& items, uint32_t index)
{
    IndexBuilder builder(CODEPAGE_WINDOWS_1252, 0);
    bool failed = false;
    for (uint32_t j = 0; j < items.count(); ++j) {
        // The child's own entries are not merged, since the fresh index is to hold its siblings.
        if (j == index)
            continue;
        const PackageItem& sibling = items.at(j);
        auto book = open_book(sibling.full_path);
        if (!book) {
            notice(CHILD_ERR_OPEN, path_to_utf8(sibling.full_path));
            failed = true;
            continue;
        }
        String title;
        (void)read_full_title(sibling.full_path, title);
        String name = path_from_utf8(child_file_name(path_to_utf8(sibling.full_path)));
        int32_t document = -1;
        int32_t code = add_book_entry(builder, database_name_of(*book), name, title, document);
        if (code != 0) {
            m_status.set_error(code);
            notice(code, path_to_utf8(sibling.full_path));
            failed = true;
            continue;
        }
        if (merge_child(*book, builder, document)) {
            notice(CHILD_ERR_MERGE, path_to_utf8(sibling.full_path));
            failed = true;
        }
    }
    const PackageItem& child = items.at(index);
    // The builder can have failed without a sibling being reported, so its own status counts too.
    if (failed || !builder.status().ok()) {
        m_status.set_error(CHILD_ERR_MERGE);
        notice(CHILD_ERR_MERGE, path_to_utf8(child.full_path));
        return false;
    }
    // Title and link stay empty because copy_book_with_index uses them only when it gets no index.
    return copy_book_with_index(child.full_path, child.target_folder, String(), String(), &builder);
}

// Merges the child into the parent's index, if there is one, and then copies a dependent child
// into the target folder. Without an index the merge is skipped and the copy is still made.
bool Publisher::link_child_book(const String& item_path, const String& target_folder,
    const String& parent_title, const String& parent_link, const String& full_title,
    const String& relative_path, bool independent)
{
    auto book = open_book(item_path);
    if (!book) {
        m_status.set_error(CHILD_ERR_OPEN);
        notice(CHILD_ERR_OPEN, path_to_utf8(item_path));
        return false;
    }
    bool failed = false;
    if (m_index) {
        // An independent child is entered under its bare file name, a dependent one under its path
        // relative to the parent.
        String stored = independent ? path_from_utf8(child_file_name(path_to_utf8(item_path)))
                                    : relative_path;
        int32_t document = -1;
        int32_t code
            = add_book_entry(*m_index, database_name_of(*book), stored, full_title, document);
        if (code != 0) {
            m_status.set_error(code);
            notice(code, path_to_utf8(item_path));
            failed = true;
        } else if (merge_child(*book, *m_index, document)) {
            failed = true;
        }
    }
    // The source is closed before its file is copied.
    book.reset();
    if (failed) {
        m_status.set_error(CHILD_ERR_MERGE);
        notice(CHILD_ERR_MERGE, path_to_utf8(item_path));
        return false;
    }
    // An independent child is not copied here: its copy needs the siblings' index, which
    // merge_child_index builds.
    if (independent)
        return true;
    return copy_book_with_index(item_path, target_folder, parent_title, parent_link, nullptr);
}

// Copies the book, opens the copy, rewrites and saves it. A given index makes it an independent
// child; null makes it a dependent one with title and parent_link. Once the copy exists, any
// failure deletes it, so no half-rewritten book stays behind.
bool Publisher::copy_book_with_index(const String& source, const String& target_folder,
    const String& title, const String& parent_link, IndexBuilder* index)
{
    std::string from = path_to_utf8(source);
    std::string folder = path_to_utf8(target_folder);
    // An empty folder gets no slash, as that would turn the target into a path from the root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string to = folder + child_file_name(from);
    // remove_copy must stay false until the copy has been made. In the check below, the target is
    // the source itself, and deleting it would lose the child.
    auto fail = [&](int32_t code, bool remove_copy) {
        if (remove_copy)
            (void)platform::file_delete(to);
        m_status.set_error(code);
        notice(code, to);
        return false;
    };
    // A child that already lies where its copy would go would be rewritten
    // in place, and each later build would rewrite it again.
    std::string real_from, real_to;
    // Resolved paths are compared because two spellings can name one file. If either path cannot
    // be resolved, the copy goes ahead.
    if (platform::path_real(from, real_from) && platform::path_real(to, real_to)
        && real_from == real_to)
        return fail(CHILD_ERR_COPY, false);
    String target = path_from_utf8(to);
    if (!copy_path(source, target))
        return fail(CHILD_ERR_COPY, false);
    (void)clear_read_only(target);
    int32_t code = 0;
    auto copy = open_record_database(
        target, OPEN_READ_WRITE_EXISTING, four_cc("QUIL"), four_cc("BOOK"), &code);
    if (!copy)
        return fail(CHILD_ERR_OPEN_COPY, true);

    ChildBookRewrite how;
    // Declared out here because how.index is a plain pointer into it and must stay valid until the
    // rewrite is done.
    std::unique_ptr<RecordDatabase> records;
    if (index) {
        records = new_memory_database(four_cc("QUIL"), four_cc("TEMP"), &code);
        if (!records || index->build(*records, String(), String(), how.records)) {
            // The copy is closed before fail deletes its file.
            copy.reset();
            return fail(PUB_ERR_STREAMS, true);
        }
        how.index = records.get();
    } else {
        how.parent_title = title;
        // The link is taken over byte for byte, without a change of code page.
        how.parent_link.assign(
            reinterpret_cast<const char*>(parent_link.data()), parent_link.byte_length());
    }
    int32_t rewritten = rewrite_child_book(*copy, how);
    // Saving is tried only after a full rewrite; a failed save gets the same code as a failed
    // record write.
    if (rewritten == 0 && !copy->save())
        rewritten = CHILD_ERR_INDEX_RECORDS;
    copy.reset();
    if (rewritten != 0)
        return fail(rewritten, true);
    return true;
}

} // namespace quil
