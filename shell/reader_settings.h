// ReaderSettings: the reader's settings file, "quilreader.xml" in the
// product folder, held in memory as a markup document. The root element
// Settings holds one element per section; scalar settings are attributes of
// their section, and the two list sections (Retailers, DeviceList) hold one
// element per item with the values as child elements.
//
// One object exists while the program runs and every part of the program
// reaches it through ReaderSettings::current; the typed operations below are
// static and work on that object (they do nothing, and getters return false,
// while there is none). A getter leaves the caller's preset default when the
// key is missing; booleans are written 0 or 1 and only 1 reads as true.
//
// Threads: the user-interface thread writes, workers read (the web jobs the
// proxy, the news grabber its schedule). Every operation takes the settings
// lock; code that walks the list sections with the document's own queries
// holds ReaderSettings::lock for the walk.
//
// Files: the document is saved whole through the project's save helper (a
// temporary renamed over the file). A file that does not read cleanly is
// moved aside as "quilreader.xml.bak" (then ".bak2" to ".bak9") before a
// fresh one is written, so its content is never lost.
//
// Passwords are never written in clear: writers pass them through
// protect_secret and readers through unprotect_secret.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "core/files/path_text.h"
#include "core/text/string.h"
#include "markup/markup_document.h"
#include "platform/sys/save_file.h"
#include "services/proxy_settings.h"

namespace quil {

class DateTime;

// The settings file's name in the product folder.
inline constexpr char16_t SETTINGS_FILE_NAME[] = u"quilreader.xml";

class ReaderSettings : public MarkupDocument {
public:
    // Loads (or creates) quilreader.xml in the product folder and becomes
    // the program-wide settings.
    ReaderSettings();
    // The same over a file of the caller's choosing.
    explicit ReaderSettings(const String& path);
    // Saves the file and stops being the program-wide settings.
    ~ReaderSettings() override;

    static ReaderSettings* current();
    // The lock every operation takes; held by callers that walk the
    // document themselves.
    static std::unique_lock<std::recursive_mutex> lock();

    // Writes the whole document to the file under the file's lock between
    // processes; false when the file could not be replaced (the old one is
    // then still there).
    bool save();
    // Changes the file of another process's settings (a running reader's):
    // under the file's lock it is read fresh, changed and saved whole, so
    // that nothing saved meanwhile is lost and no half file is ever read.
    // The change runs with the fresh settings current.
    template <typename Change> static bool change_file(const String& path, Change&& change)
    {
        platform::FileLock hold(path_to_utf8(path));
        ReaderSettings fresh(path);
        change();
        return fresh.save();
    }
    const String& path() const { return m_path; }
    // Where a damaged file was moved before a fresh one was written; empty
    // when the file read cleanly.
    const String& backup_path() const { return m_backup_path; }

    // ---- scalar settings (true when the key was there) ----
    static bool get_string(const char16_t* section, const char16_t* key, String& out);
    static bool get_int(const char16_t* section, const char16_t* key, int32_t& out);
    static bool get_bool(const char16_t* section, const char16_t* key, bool& out);
    static bool get_date(const char16_t* section, const char16_t* key, DateTime& out);
    // The stored boolean, or the fallback when the key is missing.
    static bool bool_or(const char16_t* section, const char16_t* key, bool fallback)
    {
        (void)get_bool(section, key, fallback);
        return fallback;
    }
    static void set_string(const char16_t* section, const char16_t* key, const String& text);
    static void set_int(const char16_t* section, const char16_t* key, int32_t value);
    static void set_bool(const char16_t* section, const char16_t* key, bool value);
    static void set_date(const char16_t* section, const char16_t* key, const DateTime& value);

    // ---- list sections (element indexes; -1 for none) ----
    static int32_t find_section(const char16_t* name, bool create);
    // parent -1: under Settings.
    static int32_t add_element(int32_t parent, const char16_t* name);
    static int32_t add_element_with_id(int32_t parent, const char16_t* name, const String& id);
    static void set_child_text(int32_t parent, const char16_t* name, const String& text);
    static void set_child_int(int32_t parent, const char16_t* name, uint32_t value);
    static void remove_node(int32_t index);

    // Fills the record from section Proxy; a record whose settings are
    // missing or incomplete is left as it was. Always true.
    static bool read_proxy(ProxySettings& out);
    // The capture device the voice recorder records from, by its ALSA name
    // in section Reader; the default while it is missing or empty.
    static std::string read_recording_device();

    // Index of the Settings element.
    int32_t settings_index() const { return m_settings; }

private:
    void load();
    void move_damaged_file();
    // The section element, created when asked; -1 when missing.
    int32_t section(const char16_t* name, bool create);
    int32_t new_element(int32_t parent, const String& name);
    bool attribute(const char16_t* section, const char16_t* key, String& out);
    void set_attribute_text(const char16_t* section, const char16_t* key, const String& text);

    String m_path;
    int32_t m_settings = -1;
    String m_backup_path;
};

// Turns a password into the printable form the settings file keeps, in
// place: a reference to the password kept in the desktop's Secret Service.
// Where no Secret Service runs nothing is stored and the text becomes empty,
// so the password is asked again. An empty text stays empty.
void protect_secret(String& text);
// Turns the kept form back into the password, in place; empty when the
// service is missing or no longer holds it, or the text is not a kept form.
void unprotect_secret(String& text);

// The folder "setup" under the program folder and "img" under that, created
// when missing; true when the folder exists afterwards.
bool setup_folder(String& out);
bool setup_image_folder(String& out);

} // namespace quil
