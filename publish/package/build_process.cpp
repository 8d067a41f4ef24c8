// The build process: loading the plugins, collecting and ordering the
// steps, the time test, running, reporting, and the parameters file.
#include "publish/package/build_process.h"

#include <algorithm>

#include "core/files/file_utils.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "core/time/file_time.h"
#include "publish/package/package_document.h"
#include "publish/package/package_text.h"

namespace quil {

namespace {

// Puts the item in the high and the step in the low 32 bits. The inner casts to uint32_t keep a
// negative step from spreading its sign over the item: item 5 with step -1 gives
// 0x00000005FFFFFFFF.
uint64_t step_key(int32_t item_element, int32_t step_element)
{
    return uint64_t(uint32_t(item_element)) << 32 | uint32_t(step_element);
}

// The path with "/" separators and its "." and ".." steps taken out; false
// when a ".." would climb above its root.
bool normalized(std::u16string path, std::u16string& out)
{
    for (char16_t& c : path)
        if (c == u'\\')
            c = u'/';
    std::vector<std::u16string> parts;
    size_t start = 0;
    // The bound includes path.size(), so an empty path makes one harmless round. Empty parts are
    // dropped, which joins repeated slashes. "C:\books\a\..\b.ogg" becomes "C:/books/b.ogg", while
    // "a/../../b" fails at its second "..", when no part is left to remove.
    while (start <= path.size()) {
        size_t end = path.find(u'/', start);
        if (end == std::u16string::npos)
            end = path.size();
        std::u16string part = path.substr(start, end - start);
        if (part == u"..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // The split loses a leading slash, so it is put back here; otherwise an absolute path would
    // turn into a relative one.
    out = path.rfind(u'/', 0) == 0 ? u"/" : u"";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? u"/" : u"") + parts[i];
    return true;
}

// The character after the prefix must be a slash, so "/books/ab" is not inside "/books/a", and a
// folder is not inside itself. The comparison is by plain characters, so both paths must already
// be normalized. An empty folder contains nothing.
bool inside_folder(const std::u16string& path, const std::u16string& folder)
{
    return !folder.empty() && path.size() > folder.size()
        && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == u'/';
}

// The n-th element child of node, NO_NODE when it has fewer.
uint32_t nth_element_child(const MarkupDocument& doc, uint32_t node, uint32_t n)
{
    // n counts from 0. It is lowered only when the tests before it have passed, so text and
    // comments between the elements do not shift the positions.
    const MarkupNode& parent = doc.node_unchecked(node);
    for (uint32_t i = 0; i < parent.child_count(); ++i) {
        uint32_t c = parent.child(i);
        if (doc.valid(c) && doc.node_unchecked(c).kind == NODE_ELEMENT && n-- == 0)
            return c;
    }
    return NO_NODE;
}

} // namespace

// ---- the parameters file -------------------------------------------------------------

void BuildParameters::load(const String& path)
{
    // Reads what earlier builds ran: a root with one item per manifest id, each holding its steps
    // in order. Whatever happens to the file, the object ends up usable, with an empty record at
    // worst.
    m_path = path;
    m_items.clear();
    m_document.reset();
    m_document.status().clear();
    m_document.lock_errors();
    uint32_t size = 0;
    // The size itself is not used; the call only tells whether there is a file to read. Without
    // one the document stays empty, no root is found, and the fresh start below applies.
    if (get_file_size(path, size))
        (void)m_document.load_file(path, PARSE_XML);
    m_document.unlock_errors();
    m_root = -1;
    const MarkupNode& root = m_document.node_unchecked(0);
    for (uint32_t i = 0; i < root.child_count(); ++i) {
        uint32_t c = root.child(i);
        if (m_document.valid(c) && m_document.node_unchecked(c).kind == NODE_ELEMENT
            && m_document.value_equals(m_document.node_unchecked(c), String(u"build-parameters"))) {
            m_root = int32_t(c);
            break;
        }
    }
    // A damaged file is no record of what ran: start afresh.
    if (!m_document.ok() || m_document.condition() == MARKUP_COND_OPEN_AT_END || m_root < 0) {
        // Drops the partly read tree before a new root is made. m_items is still empty at this
        // point, so no step has a stored text and run_pass will treat each one as changed.
        m_document.reset();
        m_document.status().clear();
        (void)m_document.add_declaration(0, String(u"?xml version=\"1.0\" encoding=\"utf-8\"?"));
        uint32_t made = m_document.add_element(
            0, String(u"build-parameters"), NO_POSITION, NO_POSITION, false);
        if (made != NO_NODE) {
            m_document.node(made).closed = 1;
            m_document.node(made).self_closing = 0;
        }
        // With the root at -1, store_step does nothing and no stored text is found, so steps
        // simply run again.
        m_root = made == NO_NODE ? -1 : int32_t(made);
        return;
    }
    const MarkupNode& parameters = m_document.node_unchecked(uint32_t(m_root));
    // Elements without an id are passed over, and of two with the same id the first is kept.
    for (uint32_t i = 0; i < parameters.child_count(); ++i) {
        uint32_t c = parameters.child(i);
        String id;
        if (m_document.valid(c) && m_document.node_unchecked(c).kind == NODE_ELEMENT
            && m_document.get_attribute(c, String(u"id"), id, false))
            m_items.emplace(utf16_of(id), int32_t(c));
    }
}

int32_t BuildParameters::item_element(const String& item_id) const
{
    auto found = m_items.find(utf16_of(item_id));
    return found == m_items.end() ? -1 : found->second;
}

// A step is known by its place among the item's element children, not by an id. run_pass counts
// positions the same way and reads its current text with the same arguments, which is what makes
// the two texts comparable.
bool BuildParameters::stored_step_text(const String& item_id, uint32_t position, String& text) const
{
    int32_t item = item_element(item_id);
    if (item < 0)
        return false;
    uint32_t step = nth_element_child(m_document, uint32_t(item), position);
    if (step == NO_NODE)
        return false;
    m_document.node_text_in_code_page(step, text, false, CODEPAGE_UTF8);
    return true;
}

void BuildParameters::store_step(
    const String& item_id, uint32_t position, const MarkupDocument& source, int32_t source_element)
{
    // Without a root there is nowhere to store a step, and the build goes on without a record of
    // it.
    if (m_root < 0)
        return;
    int32_t item = item_element(item_id);
    if (item < 0) {
        uint32_t made = m_document.add_element(
            uint32_t(m_root), String(u"item"), NO_POSITION, NO_POSITION, false);
        if (made == NO_NODE)
            return;
        m_document.node(made).closed = 1;
        m_document.node(made).self_closing = 0;
        (void)m_document.set_attribute(made, String(u"id"), item_id, false);
        item = int32_t(made);
        // Entered in the map at once, so that the item's next step finds this element and does not
        // make a second one.
        m_items.emplace(utf16_of(item_id), item);
    }
    // A step already stored at this position is replaced where it stands, so the positions of the
    // steps after it keep their meaning.
    uint32_t step = nth_element_child(m_document, uint32_t(item), position);
    if (step != NO_NODE)
        (void)m_document.replace_subtree(step, uint32_t(source_element), source, false);
    else
        (void)m_document.copy_subtree_into(
            uint32_t(item), uint32_t(source_element), source, false, -1);
}

bool BuildParameters::save()
{
    // No path means nothing to write and counts as success. The status is cleared next, so the
    // result speaks of the save alone and not of earlier edits.
    if (m_path.is_empty())
        return true;
    m_document.status().clear();
    m_document.save_to_file(m_path, 0, CODEPAGE_UTF8, String());
    return m_document.ok();
}

// ---- lifecycle ---------------------------------------------------------------------------

BuildProcess::BuildProcess() = default;

// The plugins are deleted through their destructors (release is not
// called); the registry owns them.
BuildProcess::~BuildProcess() = default;

// The status takes only the code; the notice list also keeps the texts that go with it, one entry
// for each call, until the next load empties it.
void BuildProcess::record(int32_t code, const String& first, const String& second)
{
    m_status.set_error(code);
    m_notices.push_back({code, utf16_of(first), utf16_of(second)});
}

bool BuildProcess::select(
    int32_t root, const MarkupDocument& doc, int32_t node, GrowArray<uint32_t>& out)
{
    out.reset(5);
    // A negative root stands for an expression that was not compiled, such as an omitted href
    // path. That is an empty result and no error; false is kept for a failed evaluation or lack of
    // memory.
    if (root < 0 || node < 0 || !doc.valid(uint32_t(node)))
        return true;
    ErrorState status;
    m_query.evaluate(status, doc, root, uint32_t(node), out, -1, AXIS_CHILDREN);
    if (!status.ok()) {
        record(status.error());
        return false;
    }
    if (!out.ok()) {
        record(BUILD_ERR_LIST_MEMORY);
        return false;
    }
    return true;
}

bool BuildProcess::single_value(
    int32_t root, const MarkupDocument& doc, int32_t node, String& value)
{
    // Set first, so a caller that ignores the result still gets an empty string when nothing or
    // too much is found. Several nodes are recorded as an error, none is not, and a single node
    // without text gives true with an empty value.
    value = String(u"");
    GrowArray<uint32_t> found;
    if (!select(root, doc, node, found) || found.count() == 0)
        return false;
    if (found.count() > 1) {
        record(BUILD_ERR_SEVERAL_NODES);
        return false;
    }
    if (!doc.inner_text(found.at(0), value, -1, true))
        value = String(u"");
    return true;
}

bool BuildProcess::load(
    PackageDocument& package, const PackagePathSet& paths, const String& package_path)
{
    // Everything from an earlier load is dropped first, so one object can load several packages in
    // turn.
    m_status.clear();
    m_notices.clear();
    m_query.reset();
    m_package = &package;
    m_path_texts = paths;
    m_package_path = package_path;
    m_inside_folders.clear();
    m_element_ids.clear();
    // This raw pointer refers to a plugin that m_plugins owns, so it is cleared before the list
    // destroys that plugin.
    m_xsl_plugin = nullptr;
    m_plugins.clear();
    // A failed expression is recorded with its text and the rest are still compiled, so one load
    // names all the bad ones before the common test below ends it.
    auto compile = [&](const String& text, int32_t& root) {
        String copy(text);
        copy.select_all();
        root = m_query.compile(-1, copy, NO_NODE);
        if (root == -2)
            record(BUILD_ERR_PATH, text);
    };
    compile(paths.spine_item_references, m_paths.spine_item_references);
    compile(paths.manifest_items, m_paths.manifest_items);
    compile(paths.manifest, m_paths.manifest);
    // This is the one path text that may be left out.
    if (!paths.href.is_empty())
        compile(paths.href, m_paths.href);
    compile(paths.dependencies, m_paths.dependencies);
    compile(paths.plugin_id, m_paths.plugin_id);
    compile(paths.id, m_paths.id);
    compile(paths.type, m_paths.type);
    compile(paths.media_type, m_paths.media_type);
    compile(paths.idref, m_paths.idref);
    compile(String(u"process-description"), m_paths.process_description);
    compile(String(u"process|@process-id"), m_paths.chain);
    compile(String(u"@*"), m_paths.attributes);
    if (!m_query.ok() || !m_status.ok())
        return false;

    GrowArray<uint32_t> items;
    if (!select(m_paths.manifest_items, *m_package, 0, items))
        return false;
    for (uint32_t i = 0; i < items.count(); ++i) {
        String id;
        (void)single_value(m_paths.id, *m_package, int32_t(items.at(i)), id);
        // Items and process descriptions enter the same id map, so an id may not be used by one of
        // each either. The plugins are created here, ahead of collect_files, which only looks them
        // up by name.
        if (!register_id(id, int32_t(items.at(i))) || !load_plugins(int32_t(items.at(i))))
            return false;
    }
    GrowArray<uint32_t> manifests;
    if (!select(m_paths.manifest, *m_package, 0, manifests))
        return false;
    for (uint32_t m = 0; m < manifests.count(); ++m) {
        GrowArray<uint32_t> descriptions;
        if (!select(
                m_paths.process_description, *m_package, int32_t(manifests.at(m)), descriptions))
            return false;
        for (uint32_t i = 0; i < descriptions.count(); ++i) {
            String id;
            (void)single_value(m_paths.id, *m_package, int32_t(descriptions.at(i)), id);
            if (!register_id(id, int32_t(descriptions.at(i)))
                || !load_plugins(int32_t(descriptions.at(i))))
                return false;
        }
    }
    return true;
}

bool BuildProcess::register_id(const String& id, int32_t element)
{
    // Ids are compared exactly. An element without an id registers the empty string, so a second
    // such element already counts as a duplicate.
    if (!m_element_ids.emplace(utf16_of(id), element).second) {
        record(BUILD_ERR_ID_TWICE, id);
        return false;
    }
    return true;
}

bool BuildProcess::load_plugins(int32_t element)
{
    // Processes nest inside processes: walked with a list of our own, so
    // that a package nesting them thousands deep cannot exhaust the stack.
    std::vector<int32_t> pending {element};
    while (!pending.empty()) {
        int32_t node = pending.back();
        pending.pop_back();
        // The chain expression also selects process-id attributes. Only elements can name a plugin
        // or hold further processes, so the other nodes end here.
        if (m_package->node_unchecked(uint32_t(node)).kind != NODE_ELEMENT)
            continue;
        if (!ensure_plugin(node))
            return false;
        GrowArray<uint32_t> chain;
        if (!select(m_paths.chain, *m_package, node, chain))
            return false;
        // Pushed in reverse because the list is taken from its end; the first child is then
        // handled first, and plugins are created in document order.
        for (uint32_t i = chain.count(); i-- > 0;)
            pending.push_back(int32_t(chain.at(i)));
    }
    return true;
}

BuildPlugin* BuildProcess::plugin_named(const String& id)
{
    // The list owns each plugin through a pointer, so the address returned stays good when more
    // plugins are added, until the next load clears them.
    for (Plugin& p : m_plugins)
        if (p.id.equals_nocase(id))
            return p.plugin.get();
    return nullptr;
}

bool BuildProcess::ensure_plugin(int32_t element)
{
    String id;
    // An element with no plugin id, an empty one or "xmlmake" needs no plugin, and that is a
    // success.
    if (!single_value(m_paths.plugin_id, *m_package, element, id) || id.is_empty()
        || id.equals_text_nocase(u"xmlmake"))
        return true;
    // One plugin object serves all steps with the same id, compared without case, so a plugin must
    // not carry state from one step to the next unawares.
    if (plugin_named(id))
        return true;
    std::unique_ptr<BuildPlugin> plugin = create_build_plugin(id);
    if (!plugin) {
        record(BUILD_ERR_NO_PLUGIN, id);
        return false;
    }
    // The reporter is set before init, so that messages from init already arrive here.
    plugin->set_reporter(this);
    if (!plugin->init()) {
        record(BUILD_ERR_INIT_FAILED, id);
        return false;
    }
    // Must come before the move into the list, which leaves the local pointer empty. A plugin
    // whose init failed never gets this far and is destroyed on return.
    if (id.equals_text_nocase(u"apply-xsl"))
        m_xsl_plugin = dynamic_cast<XslPlugin*>(plugin.get());
    m_plugins.push_back({std::move(plugin), id});
    return true;
}

// ---- collecting ------------------------------------------------------------------------------

String BuildProcess::resolved(const String& path) const
{
    String p(path);
    p.to_utf16();
    // A true result here returns the path as it was given. A path that climbs above its root is
    // returned resolved but not cleaned, so a caller that needs the clean form has to check for
    // it, as product_path_inside does.
    if (resolve_relative_path(p, m_package_path, true))
        return String(path);
    std::u16string units = utf16_of(p);
    std::u16string clean;
    if (!normalized(units, clean))
        return string_of(units);
    return string_of(clean);
}

bool BuildProcess::product_path_inside(const String& path)
{
    std::u16string target;
    // resolved may hand back a path it could not clean. Normalizing again exposes that case, and
    // such a path is refused.
    if (!normalized(utf16_of(resolved(path)), target))
        return false;
    // Worked out once per load. For "/books/a/a.opf" the folders are "/books/a" and
    // "/books/a/a_opfcache", so "x.ogg" is accepted, while "../b/x.ogg" resolves to
    // "/books/b/x.ogg" and is not. A package path without a slash gives an empty folder, which
    // accepts nothing.
    if (m_inside_folders.empty()) {
        std::u16string package = utf16_of(resolved(m_package_path));
        size_t slash = package.rfind(u'/');
        m_inside_folders.push_back(slash == std::u16string::npos ? u"" : package.substr(0, slash));
        String cache;
        cache_folder(cache);
        std::u16string cache_units;
        (void)normalized(utf16_of(resolved(cache)), cache_units);
        m_inside_folders.push_back(cache_units);
    }
    for (const std::u16string& folder : m_inside_folders)
        if (inside_folder(target, folder))
            return true;
    return false;
}

// Asks the plugin of each step in turn which files it reads and writes, and tags the entries with
// their step and item. On false the list may be partly filled, so collect_files passes a scratch
// list and discards it.
bool BuildProcess::check_item_steps(int32_t item, ChunkArray<BuildFileEntry>& list)
{
    String item_id;
    (void)single_value(m_paths.id, *m_package, item, item_id);
    list.clear();
    MarkupDocument steps;
    if (!build_step_document(item, steps, false))
        return false;
    String cache;
    const BuildFileEntry* previous = nullptr;
    // Holds the product by value, so that what the next step appends to the list cannot disturb it
    // while previous points here.
    BuildFileEntry previous_copy;
    const MarkupNode& root = steps.node_unchecked(0);
    for (uint32_t i = 0; i < root.child_count(); ++i) {
        uint32_t element = root.child(i);
        if (!steps.valid(element) || steps.node_unchecked(element).kind != NODE_ELEMENT)
            continue;
        String plugin_id;
        (void)single_value(m_paths.plugin_id, steps, int32_t(element), plugin_id);
        BuildPlugin* plugin = plugin_id.is_empty() ? nullptr : plugin_named(plugin_id);
        if (!plugin)
            return false;
        cache_folder(cache);
        BuildStep step {&steps, int32_t(element), m_package_path, cache, this};
        if (!resolve_previous_output(int32_t(element), steps, previous))
            return false;
        // Marks where this step's entries begin; the loops below look only at what its plugin and
        // its stylesheets added.
        uint32_t first = list.count();
        if (!plugin->check(step, list)) {
            record(BUILD_ERR_CHECK_FAILED, item_id);
            return false;
        }
        // The build deletes and writes products: a step may make files only
        // in the package's folder or its cache folder.
        for (uint32_t k = first; k < list.count(); ++k)
            if (list[k].kind == BUILD_FILE_PRODUCT && !product_path_inside(list[k].path)) {
                record(BUILD_ERR_CHECK_FAILED, item_id, list[k].path);
                return false;
            }
        // A stylesheet's includes and imports are read by the step too.
        uint32_t declared = list.count();
        // The end was fixed beforehand because add_included appends to the same list; the entries
        // it adds are not searched again here.
        for (uint32_t k = first; k < declared; ++k) {
            std::u16string path = utf16_of(list[k].path);
            if (list[k].kind != BUILD_FILE_DEPENDENCY || path.size() < 4
                || !string_of(path.substr(path.size() - 4)).equals_text_nocase(u".xsl"))
                continue;
            // Copied because the call appends to the list that the original path lives in.
            String sheet = list[k].path;
            (void)m_includes.add_included(sheet, list, 0);
            if (!m_includes.cycle_from().empty())
                report(plugin, &step, REPORT_WARNING,
                    string_of(u"Stylesheets include each other: " + m_includes.cycle_from()
                        + u" and " + m_includes.cycle_to()));
        }
        // This loop runs to the current end of the list, so included stylesheets get the step's
        // element as well and count as its inputs in the time test.
        uint32_t products = 0;
        for (uint32_t k = first; k < list.count(); ++k) {
            list[k].step_element = int32_t(element);
            if (list[k].kind == BUILD_FILE_PRODUCT) {
                ++products;
                previous_copy = list[k];
            }
        }
        // Only a step with exactly one product has an unambiguous output to pass on. After none or
        // several the next step gets null.
        previous = products == 1 ? &previous_copy : nullptr;
    }
    bool dependencies = false, others = false;
    for (uint32_t k = 0; k < list.count(); ++k) {
        list[k].item_element = item;
        (list[k].kind == BUILD_FILE_DEPENDENCY ? dependencies : others) = true;
    }
    // Steps that read files but produce nothing would leave the item without a file of its own, so
    // the item is refused. An item with no entries at all is not caught here.
    if (dependencies && !others) {
        record(BUILD_ERR_ONLY_DEPENDENCIES, item_id);
        return false;
    }
    return true;
}

bool BuildProcess::collect_files()
{
    GrowArray<uint32_t> items;
    // Reset before the plugins are asked: one that reports an error during its check sets the flag
    // even if the check returns true, and the test at the end then stops the collection.
    m_failed = false;
    m_files.clear();
    m_steps.clear();
    if (!select(m_paths.manifest_items, *m_package, 0, items))
        return false;
    for (uint32_t i = 0; i < items.count(); ++i) {
        int32_t item = int32_t(items.at(i));
        String plugin_id;
        (void)single_value(m_paths.plugin_id, *m_package, item, plugin_id);
        // Such an item is left out completely, as neither a step nor a plain file.
        if (plugin_id.equals_text_nocase(u"xmlmake"))
            continue;
        ChunkArray<BuildFileEntry> scratch;
        // When the steps cannot be built, the item is not lost: it goes on below as a plain file,
        // with its href as the path. Errors recorded by the check remain.
        if (check_item_steps(item, scratch)) {
            for (uint32_t k = 0; k < scratch.count(); ++k)
                if (m_files.append(scratch[k]) < 0) {
                    record(BUILD_ERR_NO_PLUGIN);
                    return false;
                }
            continue;
        }
        BuildFileEntry plain;
        plain.kind = BUILD_FILE_PLAIN_ITEM;
        plain.item_element = item;
        String href;
        if (!single_value(m_paths.href, *m_package, item, href))
            return false;
        plain.path = percent_decoded(href);
        (void)single_value(m_paths.id, *m_package, item, plain.id);
        // An item may lack an id only when its type is "qst-special-child"; for others this ends
        // the collection.
        if (plain.id.is_empty()) {
            String type;
            (void)single_value(m_paths.type, *m_package, item, type);
            if (!type.equals_text_nocase(u"qst-special-child"))
                return false;
        }
        (void)single_value(m_paths.media_type, *m_package, item, plain.media_type);
        if (m_files.append(plain) < 0) {
            record(BUILD_ERR_NO_PLUGIN);
            return false;
        }
    }
    return !m_failed && order_steps();
}

// ---- ordering --------------------------------------------------------------------------------

bool BuildProcess::order_steps()
{
    // The ordering has three stages: entries are grouped into steps, inputs are matched to the
    // files that others provide, and steps are then released in waves. m_steps is filled only by
    // the last stage.
    m_steps.clear();
    if (m_files.count() == 0)
        return true;
    m_path_set.clear();
    m_path_index.clear();
    m_file_ids.clear();
    m_step_keys.clear();
    m_step_ranges.clear();
    // The value -1 marks an entry whose file neither a product nor a plain item provides, as with
    // a source file that the step simply reads.
    m_entry_files.assign(m_files.count(), -1);

    uint32_t run_start = 0;
    // Entries of one step lie next to each other in m_files, so a step is just a half-open range.
    // The range's index is the step number that step_number returns and the waves sort by.
    auto close_run = [&](uint32_t end) {
        const BuildFileEntry& first = m_files[run_start];
        m_step_keys.emplace(
            step_key(first.item_element, first.step_element), uint32_t(m_step_ranges.size()));
        m_step_ranges.emplace_back(run_start, end);
        run_start = end;
    };
    // Files are entered here and dependencies matched in the next loop, because a dependency may
    // name a product that comes later in the list.
    for (uint32_t i = 0; i < m_files.count(); ++i) {
        const BuildFileEntry& e = m_files[i];
        if (i > run_start
            && (e.item_element != m_files[i - 1].item_element
                || e.step_element != m_files[i - 1].step_element))
            close_run(i);
        if (e.kind == BUILD_FILE_DEPENDENCY)
            continue;
        std::u16string path = utf16_of(e.path);
        // For a path already known, emplace keeps the old index, so entries with the same path
        // share one file. Plain items may do that; a product may not take a path that is already
        // entered.
        auto [at, fresh] = m_path_index.emplace(path, uint32_t(m_path_set.size()));
        if (fresh) {
            m_path_set.push_back(path);
        } else if (e.kind == BUILD_FILE_PRODUCT) {
            record(BUILD_ERR_PRODUCED_TWICE, e.path);
            return false;
        }
        // Ids are unique over products and plain items together, even where two entries name the
        // same file.
        if (!e.id.is_empty() && !m_file_ids.emplace(utf16_of(e.id), at->second).second) {
            record(BUILD_ERR_PRODUCED_TWICE, e.id);
            return false;
        }
        m_entry_files[i] = int32_t(at->second);
    }
    // The loop closes a run only when the next one begins, so the last is closed here.
    close_run(m_files.count());

    for (uint32_t i = 0; i < m_files.count(); ++i) {
        const BuildFileEntry& e = m_files[i];
        if (e.kind != BUILD_FILE_DEPENDENCY)
            continue;
        if (!e.path.is_empty()) {
            // Paths are compared as written, without resolving them, so a step has to name a
            // product the way its maker does. An unknown path is no error, since it may be an
            // ordinary source file; an unknown id is one.
            auto found = m_path_index.find(utf16_of(e.path));
            m_entry_files[i] = found == m_path_index.end() ? -1 : int32_t(found->second);
        } else if (!e.id.is_empty()) {
            auto found = m_file_ids.find(utf16_of(e.id));
            if (found == m_file_ids.end()) {
                record(BUILD_ERR_UNKNOWN_ID, e.id);
                return false;
            }
            m_entry_files[i] = int32_t(found->second);
        }
    }

    // Waves: each takes, in step order, every step whose inputs the waves
    // before it made available. Counted per step, so that a long chain of
    // steps costs no more than a wide one.
    uint32_t step_count = uint32_t(m_step_ranges.size());
    // Counts dependency entries, not distinct files. A step that names a file twice waits for 2
    // and stands in that file's waiter list twice, so the count still comes down to 0.
    std::vector<uint32_t> waiting(step_count, 0);
    std::vector<std::vector<uint32_t>> waiters(m_path_set.size());
    std::vector<uint8_t> available(m_path_set.size(), 0);
    for (uint32_t s = 0; s < step_count; ++s)
        for (uint32_t i = m_step_ranges[s].first; i < m_step_ranges[s].second; ++i)
            if (m_files[i].kind == BUILD_FILE_DEPENDENCY && m_entry_files[i] >= 0) {
                ++waiting[s];
                waiters[uint32_t(m_entry_files[i])].push_back(s);
            }
    std::vector<uint32_t> wave;
    // Plain items have no dependencies, so they are all in the first wave and make their files
    // available to the steps.
    for (uint32_t s = 0; s < step_count; ++s)
        if (waiting[s] == 0)
            wave.push_back(s);
    uint32_t scheduled = 0;
    while (!wave.empty()) {
        std::vector<uint32_t> next;
        for (uint32_t s : wave) {
            auto [first, end] = m_step_ranges[s];
            // A plain item counts as scheduled but has nothing to run. Leaving it out of the count
            // would make the test after the loop report a blockage.
            if (m_files[first].kind != BUILD_FILE_PLAIN_ITEM)
                m_steps.push_back({m_files[first].item_element, m_files[first].step_element});
            ++scheduled;
            for (uint32_t i = first; i < end; ++i) {
                if (m_files[i].kind == BUILD_FILE_DEPENDENCY || m_entry_files[i] < 0)
                    continue;
                uint32_t file = uint32_t(m_entry_files[i]);
                // Several entries can share a file. Its waiters must be counted down only once, or
                // a step could be released while another of its inputs is still to be made.
                if (available[file])
                    continue;
                available[file] = 1;
                for (uint32_t w : waiters[file])
                    if (--waiting[w] == 0)
                        next.push_back(w);
            }
        }
        // Steps were released in the order their files appeared, so sorting restores package order
        // within the wave. If step 0 makes x, step 1 turns x into y and step 2 reads y, the waves
        // are 0, then 1, then 2.
        std::sort(next.begin(), next.end());
        wave.swap(next);
    }
    if (scheduled == step_count)
        return true;
    // The steps left over wait for each other in a circle or for a step in one. Each file involved
    // is recorded once, by id if it has one, and otherwise by path.
    std::vector<uint8_t> told(m_path_set.size(), 0);
    for (uint32_t i = 0; i < m_files.count(); ++i) {
        const BuildFileEntry& e = m_files[i];
        if (e.kind == BUILD_FILE_PLAIN_ITEM || m_entry_files[i] < 0
            || available[uint32_t(m_entry_files[i])] || told[uint32_t(m_entry_files[i])])
            continue;
        told[uint32_t(m_entry_files[i])] = 1;
        record(BUILD_ERR_BLOCKED, e.id.is_empty() ? e.path : e.id);
    }
    // A partial order is thrown away so that run cannot carry it out.
    m_steps.clear();
    return false;
}

// ---- the time test -----------------------------------------------------------------------------

bool BuildProcess::entry_file_path(const BuildFileEntry& entry, String& path) const
{
    // The path comes first. An entry that has only an id takes the path of the product or plain
    // item with that id, which requires that order_steps has already run.
    if (!entry.path.is_empty()) {
        path = resolved(entry.path);
        return true;
    }
    auto found = m_file_ids.find(utf16_of(entry.id));
    if (entry.id.is_empty() || found == m_file_ids.end())
        return false;
    path = resolved(string_of(m_path_set[found->second]));
    return true;
}

int32_t BuildProcess::step_number(int32_t item_element, int32_t step_element) const
{
    auto found = m_step_keys.find(step_key(item_element, step_element));
    return found == m_step_keys.end() ? -1 : int32_t(found->second);
}

bool BuildProcess::is_out_of_date(int32_t item_element, int32_t step_element)
{
    int32_t number = step_number(item_element, step_element);
    if (number < 0)
        return true;
    uint64_t newest_input = 0;
    // Starting at the current time means that an input dated now or later makes the step stale
    // whatever its products' dates are.
    uint64_t oldest_output = FileTime::now().value();
    auto [first, end] = m_step_ranges[uint32_t(number)];
    for (uint32_t i = first; i < end; ++i) {
        const BuildFileEntry& e = m_files[i];
        String path;
        if (!entry_file_path(e, path))
            return true;
        uint64_t time = 0;
        // A dependency that is missing leaves its product stale: the step
        // runs, and its plugin reports the missing file.
        if (!get_file_time(path, time))
            return true;
        if (e.kind == BUILD_FILE_DEPENDENCY)
            newest_input = std::max(newest_input, time);
        else
            oldest_output = std::min(oldest_output, time);
        // Equal times count as stale, since they do not show which file came first: an input and a
        // product both at 100 mean a run, a product at 101 does not. Testing inside the loop is
        // only a shortcut, because the newest input can only rise and the oldest output only fall.
        if (newest_input >= oldest_output)
            return true;
    }
    return false;
}

// ---- running
// ---------------------------------------------------------------------------------------

void BuildProcess::cache_folder(String& path)
{
    // The name is derived and the folder created on the first call; later calls just return the
    // name. "/books/a.opf" gives "/books/a_opfcache".
    if (m_cache_folder.is_empty()) {
        m_cache_folder = string_of(without_extension(utf16_of(m_package_path)) + u"_opfcache");
        (void)create_directory(m_cache_folder);
    }
    path = m_cache_folder;
}

void BuildProcess::parameters_path(String& path)
{
    String folder;
    cache_folder(folder);
    path = string_of(utf16_of(folder) + u"/build_parameters.xml");
}

void BuildProcess::clean()
{
    // Dependencies and plain items are the book's sources and must not be deleted here.
    for (uint32_t i = 0; i < m_files.count(); ++i) {
        const BuildFileEntry& e = m_files[i];
        // Only products that passed the check, which keeps them inside the
        // package's folder and its cache folder.
        if (e.kind == BUILD_FILE_PRODUCT && product_path_inside(e.path))
            (void)delete_path(resolved(e.path));
    }
    // With the record gone no step has a stored text, so all of them count as changed. run reads
    // this file when it starts, so cleaning has to come before it.
    String parameters;
    parameters_path(parameters);
    (void)delete_path(parameters);
}

void BuildProcess::set_progress(ProgressTask* task)
{
    // The step tasks were children of the old parent, so they are dropped with it; run makes new
    // ones. A null task turns progress off.
    m_parent_task = task;
    m_current_task = nullptr;
    m_step_tasks.clear();
}

const BuildFileEntry* BuildProcess::single_product(int32_t item_element, int32_t step_element) const
{
    int32_t number = step_number(item_element, step_element);
    if (number < 0)
        return nullptr;
    // Null stands for an unknown step, no product or several, matching the rule in
    // check_item_steps. The pointer refers into m_files and is good only until the files are
    // collected again.
    const BuildFileEntry* product = nullptr;
    auto [first, end] = m_step_ranges[uint32_t(number)];
    for (uint32_t i = first; i < end; ++i)
        if (m_files[i].kind == BUILD_FILE_PRODUCT) {
            if (product)
                return nullptr;
            product = &m_files[i];
        }
    return product;
}

// Goes through the steps in order, in one of two modes. As an estimate it only lets the plugins
// state their work, so that the progress display is weighted before anything runs; otherwise it
// runs each step that has changed or is out of date.
bool BuildProcess::run_pass(BuildParameters& parameters, bool estimate)
{
    String cache;
    cache_folder(cache);
    for (size_t s = 0; s < m_steps.size(); ++s) {
        // report, progress and set_work act on the current task, so it is set before any plugin is
        // called.
        m_current_task = s < m_step_tasks.size() ? m_step_tasks[s] : nullptr;
        int32_t item = m_steps[s].item_element;
        String item_id;
        (void)single_value(m_paths.id, *m_package, item, item_id);
        MarkupDocument steps;
        if (!build_step_document(item, steps, true))
            return false;
        const MarkupNode& root = steps.node_unchecked(0);
        // Finds the step's place among the item's steps: position is its key in the parameters
        // file, and before is the step whose product it may take as input.
        int32_t before = -1;
        uint32_t position = 0;
        bool found = false;
        for (uint32_t i = 0; i < root.child_count(); ++i) {
            uint32_t c = root.child(i);
            if (!steps.valid(c) || steps.node_unchecked(c).kind != NODE_ELEMENT)
                continue;
            if (int32_t(c) == m_steps[s].step_element) {
                found = true;
                break;
            }
            before = int32_t(c);
            ++position;
        }
        if (!found)
            return false;
        int32_t element = m_steps[s].step_element;
        const BuildFileEntry* previous = before < 0 ? nullptr : single_product(item, before);
        if (!resolve_previous_output(element, steps, previous))
            return false;
        // Taken after resolve_previous_output, so the text compared here and the one stored after
        // the run are in the same state.
        String current;
        steps.node_text_in_code_page(uint32_t(element), current, false, CODEPAGE_UTF8);
        String stored;
        if (!parameters.stored_step_text(item_id, position, stored))
            stored = String(u"");
        bool changed = utf16_of(current) != utf16_of(stored);
        // A step is skipped only if its text is the stored one and its files are in date. This is
        // judged again in the real pass, because steps run before it may have rewritten its inputs
        // since the estimate.
        if (!changed && !is_out_of_date(item, element)) {
            // A step that will be skipped gets no share of the progress display.
            if (estimate && m_current_task)
                m_current_task->set_weight(0);
            continue;
        }
        String plugin_id;
        (void)single_value(m_paths.plugin_id, steps, element, plugin_id);
        BuildPlugin* plugin = plugin_id.is_empty() ? nullptr : plugin_named(plugin_id);
        if (!plugin)
            return false;
        BuildStep step {&steps, element, m_package_path, cache, this};
        if (estimate) {
            plugin->prepare(step);
            continue;
        }
        String step_id;
        (void)steps.get_attribute(uint32_t(element), String(u"id"), step_id, false);
        // A plugin that reported an error has failed even if its run returned true. The pass ends
        // here, so the later steps, which may need this product, do not run.
        if (!plugin->run(step) || m_failed) {
            record(BUILD_ERR_STEP_FAILED, step_id);
            return false;
        }
        m_status.set_warning(BUILD_WARN_STEP_RAN);
        // Reached only after success. A failed step leaves its stored text untouched, so a changed
        // one still counts as changed in the next build.
        stamp_after_inputs(item, element);
        parameters.store_step(item_id, position, steps, element);
    }
    return true;
}

void BuildProcess::stamp_after_inputs(int32_t item_element, int32_t step_element)
{
    int32_t number = step_number(item_element, step_element);
    if (number < 0)
        return;
    auto [first, end] = m_step_ranges[uint32_t(number)];
    // Takes the newest input over the whole step before touching a product, because products may
    // be listed ahead of dependencies. Inputs whose time cannot be read are passed over.
    uint64_t newest_input = 0;
    for (uint32_t i = first; i < end; ++i) {
        String path;
        uint64_t time = 0;
        if (m_files[i].kind == BUILD_FILE_DEPENDENCY && entry_file_path(m_files[i], path)
            && get_file_time(path, time))
            newest_input = std::max(newest_input, time);
    }
    for (uint32_t i = first; i < end; ++i) {
        String path;
        uint64_t time = 0;
        // A product no newer than its newest input would look stale for ever, since is_out_of_date
        // counts equal times as stale. It is moved one unit past the input: with both at 500 the
        // product becomes 501.
        if (m_files[i].kind == BUILD_FILE_PRODUCT && entry_file_path(m_files[i], path)
            && get_file_time(path, time) && time <= newest_input)
            (void)set_file_time(path, newest_input + 1);
    }
}

bool BuildProcess::run()
{
    if (m_steps.empty())
        return true;
    // Makes one child task for each step at the same index as in m_steps, which is how run_pass
    // finds it.
    m_step_tasks.clear();
    if (m_parent_task)
        for (size_t s = 0; s < m_steps.size(); ++s)
            m_step_tasks.push_back(m_parent_task->add_child(1, 1.0, 0));
    // Cleared so that errors reported before this run do not fail its first step.
    m_failed = false;
    String path;
    parameters_path(path);
    BuildParameters parameters;
    parameters.load(path);
    // The estimate pass is needed only when there is progress to show. If it fails, the real pass
    // does not start.
    bool ok = (!m_parent_task || run_pass(parameters, true)) && run_pass(parameters, false);
    m_current_task = nullptr;
    // Whatever ran is remembered, also when a later step failed.
    if (!parameters.save()) {
        // Failing to save does not change the result of the build, whose products are already
        // made; steps that have no matching stored text will just run again next time.
        m_status.set_condition(BUILD_COND_PARAMETERS_NOT_SAVED);
        m_notices.push_back({BUILD_COND_PARAMETERS_NOT_SAVED, utf16_of(path), {}});
    }
    return ok;
}

// ---- the generated files -------------------------------------------------------------------

bool BuildProcess::find_product(const String& id, String& path, String& media_type) const
{
    // Plain items are found as well as products, and the first match wins. Ids are compared
    // without case here, unlike in order_steps.
    for (uint32_t i = 0; i < m_files.count(); ++i) {
        const BuildFileEntry& e = m_files[i];
        if (e.kind != BUILD_FILE_DEPENDENCY && e.id.equals_nocase(id)) {
            path = e.path;
            media_type = e.media_type;
            return true;
        }
    }
    return false;
}

bool BuildProcess::product_at(uint32_t n, String& id, String& path, String& media_type) const
{
    for (uint32_t i = 0; i < m_files.count(); ++i) {
        const BuildFileEntry& e = m_files[i];
        // n is lowered only on products, so it counts them from 0 in list order.
        // BuildPackageDocument places them behind its own items: with 10 of those, index 12 asks
        // for product 2.
        if (e.kind == BUILD_FILE_PRODUCT && n-- == 0) {
            id = e.id;
            path = e.path;
            media_type = e.media_type;
            return true;
        }
    }
    return false;
}

uint32_t BuildProcess::product_count() const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_files.count(); ++i)
        n += m_files[i].kind == BUILD_FILE_PRODUCT;
    // Counts the same entries that product_at steps through, so n is valid there exactly while it
    // is below this number.
    return n;
}

