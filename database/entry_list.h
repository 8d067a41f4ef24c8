// EntryList: the list interface through which list widgets and the lookup
// list page through entries. Record sets of object databases, search result
// sets over book tables, the search history and list form controls
// implement it. Its holders share a list through Ref (core/base/counted.h).
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "script/script_value.h"

#include <cstdint>

namespace quil {

// A position in an EntryList, passed by value. Row -2 (as unsigned) stands
// for past the end and -1 for before the start; the flags say the same.
struct EntryPosition {
    uint32_t row = 0;
    int32_t passed = 0; // carried through unchanged by the list
    uint8_t at_end = 0;
    uint8_t at_start = 0;

    static EntryPosition at_row(int32_t row)
    {
        EntryPosition p;
        p.row = uint32_t(row);
        p.at_end = row == -2;
        p.at_start = row == -1;
        return p;
    }
    // -2 when at the end, else -1 when at the start, else the row.
    int32_t as_row() const { return at_end ? -2 : at_start ? -1 : int32_t(row); }
    bool has_row() const { return !at_end && !at_start; }
};

// The 12-byte record that entry_extra fills; its meaning belongs to the
// list widgets that ask for it.
struct EntryExtra {
    uint8_t bytes[12] = {};
};

class EntryList : public Counted {
public:
    EntryList() = default;

    // 1: destroy.
    ~EntryList() override = default;
    // 2, 3
    virtual EntryPosition previous(EntryPosition position) = 0;
    virtual EntryPosition next(EntryPosition position) = 0;
    // 4, 5
    virtual void key_text(EntryPosition position, SharedWString& out) = 0;
    virtual void display_text(EntryPosition position, SharedWString& out) = 0;
    // 6
    virtual void entry_extra(EntryPosition position, EntryExtra& out) = 0;
    // 7: an icon number or -1.
    virtual int32_t icon(EntryPosition position) = 0;
    // 8
    virtual void short_id(EntryPosition position, SharedWString& out) = 0;
    // 9: found flag.
    virtual bool table_name(bool next, SharedWString& out) { return false; }
    // 10
    virtual void set_title(const SharedWString& text) { }
    // 11, 12
    virtual int32_t ordinal(EntryPosition position) = 0;
    virtual EntryPosition position_at(int32_t ordinal) = 0;
    // 13, 14
    virtual int32_t count() { return -1; }
    virtual int32_t index(EntryPosition position) { return -1; }
    // 15: opens the entry as a script object (status 15 when not offered).
    virtual int32_t entry_object(EntryPosition position, ScriptHeap& heap, ScriptValue& out)
    {
        out = SCRIPT_NONE;
        return SS_NOT_IMPLEMENTED;
    }
};

} // namespace quil
