// Searches the constant ternary tries in place.
#include "script/keyword_trie.h"

namespace quil {

namespace {

// Folds ASCII letters to upper case and leaves other bytes alone, so the keys of a trie searched
// without case must be stored in upper case.
inline uint8_t fold(uint8_t c)
{
    return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c;
}

// Walks from the root, comparing one byte at a time; value is written only on success. Units are
// cut to 8 bits, so U+0141 matches 'A' (0x41).
template <typename Ch, bool NOCASE>
bool lookup(const Ch* text, int32_t length, const TrieNode* node, uint16_t& value)
{
    if (length <= 0 || !node)
        return false;
    int32_t i = 0;
    uint8_t c = uint8_t(text[0]);
    if (NOCASE)
        c = fold(c);
    for (;;) {
        uint16_t off;
        if (c < node->ch) {
            // Offsets count from the current node. Zero has to be caught before the move, or the
            // walk would stay on this node for ever.
            off = node->smaller;
            if (!off)
                return false;
            node += off;
        } else if (c > node->ch) {
            off = node->larger;
            if (!off)
                return false;
            node -= off;
        } else {
            // The end is tested before moving on, so text[++i] below stays inside the text. A mere
            // prefix of a key stops at a node with value 0 and is not found.
            if (i == length - 1) {
                if (!node->value)
                    return false;
                value = node->value;
                return true;
            }
            off = node->next;
            if (!off)
                return false;
            node += off;
            c = uint8_t(text[++i]);
            if (NOCASE)
                c = fold(c);
        }
    }
}

// Goes on from where the last piece stopped. If "amp" is a key, the piece "am" leaves the cursor
// below 'm' and a following "p" delivers the value. Keys that end inside a piece are not reported,
// so a caller after the longest match must feed single characters.
template <bool NOCASE>
bool step(const char16_t* text, int32_t count, const TrieNode*& cursor, uint16_t& value)
{
    // An empty piece changes neither cursor nor value.
    if (count <= 0)
        return false;
    const TrieNode* node = cursor;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t c = uint8_t(text[i]);
        if (NOCASE)
            c = fold(c);
        for (;;) {
            // Also reached when the cursor was already null on entry, so further calls after the
            // end keep answering true with value 0.
            if (!node) {
                cursor = nullptr;
                value = 0;
                return true;
            }
            if (c < node->ch)
                node = node->smaller ? node + node->smaller : nullptr;
            else if (c > node->ch)
                node = node->larger ? node - node->larger : nullptr;
            else
                break;
        }
        if (i == count - 1) {
            value = node->value;
            // The answer is false even if nothing follows this node; the null cursor makes the
            // next call report the end.
            cursor = node->next ? node + node->next : nullptr;
            return false;
        }
        node = node->next ? node + node->next : nullptr;
    }
    return false;
}

} // namespace

bool keyword_trie_lookup(const char16_t* t, int32_t n, const TrieNode* r, uint16_t& v)
{
    return lookup<char16_t, false>(t, n, r, v);
}
bool keyword_trie_lookup(const char* t, int32_t n, const TrieNode* r, uint16_t& v)
{
    return lookup<char, false>(t, n, r, v);
}
bool keyword_trie_lookup_nocase(const char16_t* t, int32_t n, const TrieNode* r, uint16_t& v)
{
    return lookup<char16_t, true>(t, n, r, v);
}
bool keyword_trie_lookup_nocase(const char* t, int32_t n, const TrieNode* r, uint16_t& v)
{
    return lookup<char, true>(t, n, r, v);
}
bool keyword_trie_step(const char16_t* t, int32_t n, const TrieNode*& c, uint16_t& v)
{
    return step<false>(t, n, c, v);
}
bool keyword_trie_step_nocase(const char16_t* t, int32_t n, const TrieNode*& c, uint16_t& v)
{
    return step<true>(t, n, c, v);
}

bool lookup_script_name(const char16_t* t, int32_t n, uint16_t& v)
{
    return keyword_trie_lookup(t, n, SCRIPT_NAME_TRIE, v);
}
bool lookup_entity_name(const char16_t* t, int32_t n, uint16_t& v)
{
    return keyword_trie_lookup(t, n, ENTITY_NAME_TRIE, v);
}
bool lookup_entity_name(const char* t, int32_t n, uint16_t& v)
{
    return keyword_trie_lookup(t, n, ENTITY_NAME_TRIE, v);
}
// Markup names match in either case, while script and entity names above must match exactly.
bool find_markup_name(const char16_t* t, int32_t n, uint16_t& v)
{
    return keyword_trie_lookup_nocase(t, n, MARKUP_NAME_TRIE, v);
}

bool find_value_keyword(const char16_t* t, int32_t n, int32_t& code)
{
    // The local takes the 16-bit result, so code stays unchanged when the keyword is not found.
    uint16_t v;
    if (!keyword_trie_lookup_nocase(t, n, VALUE_KEYWORD_TRIE, v))
        return false;
    code = v;
    return true;
}

// The root from which a caller starts a keyword_trie_step cursor over entity names.
const TrieNode* entity_name_trie()
{
    return ENTITY_NAME_TRIE;
}
const TrieNode* markup_name_trie()
{
    return MARKUP_NAME_TRIE;
}

} // namespace quil
