// Fuzz target: the log database over records from bytes (each a 16-bit
// big-endian length and the record bytes, one after another), then the
// operations that search and insert among them: interning, counting under
// prefixes, and a log written and rolled back.
#include "database/log_database.h"
#include "fuzz/fuzz_records_common.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    std::unique_ptr<RecordDatabase> db = fuzz::memory_record_database(four_cc("LogF"));
    if (!db)
        return 0;
    fuzz::append_records(*db, data, size, 0, 256);
    LogDatabase log(std::move(db));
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
