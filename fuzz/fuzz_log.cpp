// Fuzz target: the log database over records from bytes (each a 16-bit
// big-endian length and the record bytes, one after another), then the
// operations that search and insert among them: interning, counting under
// prefixes, and a log written and rolled back.
#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/log_database.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    int32_t code = 0;
    RecordDatabase* db = open_record_database(String("", 65001), DB_MEMORY_ONLY | DB_WRITABLE,
        four_cc("QUIL"), four_cc("LogF"), &code);
    if (!db)
        return 0;
    size_t at = 0;
    while (at + 2 <= size && db->record_count() < 256) {
        uint32_t length = uint32_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = uint32_t(size - at);
        PdbRecord* r = db->insert_record(db->record_count(), length);
        if (!r)
            break;
        if (length)
            r->write(0, data + at, length);
        db->release_record(r, true);
        at += length;
    }
    LogDatabase log(db);
    LogPrefixDescription prefix;
    prefix.name = SharedWString(u"name");
    prefix.prefix = SharedWString(u"W");
    log.register_prefix(prefix);
    log.count_text(SharedWString(u" Word "));
    log.count_text(SharedWString(u"W\u00e9rd"));
    log.intern_text(SharedWString(u"text"), 1, 2);
    if (LogWriter* writer = log.begin_log(SharedWString(u"book"), 0, 0)) {
        writer->append(SharedWString(u"a"), SharedWString(u"b"));
        delete writer; // not committed: rolled back
    }
    if (LogWriter* writer = log.begin_log(SharedWString(u"book"), 0, 0)) {
        writer->append(SharedWString(u"c"), SharedWString(u"d"));
        writer->commit();
        delete writer;
    }
    return 0;
}
