// The library's reading lists: the names kept in the bound store (the
// global parameter file's category records), and the operations that
// create, rename, merge and delete a list across every entry.
#include "services/library_model.h"

namespace quil {

void LibraryModel::save_store()
{
    // Each change reaches the file at once: a list the user made is kept.
    if (m_reading_list_store)
        m_reading_list_store->save();
}

// Takes no lock: rename and merge call it with the LibraryLock held, once the store's own change
// is saved.
void LibraryModel::move_list_entries(const String& old_name, const String& new_name)
{
    // Each entry of the old list joins the new one (once), saved in one go.
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        BookEntry* e = m_entries[i];
        if (!e->in_reading_list(old_name))
            continue;
        e->remove_from_reading_list(old_name, false);
        e->add_to_reading_list(new_name, false);
        e->save_reading_lists();
    }
}

// Finds the name's record or makes one, and saves the store only when it made one. Unlike the list
// operations below, it takes no LibraryLock itself.
uint32_t LibraryModel::category_id(const String& name)
{
    if (!m_reading_list_store)
        return ANNOTATION_NO_RECORD;
    String wide = utf16_text(name);
    // The store counts in UTF-16 units, hence the halving: "Essays" is 12 bytes and is passed as
    // 6.
    uint32_t id = m_reading_list_store->find_category(utf16_data(wide), wide.byte_length() / 2);
    if (id == ANNOTATION_NO_RECORD) {
        id = m_reading_list_store->add_category(utf16_data(wide), wide.byte_length() / 2);
        save_store();
    }
    return id;
}

// Reads the store without testing it for null, so callers check m_reading_list_store first. The
// answer is false for ANNOTATION_NO_RECORD, which lets the callers hand over the result of a
// search or a step unchecked.
bool LibraryModel::store_category_text(uint32_t id, String& out)
{
    if (id == ANNOTATION_NO_RECORD)
        return false;
    uint32_t count = 0;
    const char16_t* text = m_reading_list_store->category_text(id, count);
    // The count comes back in units and assign wants bytes; without a text the length is 0 and out
    // is emptied.
    out.assign(text, text ? count * 2 : 0, CODEPAGE_UTF16);
    return text != nullptr;
}

uint32_t LibraryModel::reading_list_count()
{
    LibraryLock lock(this);
    if (!lock.held() || !m_reading_list_store)
        return 0;
    return m_reading_list_store->count_categories();
}

bool LibraryModel::reading_list_name(uint32_t n, String& out)
{
    LibraryLock lock(this);
    if (!lock.held() || !m_reading_list_store)
        return false;
    // Walks from the first record, so n counts from 0: n = 2 takes first_category and two steps.
    // Past the end the loop stops at ANNOTATION_NO_RECORD and the answer is false.
    uint32_t id = m_reading_list_store->first_category();
    for (uint32_t i = 0; i < n && id != ANNOTATION_NO_RECORD; ++i)
        id = m_reading_list_store->next_category();
    return store_category_text(id, out);
}

bool LibraryModel::first_reading_list(String& out)
{
    LibraryLock lock(this);
    return lock.held() && m_reading_list_store
        && store_category_text(m_reading_list_store->first_category(), out);
}

// next_category is given no record, so the store keeps the position: start with
// first_reading_list, and note that reading_list_name moves the same position.
bool LibraryModel::next_reading_list(String& out)
{
    LibraryLock lock(this);
    return lock.held() && m_reading_list_store
        && store_category_text(m_reading_list_store->next_category(), out);
}

bool LibraryModel::has_reading_list(const String& name)
{
    LibraryLock lock(this);
    if (!lock.held() || !m_reading_list_store)
        return false;
    String wide = utf16_text(name);
    return m_reading_list_store->find_category(utf16_data(wide), wide.byte_length() / 2)
        != ANNOTATION_NO_RECORD;
}

bool LibraryModel::add_reading_list(const String& name)
{
    LibraryLock lock(this);
    // has_reading_list takes the LibraryLock again while it is held here, so the lock must allow
    // nesting on one thread.
    if (!lock.held() || !m_reading_list_store || has_reading_list(name))
        return false;
    String wide = utf16_text(name);
    uint32_t id = m_reading_list_store->add_category(utf16_data(wide), wide.byte_length() / 2);
    save_store();
    return id != ANNOTATION_NO_RECORD;
}

bool LibraryModel::delete_reading_list(const String& name)
{
    LibraryLock lock(this);
    if (!lock.held() || !m_reading_list_store)
        return false;
    String wide = utf16_text(name);
    uint32_t id = m_reading_list_store->find_category(utf16_data(wide), wide.byte_length() / 2);
    // delete_category answers nonzero on failure; nothing is saved then and the entries keep their
    // list.
    if (id == ANNOTATION_NO_RECORD || m_reading_list_store->delete_category(id))
        return false;
    save_store();
    // The record is gone from the store, so each entry must drop the name too; here each removal
    // is saved by itself, through the true.
    for (uint32_t i = 0; i < m_entries.count(); ++i)
        if (m_entries[i]->in_reading_list(wide))
            m_entries[i]->remove_from_reading_list(wide, true);
    return true;
}

bool LibraryModel::rename_reading_list(const String& old_name, const String& new_name)
{
    LibraryLock lock(this);
    if (!lock.held() || !m_reading_list_store)
        return false;
    String old_wide = utf16_text(old_name);
    String new_wide = utf16_text(new_name);
    uint32_t id
        = m_reading_list_store->find_category(utf16_data(old_wide), old_wide.byte_length() / 2);
    if (id == ANNOTATION_NO_RECORD)
        return false;
    // Onto a name the store holds already, the old record goes: the store
    // never holds one name twice.
    bool exists
        = m_reading_list_store->find_category(utf16_data(new_wide), new_wide.byte_length() / 2)
        != ANNOTATION_NO_RECORD;
    // Both store calls answer nonzero on failure, so one test covers the two ways, and the entries
    // are moved only after the store took the change.
    if (exists ? m_reading_list_store->delete_category(id)
               : m_reading_list_store->set_category(
                   id, utf16_data(new_wide), new_wide.byte_length() / 2))
        return false;
    save_store();
    move_list_entries(old_wide, new_wide);
    return true;
}

bool LibraryModel::merge_reading_list(const String& old_name, const String& new_name)
{
    LibraryLock lock(this);
    // Merging needs a target that exists, where renaming would create the name; no new record is
    // made here.
    if (!lock.held() || !m_reading_list_store || !has_reading_list(new_name))
        return false;
    String old_wide = utf16_text(old_name);
    String new_wide = utf16_text(new_name);
    uint32_t id
        = m_reading_list_store->find_category(utf16_data(old_wide), old_wide.byte_length() / 2);
    // Only the old record goes; the new name's record is untouched, and the entries follow in
    // move_list_entries.
    if (id == ANNOTATION_NO_RECORD || m_reading_list_store->delete_category(id))
        return false;
    save_store();
    move_list_entries(old_wide, new_wide);
    return true;
}

} // namespace quil