// ---- for plugins --------------------------------------------------------------------------------

bool BuildProcess::select_items(
    const String& path, const String* value_path, ChunkArray<TocSource>& list)
{
    // Maps an item id to its place among the spine references. emplace keeps the first place when
    // an item is referenced more than once.
    std::unordered_map<std::u16string, int32_t> positions;
    GrowArray<uint32_t> refs;
    if (!select(m_paths.spine_item_references, *m_package, 0, refs))
        return false;
    for (uint32_t i = 0; i < refs.count(); ++i) {
        String idref;
        (void)single_value(m_paths.idref, *m_package, int32_t(refs.at(i)), idref);
        positions.emplace(utf16_of(idref), int32_t(i));
    }
    GrowArray<uint32_t> elements;
    int32_t code = markup_select(*m_package, path, 0, elements);
    if (code != 0) {
        record(code);
        return false;
    }
    // The caller's value expression gets a query object of its own, so the expressions compiled by
    // load are left as they are.
    MarkupQuery values;
    int32_t value_root = -1;
    if (value_path) {
        String copy(*value_path);
        copy.select_all();
        value_root = values.compile(-1, copy, NO_NODE);
        if (value_root == -2) {
            record(BUILD_ERR_PATH, *value_path);
            return false;
        }
    }
    for (uint32_t i = 0; i < elements.count(); ++i) {
        TocSource source;
        (void)single_value(m_paths.id, *m_package, int32_t(elements.at(i)), source.id);
        if (value_root >= 0) {
            GrowArray<uint32_t> found;
            ErrorState status;
            values.evaluate(
                status, *m_package, value_root, elements.at(i), found, -1, AXIS_CHILDREN);
            // A failed or ambiguous value is recorded but does not end the selection; the element
            // is still listed.
            if (!status.ok())
                record(status.error());
            else if (found.count() > 1)
                record(BUILD_ERR_SEVERAL_NODES);
            else if (found.count() == 1
                && !m_package->inner_text(found.at(0), source.value, -1, true))
                source.value = String(u"");
        }
        auto at = positions.find(utf16_of(source.id));
        // An element whose id the spine does not reference gets -1.
        source.position = at == positions.end() ? -1 : at->second;
        if (list.append(source) < 0) {
            record(BUILD_ERR_LIST_MEMORY);
            return false;
        }
    }
    return true;
}

