// The book's indexes: names, link and column tags, references, and the
// build that writes them all in their fixed order.
#include "publish/compiler/index_builder.h"

#include "bookfile/record_database.h"

#include <algorithm>

namespace quil {

namespace {

int32_t tag_number(int32_t tag_word)
{
    return tag_word & 0xFF;
}

// The next tag word after the largest set cell, counting from base.
int32_t next_tag(const std::vector<int32_t>& row, int32_t base)
{
    int32_t largest = base;
    for (int32_t cell : row)
        largest = std::max(largest, cell);
    return largest + 1;
}

} // namespace

void map_entry_numbers(
    std::vector<IndexSpan>& spans, int32_t index, const std::vector<int32_t>& positions)
{
    for (IndexSpan& span : spans)
        if (span.index == index && span.entry >= 0 && uint32_t(span.entry) < positions.size())
            span.entry = positions[uint32_t(span.entry)];
}

// ---- reference map ----

int32_t ReferenceMap::record_for(const uint8_t* name, uint32_t length)
{
    uint32_t before = node_count();
    int32_t node = insert(name, length);
    if (node < 0)
        return -1;
    if (node_count() != before)
        m_records.emplace_back();
    return uint32_t(node) < m_records.size() ? node : -1;
}

int32_t ReferenceMap::define(
    const uint8_t* name, uint32_t length, int32_t main_index, int32_t entry)
{
    int32_t id = record_for(name, length);
    if (id < 0)
        return IDXB_ERR_NO_MEMORY;
    Record& r = m_records[uint32_t(id)];
    if (r.defined)
        return IDXB_NAME_DEFINED;
    r.defined = 1;
    r.main_index = main_index;
    r.entry = entry;
    return 0;
}

int32_t ReferenceMap::add_reference(const uint8_t* name, uint32_t length, bool pair, int32_t column,
    uint32_t value, int32_t* name_id)
{
    int32_t id = record_for(name, length);
    if (id < 0)
        return IDXB_ERR_NO_MEMORY;
    Reference ref;
    ref.column = column;
    ref.value = value;
    ref.pair = pair ? 1 : 0;
    m_records[uint32_t(id)].references.push_back(ref);
    if (name_id)
        *name_id = id;
    return 0;
}

void ReferenceMap::set_span_end(int32_t column, int32_t name_id, uint32_t end)
{
    if (name_id < 0 || uint32_t(name_id) >= m_records.size())
        return;
    // Each extension keeps the end it was given: a later one of the same
    // table must not move an earlier one's.
    for (Reference& ref : m_records[uint32_t(name_id)].references)
        if (ref.column == column && ref.second == -1 && end >= ref.value)
            ref.second = int32_t(end - ref.value);
}

// ---- word lists ----

void add_word_list(const String& text, SortedIndex& set)
{
    String source(text);
    if (source.code_page() == CODEPAGE_UTF16)
        source.convert_to(CODEPAGE_UTF8);
    const uint8_t* bytes = source.data();
    uint32_t length = source.byte_length();
    uint32_t start = 0;
    for (uint32_t i = 0; i <= length; ++i) {
        if (i < length && bytes[i] != ',')
            continue;
        uint32_t from = start;
        while (from < i && is_blank_char(bytes[from]))
            ++from;
        uint32_t to = from;
        while (to < i && !is_blank_char(bytes[to]))
            ++to;
        if (to > from) {
            String word;
            word.assign(bytes + from, to - from, source.code_page());
            word.to_lower();
            set.insert(word.data(), word.byte_length());
        }
        start = i + 1;
    }
}

// ---- builder ----

IndexBuilder::IndexBuilder(int32_t code_page, int32_t language)
    : m_master(code_page)
    , m_inflection(code_page)
    , m_external_anchor(code_page)
    , m_script_object(code_page)
    , m_document(code_page)
    , m_code_page(code_page)
    , m_language(language)
{
}

IndexBuilder::~IndexBuilder() = default;

int32_t IndexBuilder::main_index(const uint8_t* name, uint32_t length)
{
    int32_t found = m_main_names.find(name, length);
    if (found >= 0)
        return found;
    auto writer = std::make_unique<IndexRecordWriter>(m_code_page, m_language);
    String text;
    text.assign(name, length, m_code_page);
    writer->set_name(text);
    int32_t id = m_main_names.insert(name, length);
    if (id < 0 || uint32_t(id) != m_main.size())
        return -1;
    m_main.push_back(std::move(writer));
    for (auto& row : m_secondary_links)
        row.push_back(-1);
    for (auto& row : m_columns)
        row.emplace_back();
    return id;
}

int32_t IndexBuilder::secondary_index(
    const uint8_t* name, uint32_t length, int32_t main_index, int32_t* tag_word)
{
    int32_t id = m_secondary_names.find(name, length);
    if (id < 0) {
        auto writer = std::make_unique<IndexRecordWriter>(m_code_page, m_language);
        String text;
        text.assign(name, length, m_code_page);
        writer->set_name(text);
        id = m_secondary_names.insert(name, length);
        if (id < 0 || uint32_t(id) != m_secondary.size()
            || m_secondary_links.size() != m_secondary.size())
            return -1;
        m_secondary.push_back(std::move(writer));
        m_secondary_links.emplace_back(m_main.size(), -1);
    }
    std::vector<int32_t>& row = m_secondary_links[uint32_t(id)];
    if (main_index < 0 || uint32_t(main_index) >= row.size())
        return -1;
    int32_t& cell = row[uint32_t(main_index)];
    if (cell < 0) {
        int32_t tag = next_tag(row, TAG_SECONDARY_TO_MAIN_BASE);
        if (tag_number(tag) > TAG_SECONDARY_TO_MAIN_LAST) {
            m_status.set_error(IDXB_ERR_LINK_TAGS);
            return -1;
        }
        cell = tag;
    }
    if (tag_word)
        *tag_word = cell;
    return id;
}

int32_t IndexBuilder::link_tag(int32_t main_index, int32_t secondary_index)
{
    m_main_links.resize(m_main.size());
    for (auto& row : m_main_links)
        row.resize(m_secondary.size(), -1);
    if (main_index < 0 || uint32_t(main_index) >= m_main_links.size() || secondary_index < 0
        || uint32_t(secondary_index) >= m_secondary.size())
        return -1;
    std::vector<int32_t>& row = m_main_links[uint32_t(main_index)];
    int32_t& cell = row[uint32_t(secondary_index)];
    if (cell >= 0)
        return cell;
    int32_t tag = next_tag(row, TAG_MAIN_TO_SECONDARY_BASE);
    if (tag_number(tag) > TAG_MAIN_TO_SECONDARY_LAST) {
        m_status.set_error(IDXB_ERR_LINK_TAGS);
        return -1;
    }
    cell = tag;
    return cell;
}

IndexRecordWriter* IndexBuilder::main_writer(int32_t number)
{
    if (number < 0 || uint32_t(number) >= m_main.size())
        return nullptr;
    return m_main[uint32_t(number)].get();
}

IndexRecordWriter* IndexBuilder::secondary_writer(int32_t number)
{
    if (number < 0 || uint32_t(number) >= m_secondary.size())
        return nullptr;
    return m_secondary[uint32_t(number)].get();
}

int32_t IndexBuilder::column_tag(const uint8_t* name, uint32_t length, int32_t main_index,
    int32_t kind, int32_t* tag_word, int32_t* column)
{
    int32_t row_number = m_column_names.find(name, length);
    if (row_number < 0) {
        row_number = m_column_names.insert(name, length);
        if (row_number < 0 || uint32_t(row_number) != m_columns.size())
            return IDXB_ERR_NO_MEMORY;
        m_columns.emplace_back(m_main.size());
    }
    std::vector<ColumnCell>& row = m_columns[uint32_t(row_number)];
    if (main_index < 0 || uint32_t(main_index) >= row.size())
        return IDXB_ERR_NO_MEMORY;
    ColumnCell& cell = row[uint32_t(main_index)];
    if (cell.tag_word == -1) {
        bool pair = kind == COLUMN_KIND_PAIR;
        int32_t largest = pair ? TAG_PAIR_COLUMN_BASE : TAG_COLUMN_BASE;
        for (const auto& other : m_columns) {
            const ColumnCell& c = other[uint32_t(main_index)];
            if (c.tag_word >= 0 && (c.kind == COLUMN_KIND_PAIR) == pair)
                largest = std::max(largest, c.tag_word);
        }
        int32_t tag = largest + 1;
        if (pair && tag_number(tag) > TAG_PAIR_COLUMN_LAST)
            return IDXB_COLUMNS_PAIR;
        if (!pair && tag_number(tag) > TAG_COLUMN_LAST)
            return IDXB_COLUMNS_SINGLE;
        cell.tag_word = tag;
    }
    if (cell.kind == -1)
        cell.kind = kind;
    else if (cell.kind != kind)
        return IDXB_COLUMN_KINDS;
    if (tag_word)
        *tag_word = cell.tag_word;
    if (column)
        *column = row_number;
    return 0;
}

int32_t IndexBuilder::add_pool_string(const uint8_t* bytes, uint32_t length)
{
    return m_reference_pool.insert(bytes, length);
}

void IndexBuilder::queue_span(const IndexSpan& span)
{
    if (span.length != 0)
        m_spans.push_back(span);
}

bool IndexBuilder::has_extra_indexes() const
{
    return (m_code_page == CODEPAGE_UTF8 || m_code_page == CODEPAGE_UTF16)
        && (!m_main.empty() || !m_secondary.empty());
}

void IndexBuilder::set_speciality_index(std::unique_ptr<IndexRecordWriter> index)
{
    m_owned_speciality = std::move(index);
    m_speciality = m_owned_speciality.get();
    m_speciality_reused = false;
}

void IndexBuilder::reuse_speciality_index(IndexRecordWriter* index)
{
    m_owned_speciality.reset();
    m_speciality = index;
    m_speciality_reused = index != nullptr;
}

void IndexBuilder::set_interaction_class_index(std::unique_ptr<IndexRecordWriter> index)
{
    m_owned_interaction_class = std::move(index);
    m_interaction_class = m_owned_interaction_class.get();
    m_interaction_class_reused = false;
}

void IndexBuilder::reuse_interaction_class_index(IndexRecordWriter* index)
{
    m_owned_interaction_class.reset();
    m_interaction_class = index;
    m_interaction_class_reused = index != nullptr;
}

void IndexBuilder::set_interaction_text_index(std::unique_ptr<IndexRecordWriter> index)
{
    m_interaction_text = std::move(index);
}

bool IndexBuilder::resolve_references()
{
    bool failed = false;
    for (uint32_t id = 0; id < m_references.count(); ++id) {
        const ReferenceMap::Record& r = m_references.record(id);
        if (!r.defined) {
            // The name is the message's argument; the status keeps codes only.
            condition(IDXB_COND_UNDEFINED_NAME);
            continue;
        }
        IndexRecordWriter* writer = main_writer(r.main_index);
        if (!writer) {
            m_status.set_error(IDXB_ERR_NO_MEMORY);
            return true;
        }
        for (const ReferenceMap::Reference& ref : r.references) {
            uint32_t length = 0;
            if (ref.column < 0 || uint32_t(ref.column) >= m_reference_pool.node_count()) {
                m_status.set_error(IDXB_ERR_NO_MEMORY);
                return true;
            }
            const uint8_t* name = m_reference_pool.key_at(ref.column, length);
            int32_t tag = -1;
            int32_t result = column_tag(name, length, r.main_index,
                ref.pair ? COLUMN_KIND_PAIR : COLUMN_KIND_SINGLE, &tag, nullptr);
            if (result != 0) {
                m_status.set_error(result);
                return true;
            }
            if (ref.pair) {
                if (ref.second == -1) {
                    m_status.set_error(IDX_ERR_KEY);
                    return true;
                }
                uint32_t values[2] = {ref.value, uint32_t(ref.second)};
                if (writer->add_values(r.entry, values, uint32_t(tag))) {
                    m_status.set_error(IDX_ERR_KEY);
                    failed = true;
                }
                if (ref.second != 0)
                    queue_span({ref.value, uint32_t(ref.second), r.main_index, r.entry});
            } else if (writer->add_values(r.entry, &ref.value, uint32_t(tag))) {
                m_status.set_error(IDX_ERR_KEY);
                failed = true;
            }
        }
    }
    return failed;
}

void IndexBuilder::remember_interaction(const IndexRecordWriter* index, int32_t record,
    IndexBuildRecords& records, bool& speciality_written, bool& class_written)
{
    if (index == m_speciality) {
        records.speciality = record;
        speciality_written = true;
    }
    if (index == m_interaction_class) {
        records.interaction_class = record;
        class_written = true;
    }
}

bool IndexBuilder::build(RecordDatabase& database, const String& default_index_name,
    const String& default_key_name, IndexBuildRecords& records)
{
    records = IndexBuildRecords();
    notice(IDXB_PROGRESS_BUILDING);
    bool failed = resolve_references();
    {
        std::vector<IndexRecordWriter*> mains;
        for (auto& m : m_main)
            mains.push_back(m.get());
        failed = m_inflection.finish_suffix_keys() || failed;
        failed = m_inflection.finish_groups(mains.data(), uint32_t(mains.size())) || failed;
    }
    if (m_speciality && m_interaction_class)
        failed = m_speciality->resolve_cross_references(
                     TAG_SPECIALITY_CLASS, *m_interaction_class, false, false, false)
            || failed;
    if (m_interaction_class && m_interaction_text)
        failed = m_interaction_class->resolve_cross_references(
                     TAG_CLASS_TEXT, *m_interaction_text, false, false, false)
            || failed;
    if (failed) {
        m_status.set_error(IDXB_ERR_NO_MEMORY);
        return true;
    }
    for (auto& m : m_main)
        if (!m->status().ok()) {
            m_status.set_error(IDXB_ERR_INDEX);
            return true;
        }
    for (auto& s : m_secondary)
        if (!s->status().ok()) {
            m_status.set_error(IDXB_ERR_INDEX);
            return true;
        }

    bool link_failed = false;
    bool master_failed = false;
    bool speciality_written = false;
    bool class_written = false;
    m_main_links.resize(m_main.size());
    for (auto& row : m_main_links)
        row.resize(m_secondary.size(), -1);

    // Main indexes.
    String default_index(default_index_name);
    if (default_index.code_page() != m_code_page && m_code_page > 0)
        default_index.convert_to(m_code_page);
    bool default_blank = default_index.is_blank();
    bool default_matched = false;
    int32_t unnamed_record = -1;
    bool has_unnamed = false;
    std::vector<int32_t> main_records(m_main.size(), -1);
    std::vector<int32_t> main_master(m_main.size(), -1);
    for (uint32_t i = 0; i < m_main.size(); ++i) {
        IndexRecordWriter& index = *m_main[i];
        (void)index.resolve_cross_references(
            TAG_MAIN_INFLECTION_GROUPS, m_inflection.rule_writer(), true, true, false);
        (void)index.resolve_cross_references(
            TAG_MAIN_INFLECTION, m_inflection.rule_writer(), false, false, false);
        (void)index.resolve_cross_references(TAG_MAIN_DOCUMENT, m_document, false, false, false);
        for (uint32_t j = 0; j < m_secondary.size(); ++j) {
            int32_t tag = m_main_links[i][j];
            if (tag >= 0
                && index.resolve_cross_references(
                    uint32_t(tag), *m_secondary[j], false, false, false))
                link_failed = true;
        }
        notice(IDXB_PROGRESS_MAIN);
        int32_t record = index.write(database);
        if (record < 0) {
            if (index.entry_count() > 0) {
                m_status.set_error(IDXB_ERR_NO_MEMORY);
                return true;
            }
            condition(IDXB_COND_EMPTY_INDEX);
            continue;
        }
        main_records[i] = record;
        uint32_t name_length = 0;
        const uint8_t* name = m_main_names.key_at(int32_t(i), name_length);
        String name_string;
        name_string.assign(name, name_length, m_code_page);
        if (name_length == 0) {
            has_unnamed = true;
            unnamed_record = record;
        }
        // The first index written, not index 0 alone: a skipped empty first
        // index would leave the book with no lookup index at all.
        if (records.default_lookup < 0)
            records.default_lookup = record;
        if (!default_blank && name_string.equals_nocase(default_index)) {
            records.default_lookup = record;
            default_matched = true;
        }
        remember_interaction(&index, record, records, speciality_written, class_written);
        uint32_t value = uint32_t(record);
        int32_t entry = -1;
        if (m_master.add_entry(name, name_length, false, &value, TAG_MASTER_MAIN, &entry))
            master_failed = true;
        main_master[i] = entry;
    }
    if (!default_blank && !default_matched)
        condition(IDXB_COND_NO_DEFAULT_INDEX);
    if (has_unnamed && unnamed_record != records.default_lookup) {
        m_status.set_error(IDXB_ERR_UNNAMED_INDEX);
        return true;
    }
    notice(IDXB_PROGRESS_DEFAULT_INDEX);

    // The item index, then the spans in key-order terms.
    records.item = m_item.write(database);
    if (!m_spans.empty()) {
        for (uint32_t i = 0; i < m_main.size(); ++i)
            map_entry_numbers(m_spans, int32_t(i), m_main[i]->positions());
        map_entry_numbers(m_spans, SPAN_ITEM_INDEX, m_item.positions());
        for (IndexSpan& span : m_spans) {
            if (span.index == SPAN_ITEM_INDEX)
                span.index = records.item;
            else if (span.index >= 0 && uint32_t(span.index) < m_main.size())
                span.index = main_records[uint32_t(span.index)];
        }
    }

    // Secondary indexes.
    String default_key(default_key_name);
    if (default_key.code_page() != m_code_page && m_code_page > 0)
        default_key.convert_to(m_code_page);
    bool key_blank = default_key.is_blank();
    bool key_matched = false;
    std::vector<int32_t> secondary_records(m_secondary.size(), -1);
    for (uint32_t i = 0; i < m_secondary.size(); ++i) {
        IndexRecordWriter& index = *m_secondary[i];
        const std::vector<int32_t>& row = m_secondary_links[i];
        for (uint32_t j = 0; j < row.size(); ++j)
            if (row[j] >= 0
                && index.resolve_cross_references(uint32_t(row[j]), *m_main[j], true, true, false))
                link_failed = true;
        notice(IDXB_PROGRESS_SECONDARY);
        int32_t record = index.write(database);
        if (record < 0) {
            m_status.set_error(IDXB_ERR_NO_MEMORY);
            return true;
        }
        uint32_t name_length = 0;
        const uint8_t* name = m_secondary_names.key_at(int32_t(i), name_length);
        String name_string;
        name_string.assign(name, name_length, m_code_page);
        if (i == 0)
            records.first_secondary = record;
        if (!key_blank && name_string.equals_nocase(default_key)) {
            records.default_key = record;
            key_matched = true;
        }
        secondary_records[i] = record;
        remember_interaction(&index, record, records, speciality_written, class_written);
        uint32_t value = uint32_t(record);
        int32_t entry = -1;
        if (m_master.add_entry(name, name_length, false, &value, TAG_MASTER_SECONDARY, &entry)) {
            master_failed = true;
            continue;
        }
        for (uint32_t j = 0; j < row.size(); ++j) {
            if (row[j] < 0 || main_records[j] < 0)
                continue;
            uint32_t pair[2] = {uint32_t(main_records[j]), uint32_t(tag_number(row[j]))};
            if (m_master.add_values(entry, pair, TAG_MASTER_SECONDARY_LINK))
                master_failed = true;
        }
    }
    if (!m_secondary.empty()) {
        if (key_matched)
            notice(IDXB_PROGRESS_DEFAULT_KEY);
        else if (!key_blank)
            condition(IDXB_COND_NO_DEFAULT_KEY);
    }

    // The main indexes' links towards the secondary indexes.
    for (uint32_t i = 0; i < m_main.size(); ++i) {
        if (main_records[i] < 0 || main_master[i] < 0)
            continue;
        for (uint32_t j = 0; j < m_secondary.size(); ++j) {
            int32_t tag = m_main_links[i][j];
            if (tag < 0 || secondary_records[j] < 0)
                continue;
            uint32_t pair[2] = {uint32_t(secondary_records[j]), uint32_t(tag_number(tag))};
            if (m_master.add_values(main_master[i], pair, TAG_MASTER_MAIN_LINK))
                master_failed = true;
        }
    }

    // Columns: kind, main index record and tag number per used cell.
    for (uint32_t c = 0; c < m_columns.size(); ++c) {
        uint32_t name_length = 0;
        const uint8_t* name = m_column_names.key_at(int32_t(c), name_length);
        int32_t entry = -1;
        (void)m_master.find_key_bytes(name, name_length, false, entry);
        if (entry < 0) {
            m_status.set_error(IDXB_ERR_NO_MEMORY);
            return true;
        }
        for (uint32_t j = 0; j < m_main.size(); ++j) {
            const ColumnCell& cell = m_columns[c][j];
            if (main_records[j] < 0 || cell.tag_word < 0)
                continue;
            uint32_t triple[3] = {uint32_t(cell.kind), uint32_t(main_records[j]),
                uint32_t(tag_number(cell.tag_word))};
            if (m_master.add_values(entry, triple, TAG_MASTER_COLUMN))
                master_failed = true;
        }
    }

    // The remaining indexes in their fixed order.
    if (m_inflection.rule_writer().entry_count() > 0)
        notice(IDXB_PROGRESS_INFLECTION);
    records.inflection = m_inflection.write(database);
    if (m_master.entry_count() > 0)
        notice(IDXB_PROGRESS_MASTER);
    records.master = m_master.write(database);
    if (m_speciality && !speciality_written) {
        if (m_speciality->entry_count() > 0)
            notice(IDXB_PROGRESS_INTERACTION);
        records.speciality = m_speciality->write(database);
    }
    if (m_interaction_class && !class_written) {
        if (m_interaction_class->entry_count() > 0)
            notice(IDXB_PROGRESS_INTERACTION);
        records.interaction_class = m_interaction_class->write(database);
    }
    if (m_interaction_text) {
        if (m_interaction_text->entry_count() > 0)
            notice(IDXB_PROGRESS_INTERACTION);
        records.interaction_text = m_interaction_text->write(database);
    }
    records.document = m_document.write(database);
    records.script_object = m_script_object.write(database);
    records.external_anchor = m_external_anchor.write(database);

    if (!m_status.ok()) {
        m_status.set_error(IDXB_ERR_INDEX);
        return true;
    }
    return link_failed || master_failed;
}

} // namespace quil
