// The package build: an OEB package's build steps run, its metadata,
// languages and guide taken into the book, a cover page first, then its
// spine, server pages, media, interaction data and child books, and the
// book written through the compile driver.
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "publish/package/build_package_document.h"
#include "publish/package/package_text.h"
#include "publish/publisher/child_books.h"
#include "publish/publisher/html_build.h"
#include "publish/publisher/publisher.h"

#include <cmath>
#include <string>
#include <vector>

namespace quil {

namespace {

constexpr int32_t PUB_WARN_DOCUMENTS = 3;
constexpr int32_t PUB_COND_LANGUAGE_TAG = 77;
constexpr int32_t PUB_ERR_NO_LANGUAGE = 210;
constexpr uint32_t OPTION_START_REFERENCE = 8;

// Guide types of the cover and title pictures: not in the book's guide.
const char16_t* const DROPPED_GUIDE_TYPES[]
    = {u"other.ms-coverimage-standard", u"other.ms-coverimage", u"other.ms-thumbimage",
        u"other.ms-thumbimage-standard", u"other.ms-titleimage-standard", u"other.ms-titleimage"};

// Works on a copy. A conversion that fails is not reported: the text comes back as the copy then
// holds it.
String in_code_page(const String& text, int32_t code_page)
{
    String out(text);
    if (out.code_page() != code_page)
        (void)out.convert_to(code_page);
    return out;
}

std::u16string lower_utf16(const String& text)
{
    String wide(text);
    (void)wide.to_utf16();
    std::u16string out = utf16_of(wide);
    for (char16_t& c : out)
        if (c < 0x80)
            c = char16_t(ascii_lower(c));
    return out;
}

std::string utf8_text(const String& text)
{
    return path_to_utf8(text);
}

// The text's bytes in UTF-8, backslashes and all (path_to_utf8 would turn
// them into separators).
std::string script_utf8(const String& text)
{
    String copy(text);
    if (copy.code_page() != CODEPAGE_UTF8)
        (void)copy.convert_to(CODEPAGE_UTF8);
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byte_length());
}

// A language tag's id; condition 77 (and 0) when the table lacks it.
uint16_t language_of(const String& tag, ErrorState& status)
{
    // The tag is lowered before the lookup, so EN-US and en-us give the same id.
    std::u16string lower = lower_utf16(tag);
    uint16_t id = language_id_from_tag(lower.data(), uint32_t(lower.size()));
    if (id == 0)
        status.set_condition(PUB_COND_LANGUAGE_TAG);
    return id;
}

// A blank media type counts as text, so a spine item without one is compiled as a document.
bool is_text_type(const String& media_type)
{
    return media_type.is_blank() || media_type.starts_with_text_nocase(u"text");
}

// Text for a JavaScript string in single quotes: the quotes, the escape
// character and line ends escaped, so a title cannot end the string.
std::string script_string(const String& text)
{
    // A name the entity table lacks stays as it was written.
    String decoded;
    (void)decode_char_references(text, decoded, false);
    // When decoding leaves nothing, the text is used undecoded.
    if (decoded.is_empty())
        decoded = text;
    std::string in = script_utf8(decoded), out;
    for (char c : in) {
        // It's becomes It\'s: without the backslash the quote would close the script's string.
        if (c == '\\' || c == '\'' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// A spine item the book reads: a file in the package's folder, or one
// the package's build made.
bool spine_item_inside(BuildPackageDocument& package, const String& idref, const String& href)
{
    // The folder test comes first; only a path outside it is looked up among the build's products,
    // by id and without regard to case.
    if (package_path_stays_inside(href))
        return true;
    String id, path, type;
    for (uint32_t n = 0; package.build().product_at(n, id, path, type); ++n)
        if (id.equals_nocase(idref))
            return true;
    return false;
}

} // namespace

// Called for each failure of build_package(), so a build that stopped leaves no open text or frame
// stream and no index behind.
void Publisher::discard_build()
{
    m_text.close();
    m_frame.close();
    m_index.reset();
}

// Steps report through m_status, and each failure goes through failed(), which drops the streams
// and the index. The book itself is written last, so true means that the whole chain went through.
// progress and database_name may be null.
bool Publisher::build_package(const String& package_path, const String& output,
    uint16_t compression, int32_t content_type, bool leave_media_out, bool split_media,
    bool lowest_version, const String* database_name, bool importer, ProgressTask* progress)
{
    auto failed = [this]() {
        discard_build();
        return false;
    };
    BuildPackageDocument package;
    if (progress)
        (void)progress->set_done(0);
    // The build steps run before the settings, guide and spine are read. A package error of 0
    // after a failure is replaced by ERR_READ, so the status does not stay without an error.
    if (!package.load(package_path) || !package.run_build(false, progress)) {
        m_status.set_error(package.error() ? package.error() : ERR_READ);
        notice(m_status.error(), utf8_text(package_path));
        return failed();
    }
    if (package.stylesheets_verified())
        importer = true;

    bool asp_binary = false, keep_folders = true;
    int32_t package_type = OUTPUT_NONE;
    package.read_output_settings(&asp_binary, &keep_folders, &package_type, nullptr);
    // The package's own setting wins over the caller's, and 2 is used when neither is above 0:
    // package 0 and caller 3 give 3, package 4 and caller 3 give 4.
    int32_t type = package_type > 0 ? package_type : content_type > 0 ? content_type : 2;
    int32_t code_page = package.output_code_page() == CODEPAGE_WINDOWS_1252 ? CODEPAGE_WINDOWS_1252
                                                                            : CODEPAGE_UTF8;

    // The settings are assigned after reset(), so it cannot undo them. builder_options is set
    // whole here; the guide adds its start bit later.
    reset();
    server_pages_binary = asp_binary;
    keep_item_folders = keep_folders;
    split_audio = split_media;
    builder_options = importer ? BUILDER_OPTION_IMPORT : 0;
    skip_media = leave_media_out;
    m_embedded.clear();

    String value;
    if (package.get_metadata_value(String(u"dc:Title"), value))
        set_title(in_code_page(value, code_page));
    if (database_name && !database_name->is_empty())
        set_database_name(*database_name);
    else if (package.get_metadata_value(String(u"DatabaseName"), value))
        set_database_name(in_code_page(value, code_page));

    uint16_t input_language = 0, output_language = 0;
    bool dictionary = package.get_metadata_value(String(u"DictionaryInLanguage"), value);
    if (dictionary)
        input_language = language_of(value, m_status);
    bool has_output = package.get_metadata_value(String(u"DictionaryOutLanguage"), value);
    if (has_output)
        output_language = language_of(value, m_status);
    String default_index, default_key, short_name;
    (void)package.get_metadata_value(String(u"DefaultLookupIndex"), default_index);
    (void)package.get_metadata_value(String(u"DefaultLookupKey"), default_key);
    if (package.get_metadata_value(String(u"DictionaryVeryShortName"), value))
        short_name = in_code_page(value, code_page);

    String tag;
    // The id attribute is tried first and the element's text second. Only a package with neither
    // stops with error 210; a tag the table lacks raises condition 77 and goes on with language 0.
    if (!package.get_metadata_attribute(String(u"dc:Language"), String(u"id"), tag)
        && !package.get_metadata_value(String(u"dc:Language"), tag)) {
        m_status.set_error(PUB_ERR_NO_LANGUAGE);
        notice(PUB_ERR_NO_LANGUAGE, utf8_text(package_path));
        return failed();
    }
    uint16_t language = language_of(tag, m_status);
    // A dictionary that names no output language explains in the book's own, so this must wait
    // until dc:Language is read. Input fr, no output and a book in en give fr to en.
    if (dictionary && !has_output)
        output_language = language;
    // Both languages are 0 without DictionaryInLanguage, even when an output language was given.
    set_dictionary(dictionary ? input_language : 0, dictionary ? output_language : 0, short_name);
    if (!create_index_builder(
            code_page, dictionary ? input_language : 0, default_index, default_key))
        return failed();

    // ---- the guide ----
    bool has_start = false;
    String cover;
    for (uint32_t i = 0; i < package.reference_count(); ++i) {
        String title, href, kind, onclick;
        if (!package.get_reference(i, title, href, kind, onclick))
            continue;
        // A reference whose path does not resolve loses just its href; its title, kind and script
        // are still used.
        if (!href.is_empty() && !resolve_against(href, package_path))
            href = String(u"");
        if (kind.equals_text_nocase(u"start")) {
            builder_options |= OPTION_START_REFERENCE;
            has_start = true;
        } else if (kind.equals_text_nocase(u"other.ms-coverimage-standard")) {
            // The last such entry wins. Its kind is also in the dropped list, so the picture leads
            // to a cover page and not to a guide entry.
            cover = href;
        }
        bool dropped = false;
        for (const char16_t* d : DROPPED_GUIDE_TYPES)
            dropped = dropped || kind.equals_text_nocase(d);
        if (!dropped)
            add_guide_reference(in_code_page(title, code_page), in_code_page(kind, code_page),
                in_code_page(href, code_page), in_code_page(onclick, code_page), code_page);
    }
    String cover_page;
    if (!cover.is_empty())
        make_cover_page(cover, cover, cover, code_page, cover_page);

    for (uint32_t i = 0; i < package.dc_field_count(); ++i) {
        String name, text;
        if (package.get_dc_field(i, name, text))
            add_metadata(in_code_page(name, code_page), in_code_page(text, code_page));
    }

    // ---- the lists ----
    StringArray server_pages, media_paths, media_types;
    package.collect_asp_items(server_pages);
    (void)package.collect_resource_items(media_paths, media_types);
    ChunkArray<AudioTrack> tracks;
    (void)package.collect_audio_tracks(tracks);
    register_items = server_pages.count() > 0;
    for (uint32_t i = 0; i < media_types.count(); ++i)
        register_items = register_items || media_types.at(i).starts_with_text_nocase(u"audio");
    {
        // References and file-index names stay inside the package's folder.
        std::string folder = utf8_text(package_path);
        // books/a.opf leaves books/. Without a slash find_last_of gives npos, and npos + 1 wraps
        // to 0, leaving an empty folder.
        folder.resize(folder.find_last_of('/') + 1);
        base_folder = path_from_utf8(folder);
    }
    package.set_warning(PUB_WARN_DOCUMENTS);

    // ---- progress: the spine's documents by size, then the book ----
    uint32_t spine_count = package.spine_item_count();
    ProgressTask* spine_task = nullptr;
    ProgressTask* book_task = nullptr;
    if (progress) {
        progress->reset(true);
        spine_task = progress->add_child(1, 1.0, 0);
        double total = 0;
        int32_t cursor = 0;
        String href, media;
        // An item gets its child even when its file is missing, because the spine loop below finds
        // its child by the same index.
        for (uint32_t i = 0;
             i < spine_count && package.next_spine_item(cursor, href, media, nullptr); ++i) {
            uint32_t size = 0;
            if (!resolve_against(href, package_path) || !get_file_size(href, size))
                size = 0;
            // A missing or empty file counts as 1, so no child has zero weight.
            size = std::max<uint32_t>(size, 1);
            total += size;
            if (spine_task)
                (void)spine_task->add_child(size, double(size), 0);
        }
        if (spine_task)
            spine_task->set_weight(total * 0.0);
        book_task = progress->add_child(1, 0.0, 0);
        if (book_task) {
            if (compression == COMPRESSION_HUFFMAN_KIND) {
                // max keeps the logarithm at 0 or above: an empty spine has total 0, which would
                // give minus infinity. The ten equal children below together weigh 80 times the
                // first one, whose weight is the cube of l times total.
                double l = std::log(std::max(total, 1.0));
                (void)book_task->add_child(1, l * l * l * total, 0);
                (void)book_task->add_child(1, 2 * l * l * total, 0);
                for (int k = 0; k < 10; ++k)
                    (void)book_task->add_child(1, 8 * l * l * l * total, 0);
            } else {
                (void)book_task->add_child(1, 0.0, 0);
                (void)book_task->add_child(1, 0.0, 0);
            }
        }
    }

    // ---- the audio book's start page ----
    if (!has_start && tracks.count() > 0 && type == OUTPUT_AUDIO) {
        // Builds one guide script from all tracks, such as
        // audio.show('$eo=One|a.mp3;$eo=Two|b.mp3'). It is made only for an audio book whose guide
        // has no start entry.
        std::string script = "audio.show('";
        for (uint32_t i = 0; i < tracks.count(); ++i) {
            String path = tracks.at(i)->path;
            String relative;
            if (!resolve_against(path, package_path) || !relative_index_path(path, relative)) {
                notice(PUB_COND_ITEM_OUTSIDE, utf8_text(path));
                return failed();
            }
            if (i)
                script += ';';
            script += "$eo=" + script_string(tracks.at(i)->title) + "|" + script_string(relative);
        }
        script += "')";
        String onclick;
        onclick.assign(script.data(), uint32_t(script.size()), CODEPAGE_UTF8);
        add_guide_reference(String(u" "), String(u"start"), String(u""),
            in_code_page(onclick, code_page), code_page);
    }

    // ---- the head and the first body start tag ----
    {
        int32_t cursor = 0;
        String href, media, idref;
        bool found = false;
        // Looks for the first text item inside the package and opens it for its head and body tag;
        // the document itself is compiled in the spine loop, which starts again with a cursor of
        // its own.
        while (package.next_spine_item(cursor, href, media, &idref)) {
            if (!is_text_type(media) || !spine_item_inside(package, idref, href))
                continue;
            found = true;
            if (!resolve_against(href, package_path)
                || !open_first_document(href, code_page, true)) {
                // The first error is kept; ERR_READ is set only when the failing step left none.
                if (m_status.ok())
                    m_status.set_error(ERR_READ);
                notice(m_status.error(), utf8_text(href));
                return failed();
            }
            break;
        }
        // A spine without a usable text item, such as one of pictures alone, still needs a body
        // start.
        if (!found && !begin_body(true))
            return failed();
    }
    if (!cover_page.is_empty()) {
        // Added after the body start and before the first spine item, so the cover opens the book.
        if (!add_html_text(package_path, cover_page, true, -1)) {
            if (m_status.ok())
                m_status.set_error(ERR_READ);
            return failed();
        }
    }

    // ---- the spine ----
    {
        int32_t cursor = 0;
        String href, media, idref;
        for (uint32_t i = 0; package.next_spine_item(cursor, href, media, &idref); ++i) {
            // Item i takes the child of the same index, so i must advance for skipped items too.
            ProgressTask* child = spine_task ? spine_task->child_at(i) : nullptr;
            String path = href;
            // Tested on the href as written, before it is resolved. Such an item is noted and
            // skipped, while one that fails to resolve below stops the build.
            if (!spine_item_inside(package, idref, href)) {
                notice(PACKAGE_ERR_PATH_OUTSIDE, utf8_text(href));
                if (child)
                    (void)child->finish();
                continue;
            }
            if (!resolve_against(path, package_path)) {
                notice(ERR_READ, utf8_text(href));
                m_status.set_error(ERR_READ);
                return failed();
            }
            bool ok = true;
            if (is_text_type(media)) {
                ok = compile_source_file(path, code_page, false, true, true, child);
            } else if (media.equals_text_nocase(u"application/x-pilot")
                || media.equals_text_nocase(u"application/vnd.palm")) {
                add_embedded_database(path);
            } else if (media.starts_with_text_nocase(u"image")) {
                // Picture pages are part of the spine and are made even with skip_media; only the
                // last branch obeys it.
                ok = add_image_page(path, code_page, true, child);
            } else if (!skip_media) {
                if (path_exists(path)) {
                    ok = add_media_item(path, media, nullptr, false, 0, 0);
                } else {
                    notice(PUB_COND_ITEM_MEDIA_SIZE, utf8_text(path));
                }
            }
            // Cancel is tested before the result, so a step that failed because of it is reported
            // as cancelled and not as a read error.
            if (progress && progress->is_cancelled()) {
                m_status.set_error(PUB_ERR_CANCELLED);
                return failed();
            }
            // An error left in the status stops the build even when the step returned true.
            if (!ok || !m_status.ok()) {
                if (m_status.ok())
                    m_status.set_error(ERR_READ);
                notice(m_status.error(), utf8_text(path));
                return failed();
            }
            if (child)
                (void)child->finish();
            if (progress && progress->is_cancelled()) {
                m_status.set_error(PUB_ERR_CANCELLED);
                return failed();
            }
        }
    }

    for (uint32_t i = 0; i < server_pages.count(); ++i)
        if (!compile_source_file(server_pages.at(i), code_page, true, true, false, nullptr)) {
            if (m_status.ok())
                m_status.set_error(ERR_READ);
            notice(m_status.error(), utf8_text(server_pages.at(i)));
            return failed();
        }
    if (!skip_media)
        for (uint32_t i = 0; i < media_paths.count(); ++i) {
            // A missing file is only noted, and a false return from add_media_item alone is
            // tolerated; only an error in the status ends the build.
            const String& path = media_paths.at(i);
            if (!path_exists(path))
                notice(PUB_COND_ITEM_MEDIA_SIZE, utf8_text(path));
            else if (!add_media_item(path, media_types.at(i), nullptr, false, 0, 0)
                && !m_status.ok())
                return failed();
        }

    // ---- the interaction database ----
    {
        String type_a, href_a, type_b, href_b;
        int32_t a = package.find_item_by_type(
            String(u"qst-special-medicinteract-definitions"), type_a, href_a);
        int32_t b = package.find_item_by_type(
            String(u"qst-special-medicinteract-interactions"), type_b, href_b);
        // Both files are needed: with one of them missing the book is built without interaction
        // data.
        if (a >= 0 && b >= 0 && !href_a.is_empty() && !href_b.is_empty()) {
            // Gives 2 for merge-into-key, 1 for merge-into and 0 for neither, asked in this order,
            // so the key form wins when an item has both. With 0 the name is emptied.
            auto merge_mode = [&](int32_t node, String& name) {
                if (package.get_attribute(uint32_t(node), String(u"merge-into-key"), name, true))
                    return 2;
                if (package.get_attribute(uint32_t(node), String(u"merge-into"), name, true))
                    return 1;
                name = String(u"");
                return 0;
            };
            String merge_a, merge_b;
            int32_t mode_a = merge_mode(a, merge_a);
            int32_t mode_b = merge_mode(b, merge_b);
            if (!resolve_against(href_a, package_path) || !resolve_against(href_b, package_path)
                || !load_interaction_database(href_a, merge_a, mode_a, href_b, merge_b, mode_b)) {
                if (m_status.ok())
                    m_status.set_error(PUB_ERR_INTERACTIONS);
                return failed();
            }
        }
    }

    // ---- the child books ----
    PackageItemList children;
    // Cleared so that the test after the collection sees its error and not one left by an earlier
    // step.
    static_cast<ErrorState&>(package).clear();
    package.collect_special_children(children, false);
    if (package.error() == PACKAGE_ERR_PATH_OUTSIDE) {
        m_status.set_error(PUB_ERR_ITEM_FOLDER);
        notice(PUB_ERR_ITEM_FOLDER, utf8_text(package_path));
        return failed();
    }
    if (children.count() > 0) {
        std::string out = utf8_text(output);
        size_t slash = out.find_last_of('/');
        std::string out_folder = slash == std::string::npos ? "." : out.substr(0, slash);
        std::string pkg = utf8_text(package_path);
        size_t pkg_slash = pkg.find_last_of("/\\");
        std::string pkg_folder = pkg_slash == std::string::npos ? "." : pkg.substr(0, pkg_slash);
        if (!prepare_item_folders(children, path_from_utf8(pkg_folder), path_from_utf8(out_folder),
                path_from_utf8(pkg_folder)))
            return failed();
        // The child books link back to a parent one folder up: out/book.bin gives ../book.bin, and
        // a bare book.bin gives the same.
        std::string link = "../" + out.substr(slash == std::string::npos ? 0 : slash + 1);
        String parent_link;
        parent_link.assign(link.data(), uint32_t(link.size()), CODEPAGE_UTF8);
        parent_link = in_code_page(parent_link, code_page);
        // Independent children are merged first, all of them before any child is linked by the
        // second loop, which takes the dependent ones too.
        for (uint32_t i = 0; i < children.count(); ++i) {
            if (!children.at(i).independent)
                continue;
            m_status.set_warning(PUB_WARN_CHILD_MERGE);
            if (!merge_child_index(children, i)) {
                m_status.set_error(PUB_ERR_CHILD_BOOK);
                return failed();
            }
        }
        for (uint32_t i = 0; i < children.count(); ++i) {
            const PackageItem& child = children.at(i);
            m_status.set_warning(PUB_WARN_CHILD_LINK);
            // Fresh for each child, so a title that cannot be read does not leave the previous
            // child's in place.
            String full_title;
            (void)read_full_title(child.full_path, full_title);
            if (!link_child_book(child.full_path, child.target_folder, m_title, parent_link,
                    full_title, child.relative_path, child.independent != 0)) {
                m_status.set_error(PUB_ERR_CHILD_BOOK);
                return failed();
            }
        }
    }

    bool written = compile_file(output, compression, uint32_t(type), language, code_page,
        split_media, lowest_version, book_task);
    // The progress is finished whether or not the book was written, and a failed write discards
    // streams and index like any earlier failure.
    if (progress)
        (void)progress->finish();
    if (!written)
        return failed();
    return true;
}

} // namespace quil
