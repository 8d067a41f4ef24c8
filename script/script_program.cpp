// Program building blocks (string interning, labels, emitters), the stored
// form writer and its resumable loader.
#include "script/script_program.h"

#include <string_view>
#include <unordered_map>

#include "core/text/string.h"
#include "script/script_atoms.h"
#include "script/script_value.h"

namespace quil {

// Looks back from the newest entry over at most three places: with 10 strings in the pool it
// compares entries 9, 8 and 7. An equal string further back is added again, so the pool may hold
// duplicates. Callers keep the returned index in code words and declarations, so entries must not
// be moved or removed.
int32_t ScriptProgram::intern_string(const ScriptText& text, bool search, bool)
{
    if (!search) {
        int32_t n = int32_t(strings.size());
        for (int32_t i = n - 1; i >= 0 && i >= n - 3; --i)
            if (strings[size_t(i)] == text)
                return i;
    }
    // A full pool sets failed and gives index 0, which is not the place of this text; the result
    // counts only while failed is false. The limit is the largest string count that feed accepts.
    if (strings.size() >= (1u << 24)) {
        failed = true;
        return 0;
    }
    strings.push_back(text);
    return int32_t(strings.size() - 1);
}

// Walks the pool once, mapping the contents of a string to the index where they first appear.
// Indexes do not change, so code words and declarations stay valid.
void ScriptProgram::share_equal_strings(size_t from)
{
    // The keys are views into the strings' own characters. They stay valid because an entry that
    // supplied a key is not assigned to in the loop, and the vector does not grow.
    std::unordered_map<std::u16string_view, size_t> first;
    first.reserve(strings.size());
    for (size_t i = 0; i < strings.size(); ++i) {
        // Strings before `from` are entered too, so that later ones can take their buffers; they
        // are not changed themselves.
        auto [at, added] = first.emplace(strings[i].view(), i);
        if (!added && i >= from && strings[i].chars() != strings[at->second].chars())
            strings[i] = strings[at->second];
    }
}

// Fills a cache on demand, where -1 means not looked up yet. A text without an atom is kept as 0,
// so it is not searched for again. An index beyond the pool gives 0 as well.
int32_t ScriptProgram::string_atom(uint32_t i) const
{
    // A pool of another size drops the whole cache. A string replaced by a different one at the
    // same size would not be noticed.
    if (m_atoms.size() != strings.size())
        m_atoms.assign(strings.size(), -1);
    if (i >= m_atoms.size())
        return 0;
    if (m_atoms[i] < 0)
        m_atoms[i] = script_atom_of(strings[i].data(), strings[i].size());
    return m_atoms[i];
}

// Rebuilds the index when the number of declarations or functions has changed, then answers from
// it. The result refers into the cache, so a later rebuild ends it.
const std::vector<uint32_t>& ScriptProgram::declarations_of_slow(int32_t key) const
{
    if (m_declarations_seen != declarations.size()
        || m_declarations_by_key.size() != functions.size() + 1) {
        // One slot per function and one for the top level, shifted by one: with 2 functions there
        // are 3 slots, key -1 uses slot 0 and key 1 uses slot 2.
        m_declarations_by_key.assign(functions.size() + 1, {});
        for (size_t i = 0; i < declarations.size(); ++i) {
            // A key outside the function table is left out of the index. Indexes are appended in
            // ascending order, which keeps the order of declaration.
            int32_t k = declarations[i].key;
            if (k >= -1 && size_t(k + 1) < m_declarations_by_key.size())
                m_declarations_by_key[size_t(k + 1)].push_back(uint32_t(i));
        }
        m_declarations_seen = declarations.size();
    }
    // The method returns a reference, so an unknown key needs an empty list that outlives the
    // call.
    static const std::vector<uint32_t> none;
    if (key < -1 || size_t(key + 1) >= m_declarations_by_key.size())
        return none;
    return m_declarations_by_key[size_t(key + 1)];
}

// A label is an index into labels, and its entry is a code position, or -1 until bind_label gives
// it one. This lets a forward jump be emitted before its target is known.
int32_t ScriptProgram::new_label(bool bind_here)
{
    labels.push_back(bind_here ? code_length() : -1);
    return int32_t(labels.size() - 1);
}

// Binds to the next word to be emitted. Binding the same label again moves it, also for jumps
// already emitted, since they hold the label number until resolve_labels runs.
void ScriptProgram::bind_label(int32_t label)
{
    if (label >= 0 && size_t(label) < labels.size())
        labels[size_t(label)] = code_length();
    else
        failed = true;
}

// Adds one instruction: a head word with opcode and operand count, then the operands. The count
// has only the top 8 bits of the head word, so at most 255 operands can be given.
void ScriptProgram::emit(uint32_t opcode, std::initializer_list<uint32_t> operands)
{
    // The size is tested before anything is added, so a refused instruction leaves no partial
    // words. The bound also keeps positions within int32_t.
    if (code.size() + operands.size() + 1 >= (1u << 28)) {
        failed = true;
        return;
    }
    code.push_back(code_word(opcode, uint32_t(operands.size())));
    for (uint32_t w : operands)
        code.push_back(w);
}

// Run this once, after the last label is bound: a second run would take the positions now in the
// jumps for label numbers. For example, with label 2 bound at 40, the operand 2 of a jump becomes
// 40.
void ScriptProgram::resolve_labels()
{
    size_t pos = 0;
    while (pos < code.size()) {
        uint32_t w = code[pos];
        // Stepping over the operands keeps an operand that happens to equal a jump opcode from
        // being taken for an instruction.
        size_t next = pos + 1 + word_operands(w);
        uint32_t op = word_opcode(w);
        if ((op == script_op::JUMP || op == script_op::JUMP_IF_FALSE
                || op == script_op::JUMP_IF_TRUE)
            && word_operands(w) >= 1) {
            uint32_t label = code[pos + 1];
            // A label equal to the code size is allowed: it is a jump to the end. On failure the
            // jumps before this one are already rewritten, so the code is of no further use.
            if (label >= labels.size() || labels[label] < 0
                || size_t(labels[label]) > code.size()) {
                failed = true;
                return;
            }
            code[pos + 1] = uint32_t(labels[label]);
        }
        pos = next;
    }
    // The walk ends past the code if the last head word claims more operands than follow it.
    if (pos != code.size())
        failed = true;
}

// ---------------------------------------------------------------- code pages

namespace {

// Indexed by byte minus 0x80, for the bytes 0x80 to 0x9F. Entries equal to their own byte, such as
// 0x81, let these bytes be read and written back unchanged.
const char16_t CP1252_HIGH[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// For example, 300 gives 0x2C and then 0x82: the low seven bits are 0x2C, and the rest, 2, gets
// the end mark. Zero still takes one byte, 0x80.
void put_varint(std::vector<uint8_t>& out, uint32_t v)
{
    // 7-bit groups, least significant first, bit 7 set on the last byte.
    while (v >= 0x80) {
        out.push_back(uint8_t(v & 0x7F));
        v >>= 7;
    }
    out.push_back(uint8_t(v | 0x80));
}

// The byte order must match feed, which shifts earlier bytes upwards when it collects a word.
void put_be32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

} // namespace

// Replaces the contents of out; an unknown code page gives false and leaves it empty.
bool script_text_to_code_page(const ScriptText& text, int32_t code_page, std::vector<uint8_t>& out)
{
    out.clear();
    const char16_t* s = text.data();
    int32_t n = text.size();
    switch (code_page) {
    case CODEPAGE_UTF16:
        for (int32_t i = 0; i < n; ++i) {
            out.push_back(uint8_t(s[i] >> 8));
            out.push_back(uint8_t(s[i]));
        }
        return true;
    case CODEPAGE_UTF8:
        for (int32_t i = 0; i < n; ++i) {
            uint32_t c = s[i];
            // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600, written as four bytes. A surrogate without its partner stays as it
            // is and takes three bytes, which script_text_from_code_page turns back into the same
            // unit.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
            if (c < 0x80)
                out.push_back(uint8_t(c));
            else if (c < 0x800) {
                out.push_back(uint8_t(0xC0 | c >> 6));
                out.push_back(uint8_t(0x80 | (c & 63)));
            } else if (c < 0x10000) {
                out.push_back(uint8_t(0xE0 | c >> 12));
                out.push_back(uint8_t(0x80 | ((c >> 6) & 63)));
                out.push_back(uint8_t(0x80 | (c & 63)));
            } else {
                out.push_back(uint8_t(0xF0 | c >> 18));
                out.push_back(uint8_t(0x80 | ((c >> 12) & 63)));
                out.push_back(uint8_t(0x80 | ((c >> 6) & 63)));
                out.push_back(uint8_t(0x80 | (c & 63)));
            }
        }
        return true;
    case 28591:
    case 1252:
        for (int32_t i = 0; i < n; ++i) {
            char16_t c = s[i];
            // The fallback for a character that gets no byte below. Such a text still converts
            // with true, but does not read back the same.
            uint8_t b = '?';
            if (c < 0x80 || (c >= 0xA0 && c <= 0xFF) || (code_page == 28591 && c <= 0xFF))
                b = uint8_t(c);
            else
                for (int k = 0; k < 32; ++k)
                    if (CP1252_HIGH[k] == c) {
                        b = uint8_t(0x80 + k);
                        break;
                    }
            out.push_back(b);
        }
        return true;
    default:
        return false;
    }
}

// Builds the text in a local string, so out is left alone when the input is refused.
bool script_text_from_code_page(const uint8_t* b, size_t n, int32_t code_page, ScriptText& out)
{
    std::u16string u;
    switch (code_page) {
    case CODEPAGE_UTF16:
        if (n % 2)
            return false;
        for (size_t i = 0; i + 1 < n; i += 2)
            u += char16_t((b[i] << 8) | b[i + 1]);
        break;
    case CODEPAGE_UTF8:
        for (size_t i = 0; i < n;) {
            uint32_t c = b[i];
            // The leading byte alone gives the length. A continuation byte, or a byte from 0xF8
            // on, cannot start a character and gives 0.
            size_t len = c < 0x80 ? 1
                : (c >> 5) == 6   ? 2
                : (c >> 4) == 14  ? 3
                : (c >> 3) == 30  ? 4
                                  : 0;
            if (!len || i + len > n)
                return false;
            if (len > 1) {
                // Removes the length marks from the leading byte: the mask is 0x1F, 0x0F or 0x07
                // for 2, 3 or 4 bytes.
                c &= (0x7F >> len);
                for (size_t k = 1; k < len; ++k) {
                    if ((b[i + k] & 0xC0) != 0x80)
                        return false;
                    c = (c << 6) | (b[i + k] & 63);
                }
            }
            // Four bytes can carry values up to 0x1FFFFF, more than a surrogate pair can express.
            if (c > 0x10FFFF)
                return false;
            if (c >= 0x10000) {
                // The reverse of the joining above: 0x1F600 less 0x10000 is 0xF600, which splits
                // into 0x3D and 0x200 and so gives 0xD83D 0xDE00.
                c -= 0x10000;
                u += char16_t(0xD800 + (c >> 10));
                u += char16_t(0xDC00 + (c & 1023));
            } else {
                u += char16_t(c);
            }
            i += len;
        }
        break;
    case 28591:
    case 1252:
        for (size_t i = 0; i < n; ++i)
            u += (code_page == 1252 && b[i] >= 0x80 && b[i] < 0xA0) ? CP1252_HIGH[b[i] - 0x80]
                                                                    : char16_t(b[i]);
        break;
    default:
        return false;
    }
    out = ScriptText(u);
    return true;
}

// ---------------------------------------------------------------- stored form

bool script_code_is_valid(const ScriptProgram& p)
{
    // Walks from head word to head word and stops at the first instruction that does not hold. The
    // string pool must be complete by then, because operands are compared with its size.
    const std::vector<uint32_t>& code = p.code;
    size_t pos = 0;
    while (pos < code.size()) {
        uint32_t w = code[pos];
        uint32_t n = word_operands(w);
        // Must come before the operands are looked at, since the cases below read ops[0] from the
        // code itself.
        if (pos + 1 + n > code.size())
            return false;
        const uint32_t* ops = code.data() + pos + 1;
        switch (word_opcode(w)) {
        case script_op::RESOLVE:
            if (n != 0)
                return false;
            break;
        case script_op::OPERATOR:
            // The operand count depends on the first operand, so n < 1 is tested first to keep
            // ops[0] from being read when there is none.
            if (n < 1 || n != ((ops[0] == 28 || ops[0] == 71) ? 2u : 1u))
                return false;
            break;
        case script_op::PUSH_NUMBER:
            if (n != 2)
                return false;
            break;
        case script_op::PUSH_STRING:
        case script_op::PUSH_STRING_NAME:
            if (n != 1 || ops[0] >= p.strings.size())
                return false;
            break;
        case script_op::PUSH_ATOM:
            if (n != 1 || ops[0] >= 322)
                return false;
            break;
        case script_op::JUMP:
        case script_op::JUMP_IF_FALSE:
        case script_op::JUMP_IF_TRUE:
            // A target equal to the code size is the end of the code, as in resolve_labels.
            if (n != 1 || ops[0] > code.size())
                return false;
            break;
        case script_op::RETURN:
        case script_op::KEEP:
        case script_op::PUSH_BOOL:
        case script_op::PUSH_INT:
        case script_op::LINE:
            if (n != 1)
                return false;
            break;
        default:
            return false;
        }
        pos += 1 + n;
    }
    return true;
}

// Appends to out without clearing it. The order of the sections is the order of the loader's
// phases, so the two must be changed together.
bool ScriptProgram::write_stored(std::vector<uint8_t>& out, int32_t code_page) const
{
    if (failed)
        return false;
    // All strings are converted before the first byte is written: the header needs their total
    // size, and an unsupported code page then leaves out untouched.
    std::vector<std::vector<uint8_t>> encoded(strings.size());
    uint32_t total = 0;
    for (size_t i = 0; i < strings.size(); ++i) {
        if (!script_text_to_code_page(strings[i], code_page, encoded[i]))
            return false;
        total += uint32_t(encoded[i].size());
    }
    // The format version, a fixed four-byte word that feed compares with 1 before it reads
    // further.
    put_be32(out, 1);
    put_varint(out, uint32_t(declarations.size()));
    put_varint(out, uint32_t(functions.size()));
    put_varint(out, uint32_t(code.size()));
    put_varint(out, uint32_t(strings.size()));
    put_varint(out, uint32_t(code_page));
    put_varint(out, total);
    for (auto& d : declarations) {
        // A key of -1 is written as 0xFFFFFFFF in five bytes; the loader's cast to int32_t makes
        // it -1 again.
        put_varint(out, uint32_t(d.key));
        put_varint(out, uint32_t(d.kind));
        put_varint(out, uint32_t(d.name));
        put_varint(out, uint32_t(d.function));
    }
    for (auto& f : functions) {
        put_varint(out, uint32_t(f.start));
        // The end is stored as a length, and the loader adds the start back.
        put_varint(out, uint32_t(f.end - f.start));
    }
    for (uint32_t w : code)
        put_be32(out, w);
    for (auto& e : encoded) {
        put_varint(out, uint32_t(e.size()));
        out.insert(out.end(), e.begin(), e.end());
    }
    return true;
}

// Marks both sides: the program is no longer usable, and the loader answers later calls with
// SS_CORRUPT, whatever the first status was.
int32_t ScriptProgramLoader::fail(ScriptProgram& p, int32_t status)
{
    p.failed = true;
    m_phase = PHASE_FAILED;
    return status;
}

// Moves to the next phase that has records to read.
int32_t ScriptProgramLoader::advance_phase(ScriptProgram& p)
{
    // Goes on past phases whose count is 0. Stopping in one would read the next section's bytes as
    // its records: with no declarations and no functions but 5 code words, the header leads
    // straight to PHASE_CODE.
    for (;;) {
        m_record = 0;
        m_field = 0;
        switch (m_phase) {
        case PHASE_HEADER:
            m_phase = PHASE_DECLARATIONS;
            if (m_header[0])
                return SS_OK;
            break;
        case PHASE_DECLARATIONS:
            m_phase = PHASE_FUNCTIONS;
            if (m_header[1])
                return SS_OK;
            break;
        case PHASE_FUNCTIONS:
            m_phase = PHASE_CODE;
            if (m_header[2])
                return SS_OK;
            break;
        case PHASE_CODE:
            m_phase = PHASE_STRINGS;
            if (m_header[3])
                return SS_OK;
            break;
        case PHASE_STRINGS:
            // Strings come last, so code and pool are both complete here. A program without
            // strings reaches this in the same call, with no further byte needed.
            if (!script_code_is_valid(p))
                return fail(p, SS_CORRUPT);
            p.share_equal_strings();
            m_phase = PHASE_FINISHED;
            return SS_OK;
        default:
            return fail(p, SS_UNREACHABLE);
        }
    }
}

// A state machine over the phases. A number, word or string cut off by the end of a piece stays in
// the members, so pieces may be split at any byte.
int32_t ScriptProgramLoader::feed(
    ScriptProgram& p, const uint8_t* bytes, size_t count, int32_t book_code_page)
{
    if (m_phase == PHASE_FAILED)
        return SS_CORRUPT;
    if (m_phase == PHASE_START) {
        // Loading appends to the program's tables, and the stored indexes count from 0, so it has
        // to start empty.
        if (!p.empty() || p.failed)
            return fail(p, SS_UNHANDLED);
        m_phase = PHASE_VERSION;
        m_number = 0;
        m_number_bytes = 0;
    }
    size_t i = 0;
    // A break inside the switch returns here, where the phase may have changed; the remaining
    // bytes then belong to the new phase.
    while (i < count) {
        switch (m_phase) {
        case PHASE_VERSION: {
            m_number = (m_number << 8) | bytes[i++];
            if (++m_number_bytes < 4)
                break;
            if (m_number != 1)
                return fail(p, SS_NEWER_FORMAT);
            m_phase = PHASE_HEADER;
            m_number = 0;
            m_number_bytes = 0;
            break;
        }
        case PHASE_CODE: {
            // Whole words are copied directly; partial ones are collected.
            if (m_number_bytes == 0) {
                // Only entered on a word boundary. The count check keeps the loop from taking the
                // strings that follow for code.
                while (count - i >= 4 && m_record < m_header[2]) {
                    p.code.push_back(uint32_t(bytes[i]) << 24 | uint32_t(bytes[i + 1]) << 16
                        | uint32_t(bytes[i + 2]) << 8 | bytes[i + 3]);
                    i += 4;
                    ++m_record;
                }
                if (m_record == m_header[2]) {
                    int32_t st = advance_phase(p);
                    if (st)
                        return st;
                    break;
                }
                if (i >= count)
                    break;
            }
            // Takes one byte of a split word. If a piece ends two bytes into a word, the next call
            // collects the other two here and then copies whole words again.
            m_number = (m_number << 8) | bytes[i++];
            if (++m_number_bytes == 4) {
                p.code.push_back(m_number);
                m_number = 0;
                m_number_bytes = 0;
                if (++m_record == m_header[2]) {
                    int32_t st = advance_phase(p);
                    if (st)
                        return st;
                }
            }
            break;
        }
        case PHASE_STRINGS:
            // A string is read in two steps: its length through the number reader below, then its
            // bytes here, as many as this piece has.
            if (m_in_string) {
                size_t take = count - i < m_string_missing ? count - i : m_string_missing;
                m_string_bytes.insert(m_string_bytes.end(), bytes + i, bytes + i + take);
                i += take;
                m_string_missing -= uint32_t(take);
                if (m_string_missing == 0) {
                    ScriptText t;
                    if (!script_text_from_code_page(
                            m_string_bytes.data(), m_string_bytes.size(), int32_t(m_header[4]), t))
                        return fail(p, SS_NO_MEMORY);
                    p.strings.push_back(t);
                    m_string_bytes.clear();
                    m_in_string = false;
                    if (++m_record == m_header[3]) {
                        int32_t st = advance_phase(p);
                        if (st)
                            return st;
                    }
                }
                break;
            }
            // Between strings the next byte belongs to a length, which has the same varint form as
            // the other numbers.
            [[fallthrough]];
        case PHASE_HEADER:
        case PHASE_DECLARATIONS:
        case PHASE_FUNCTIONS: {
            uint8_t b = bytes[i++];
            if (m_number_bytes == 4 && !(b & 0x80))
                return fail(p, SS_CORRUPT); // more than 5 bytes
            if (m_number_bytes == 4 && (b & 0x7F) > 0x0F)
                return fail(p, SS_CORRUPT); // beyond 32 bits
            // The reverse of put_varint: 0x2C and then 0x82 give 0x2C | 2 << 7 = 300. Without the
            // end mark the number goes on in the next byte, or in the next call.
            m_number |= uint32_t(b & 0x7F) << (7 * m_number_bytes);
            ++m_number_bytes;
            if (!(b & 0x80))
                break;
            uint32_t v = m_number;
            m_number = 0;
            m_number_bytes = 0;
            if (m_phase == PHASE_HEADER) {
                m_header[m_field++] = v;
                if (m_field < 6)
                    break;
                // Every record takes at least one byte: a count cannot exceed what
                // a stored program can hold, which keeps reservations bounded.
                const uint32_t LIMIT = 1u << 24;
                if (m_header[0] > LIMIT || m_header[1] > LIMIT || m_header[2] > LIMIT
                    || m_header[3] > LIMIT)
                    return fail(p, SS_CORRUPT);
                if (m_header[4] != CODEPAGE_UTF16 && m_header[4] != CODEPAGE_UTF8
                    && m_header[4] != 1252 && m_header[4] != 28591)
                    return fail(p, SS_NO_MEMORY);
                // The counts are only claims of the input so far, so the reservations are capped;
                // the vectors grow further as records arrive.
                p.declarations.reserve(m_header[0] < 4096 ? m_header[0] : 4096);
                p.functions.reserve(m_header[1] < 4096 ? m_header[1] : 4096);
                p.code.reserve(m_header[2] < 65536 ? m_header[2] : 65536);
                p.strings.reserve(m_header[3] < 4096 ? m_header[3] : 4096);
                (void)book_code_page;
                int32_t st = advance_phase(p);
                if (st)
                    return st;
            } else if (m_phase == PHASE_DECLARATIONS) {
                int32_t sv = int32_t(v);
                switch (m_field) {
                case 0:
                    // The functions, and the strings that names refer to, have not been read yet,
                    // so indexes are checked against the header's counts.
                    if (!(sv == -1 || (sv >= 0 && v < m_header[1])))
                        return fail(p, SS_CORRUPT);
                    m_decl.key = sv;
                    break;
                case 1:
                    if (v >= 3)
                        return fail(p, SS_CORRUPT);
                    m_decl.kind = sv;
                    break;
                case 2:
                    if (v >= m_header[3])
                        return fail(p, SS_CORRUPT);
                    m_decl.name = sv;
                    break;
                default:
                    // Relies on kind having been read before this field. For parameters and
                    // variables the value is no index and is kept unchecked, so the usual -1
                    // passes.
                    if (m_decl.kind == DECL_FUNCTION && v >= m_header[1])
                        return fail(p, SS_CORRUPT);
                    m_decl.function = sv;
                    break;
                }
                if (++m_field < 4)
                    break;
                m_field = 0;
                p.declarations.push_back(m_decl);
                if (++m_record == m_header[0]) {
                    int32_t st = advance_phase(p);
                    if (st)
                        return st;
                }
            } else if (m_phase == PHASE_FUNCTIONS) {
                if (m_field == 0) {
                    // An empty body may start at the very end of the code.
                    if (v > m_header[2])
                        return fail(p, SS_CORRUPT);
                    m_func_start = int32_t(v);
                    m_field = 1;
                    break;
                }
                // Added in 64 bits because a 32-bit sum could wrap: start 10 with length
                // 0xFFFFFFFF would give 9 and pass.
                if (uint64_t(m_func_start) + v > m_header[2])
                    return fail(p, SS_CORRUPT);
                p.functions.push_back({m_func_start, m_func_start + int32_t(v)});
                m_field = 0;
                if (++m_record == m_header[1]) {
                    int32_t st = advance_phase(p);
                    if (st)
                        return st;
                }
            } else {
                // A string's byte length; UTF-16 needs an even count.
                if (m_header[4] == CODEPAGE_UTF16 && (v & 1))
                    return fail(p, SS_CORRUPT);
                if (v > m_header[5])
                    return fail(p, SS_CORRUPT);
                m_string_missing = v;
                m_in_string = true;
                m_string_bytes.clear();
                // An empty string has no bytes to complete it, so it is finished at once;
                // otherwise a program ending in one would run out of input before it was finished.
                if (v == 0) {
                    m_in_string = false;
                    p.strings.push_back(ScriptText());
                    if (++m_record == m_header[3]) {
                        int32_t st = advance_phase(p);
                        if (st)
                            return st;
                    }
                } else {
                    m_string_bytes.reserve(v < 65536 ? v : 65536);
                }
            }
            break;
        }
        case PHASE_FINISHED:
            // Bytes after the last record also fail a program that had already loaded completely.
            return fail(p, SS_CORRUPT);
        default:
            return fail(p, SS_UNREACHABLE);
        }
    }
    // This says only that the bytes so far were accepted; the program may still be incomplete.
    return SS_OK;
}

} // namespace quil
