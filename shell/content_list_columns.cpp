// The content list's columns in the settings file: each column's "visible"
// and "width" under its own section, read when the columns are set, the
// visible flag written at once when the column chooser changes it, the
// widths when the view closes. Apart from the list itself so that the list
// builds without the settings file (its fuzz target).
#include "shell/content_list_view.h"

#include "shell/reader_settings.h"

namespace quil {

using namespace platform;

void ContentListView::load_column_settings(ListViewColumn* table, int32_t count)
{
    for (int32_t i = 0; table && i < count; ++i) {
        ListViewColumn& c = table[i];
        if (!c.section)
            continue;
        bool visible = c.visible;
        if (ReaderSettings::get_bool(c.section, u"visible", visible))
            c.visible = visible;
        else
            ReaderSettings::set_bool(c.section, u"visible", c.visible);
        int32_t width = c.width;
        if (ReaderSettings::get_int(c.section, u"width", width))
            c.width = width;
        else
            ReaderSettings::set_int(c.section, u"width", c.width);
    }
    set_columns(table, count);
}

bool ContentListView::toggle_column(uint32_t command)
{
    ListViewColumn* table = column_table();
    if (!table || command < COLUMN_CHOOSER_FIRST
        || command >= COLUMN_CHOOSER_FIRST + uint32_t(column_table_size()))
        return false;
    const int32_t index = int32_t(command - COLUMN_CHOOSER_FIRST);
    // The title column stays.
    if (index == 0)
        return true;
    ListViewColumn& c = table[index];
    if (!c.visible && int32_t(visible_columns().size()) >= LIST_VIEW_MAX_COLUMNS)
        return true;
    c.visible = !c.visible;
    if (c.visible)
        insert_column(c);
    else
        (void)remove_column(c.id);
    if (c.section)
        ReaderSettings::set_bool(c.section, u"visible", c.visible);
    redraw_all();
    return true;
}

void ContentListView::save_widths()
{
    ListViewColumn* table = column_table();
    const std::vector<int32_t>& shown = visible_columns();
    for (size_t i = 0; table && i < shown.size(); ++i) {
        const ListViewColumnSpec* spec = list_view_column(window(), int32_t(i));
        const int32_t id = shown[i];
        if (!spec || spec->width <= 0 || id < 0 || id >= column_table_size())
            continue;
        table[id].width = spec->width;
        if (table[id].section)
            ReaderSettings::set_int(table[id].section, u"width", spec->width);
    }
}

} // namespace quil
