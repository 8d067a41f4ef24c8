// The program's dialog tables by resource number: each control's id, kind,
// string id and rectangle in dialog units, laid out by the native kit with
// the dialog font's metrics. The dialogs of the shell add their tables here.
#pragma once

#include "platform/ui/kit/kit_types.h"

#include <cstdint>

namespace quil {

// Null when the program has no dialog of that number.
const platform::DialogTemplate* dialog_template(uint32_t id);

// Resource numbers.
inline constexpr uint32_t DIALOG_GO_TO_PAGE = 110;
// The note of an annotation: its text field and the Close and Delete commands.
inline constexpr uint32_t DIALOG_NOTE = 111;
// The logon page of the sign-in.
inline constexpr uint32_t DIALOG_LOGON = 119;
// The options sheet's eNews and Connections pages.
inline constexpr uint32_t DIALOG_NEWS_OPTIONS = 132;
inline constexpr uint32_t DIALOG_CONNECTION_OPTIONS = 134;
inline constexpr uint32_t DIALOG_GENERAL_OPTIONS = 139;
// A book's properties: the Summary and General pages.
inline constexpr uint32_t DIALOG_BOOK_SUMMARY = 141;
inline constexpr uint32_t DIALOG_BOOK_GENERAL = 142;
inline constexpr uint32_t DIALOG_FEED_URL = 147;
inline constexpr uint32_t DIALOG_READING_OPTIONS = 149;
// The question before a book file is deleted.
inline constexpr uint32_t DIALOG_DELETE_BOOK = 150;
inline constexpr uint32_t DIALOG_ABOUT = 151;
// The welcome page of an empty library or eNews category.
inline constexpr uint32_t DIALOG_WELCOME = 317;

} // namespace quil
