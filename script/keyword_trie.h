// Constant ternary keyword tries: character entity names, script names
// (atoms), markup element and attribute names, attribute-value keywords.
// Keys are 8-bit texts; only the low 8 bits of each UTF-16 unit take part.
#pragma once

#include <cstdint>

namespace quil {

struct TrieNode {
    uint8_t ch;
    uint8_t reserved;
    uint16_t smaller; // forwards, in nodes; 0 = none
    uint16_t next; // forwards, in nodes; 0 = none
    uint16_t larger; // backwards, in nodes; 0 = none
    uint16_t value; // 0 = no key ends here
};

extern const TrieNode* const ENTITY_NAME_TRIE;
extern const TrieNode* const SCRIPT_NAME_TRIE;
extern const TrieNode* const MARKUP_NAME_TRIE;
extern const TrieNode* const VALUE_KEYWORD_TRIE;

bool keyword_trie_lookup(
    const char16_t* text, int32_t length, const TrieNode* root, uint16_t& value);
bool keyword_trie_lookup(const char* text, int32_t length, const TrieNode* root, uint16_t& value);
bool keyword_trie_lookup_nocase(
    const char16_t* text, int32_t length, const TrieNode* root, uint16_t& value);
bool keyword_trie_lookup_nocase(
    const char* text, int32_t length, const TrieNode* root, uint16_t& value);

// Resumable lookup over a key that arrives in pieces. The cursor starts at the
// root; null means finished (nothing more can match). Returns false while the
// key may go on (value: the key ending here, or 0), true when no key begins
// with the characters seen (value 0).
bool keyword_trie_step(
    const char16_t* text, int32_t count, const TrieNode*& cursor, uint16_t& value);
bool keyword_trie_step_nocase(
    const char16_t* text, int32_t count, const TrieNode*& cursor, uint16_t& value);

bool lookup_script_name(const char16_t* text, int32_t length, uint16_t& value);
bool lookup_entity_name(const char16_t* text, int32_t length, uint16_t& value);
bool lookup_entity_name(const char* text, int32_t length, uint16_t& value);
bool find_value_keyword(const char16_t* text, int32_t length, int32_t& code);
bool find_markup_name(const char16_t* text, int32_t length, uint16_t& value);

const TrieNode* entity_name_trie();
const TrieNode* markup_name_trie();

} // namespace quil