// ---- the reporter
// ------------------------------------------------------------------------------------

void BuildProcess::report(
    BuildPlugin* plugin, const BuildStep* step, int32_t kind, const String& message)
{
    // The name comes from the registered plugin at first, but a plugin-id attribute on the step
    // takes precedence. Without a step the item reads "none", and with a step that has no id it is
    // empty. A typical prefix is "plugin(audio-convert), item(song): ".
    std::u16string plugin_name, item_name = u"none";
    for (const Plugin& p : m_plugins)
        if (p.plugin.get() == plugin)
            plugin_name = utf16_of(p.id);
    if (step && step->step_document) {
        String value;
        if (step->step_document->get_attribute(
                uint32_t(step->step_element), String(u"plugin-id"), value, false))
            plugin_name = utf16_of(value);
        item_name = step->step_document->get_attribute(
                        uint32_t(step->step_element), String(u"id"), value, false)
            ? utf16_of(value)
            : u"";
    }
    if (plugin_name.empty())
        plugin_name = u"none";
    std::u16string prefix = u"plugin(" + plugin_name + u"), item(" + item_name + u"): ";
    (void)register_message_text(string_of(prefix), 0);
    (void)register_message_text(message, 0);
    switch (kind) {
    case REPORT_INFORMATION:
        m_status.set_warning(BUILD_WARN_INFORMATION);
        break;
    case REPORT_WARNING:
        m_status.set_condition(BUILD_COND_WARNING);
        break;
    case REPORT_ERROR:
        // Makes run_pass fail the step once the plugin returns, whatever it returns, and makes
        // collect_files fail when the report came from a check.
        m_failed = true;
        m_status.set_error(BUILD_ERR_PLUGIN_REPORTED);
        break;
    default:
        // An unknown kind leaves the status, the notices and the task untouched.
        return;
    }
    m_notices.push_back({kind == REPORT_INFORMATION ? BUILD_WARN_INFORMATION
            : kind == REPORT_WARNING                ? BUILD_COND_WARNING
                                                    : BUILD_ERR_PLUGIN_REPORTED,
        prefix, utf16_of(message)});
    // The task gets the bare message; the prefix with plugin and item goes only into the notices
    // and the registered texts.
    if (m_current_task)
        m_current_task->post_message(kind, message);
}

bool BuildProcess::progress(BuildPlugin*, const BuildStep&, uint32_t done)
{
    // Without a task nobody can cancel, so the plugin is told to go on. Otherwise the result of
    // set_done is turned round: true from it becomes false here, which asks the plugin to stop.
    if (!m_current_task)
        return true;
    return !m_current_task->set_done(done);
}

void BuildProcess::set_work(BuildPlugin*, const BuildStep&, uint32_t total, uint32_t weight)
{
    // There is a task only while run works under a parent task, so outside of that the figures are
    // dropped.
    if (!m_current_task)
        return;
    m_current_task->set_total(total);
    m_current_task->set_weight(double(weight));
}

} // namespace quil
