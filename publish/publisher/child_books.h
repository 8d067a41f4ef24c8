// The rewrite of a child book copied beside its parent: the copy's index
// records cut away and, for an independent child, replaced by the index
// merged from its siblings; record 0's index and record numbers moved to
// match; a dependent child told its parent's name and the link back to it.
// The copy is outside input: every count and record number it holds is
// checked against its records before anything is changed, so a book that
// lies is left as it was and gets an error code.
//
//   ChildBookRewrite how;
//   how.parent_title = title; how.parent_link = "../parent.prc";
//   int32_t code = rewrite_child_book(*copy, how); // 0, 216 or 217
#pragma once

#include "core/text/string.h"
#include "publish/compiler/index_builder.h"

#include <cstdint>
#include <string>

namespace quil {

class RecordDatabase;

constexpr int32_t CHILD_ERR_OPEN = 212;
constexpr int32_t CHILD_ERR_COPY = 214;
constexpr int32_t CHILD_ERR_OPEN_COPY = 215;
constexpr int32_t CHILD_ERR_RECORD0 = 216;
constexpr int32_t CHILD_ERR_INDEX_RECORDS = 217;
constexpr int32_t CHILD_ERR_MERGE = 218;
constexpr int32_t PUB_ERR_CHILD_BOOK = 188;
constexpr int32_t PUB_WARN_CHILD_LINK = 32;
constexpr int32_t PUB_WARN_CHILD_MERGE = 33;

// Record 0 of a child: what the rewrite needs of it.
constexpr uint32_t CHILD_RECORD0_MIN_SIZE = 224;
constexpr uint32_t CHILD_NAME_OFFSET = 132;
constexpr uint32_t CHILD_NAME_BYTES = 32;
constexpr uint32_t CHILD_LINK_OFFSET = 216;
constexpr uint32_t CHILD_LINK_LENGTH_OFFSET = 220;

struct ChildBookRewrite {
    // The index that replaces the copy's (its records in a database of
    // their own, numbered from 0), or null: a dependent child.
    RecordDatabase* index = nullptr;
    IndexBuildRecords records;
    // For a dependent child: the parent's title (its database name goes
    // into record 0) and the link back to the parent, in its bytes.
    String parent_title;
    std::string parent_link;
};

// 0 when the copy was rewritten; 216 for a record 0 that is too short, of
// a version before 4 or whose header length lies; 217 for index counts or
// record numbers that name records the book lacks, or a write that failed.
// Nothing is changed before every check has passed.
[[nodiscard]] int32_t rewrite_child_book(RecordDatabase& book, const ChildBookRewrite& how);

// Whether a book's record 0 is that of a book of this program that holds
// its header whole; version receives its file version.
bool child_record0_usable(RecordDatabase& book, uint32_t& version);

} // namespace quil
