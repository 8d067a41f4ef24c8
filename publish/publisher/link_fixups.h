// Link records of a compile: the places a link can lead to (targets) and the
// fixed-width placeholders the source compiler wrote for links and images
// (references). The publisher keeps both lists from its reset to the end of
// the compile, then sorts, matches and patches them once (link_fixups.cpp).
#pragma once

#include "core/text/string.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quil {

constexpr int32_t PUB_PROGRESS_RESOLVING = 7;
constexpr int32_t PUB_PROGRESS_PATCHING = 8;
constexpr int32_t PUB_COND_UNRESOLVED_LINK = 65;
constexpr int32_t PUB_COND_ANCHOR_TWICE = 99;

// Placeholder widths: " filepos=" takes ten digits, recindex five.
constexpr uint32_t LINK_POSITION_DIGITS = 10;
constexpr uint32_t IMAGE_RECORD_DIGITS = 5;
// Record number + 1 must fit the five digits.
constexpr int32_t IMAGE_RECORD_LIMIT = 99999;
// The external anchor index entry's position.
constexpr uint32_t ANCHOR_TAG_POSITION = 257;

// A target; the same fields begin every reference and form record.
struct LinkFixup {
    int32_t position = 0;
    String url; // the document, or empty for a global name
    String anchor; // empty for the start of a document
    uint32_t in_text_stream = 1; // 0: the position is in the frame stream
    uint32_t referenced = 0;

    LinkFixup()
        : url(u"")
        , anchor(u"")
    {
    }
    // Key order: URL then anchor, ASCII letters folded.
    int compare(const LinkFixup& other) const;
    bool greater(const LinkFixup& other) const { return compare(other) > 0; }
    bool equal(const LinkFixup& other) const { return compare(other) == 0; }
};

struct LinkReference : LinkFixup {
    uint32_t report = 1; // cleared for a repeat of the unresolved one before it
    int32_t target = -1; // index in the publisher's targets, -1 for none
};

// Stable merge sort of permutation[first, end) in the key order of the
// records it indexes; scratch holds end - first entries.
template <class Record>
void sort_links(const std::vector<Record>& list, uint32_t first, uint32_t end, uint32_t* scratch,
    uint32_t* permutation)
{
    for (uint32_t width = 1; first + width < end; width *= 2) {
        for (uint32_t left = first; left < end; left += 2 * width) {
            uint32_t middle = std::min(end, left + width);
            uint32_t right = std::min(end, left + 2 * width);
            uint32_t a = left, b = middle, out = left - first;
            while (a < middle && b < right) {
                // Ties keep the left run's record first.
                if (list[permutation[b]].compare(list[permutation[a]]) < 0)
                    scratch[out++] = permutation[b++];
                else
                    scratch[out++] = permutation[a++];
            }
            while (a < middle)
                scratch[out++] = permutation[a++];
            while (b < right)
                scratch[out++] = permutation[b++];
        }
        for (uint32_t i = first; i < end; ++i)
            permutation[i] = scratch[i - first];
    }
}

class Win32File;

// Bytes to put at a position of a text stream: a number filled in, or a
// placeholder blanked.
struct StreamPatch {
    int64_t at = 0;
    uint32_t length = 0;
    char bytes[20] = {};
};

// The patches written into the stream in windows of a megabyte, in the
// order of their positions: a read and a write per window instead of a seek
// and a write per placeholder. False when a read or write fails or a patch
// lies beyond the stream (the others are still written).
bool write_stream_patches(Win32File& stream, std::vector<StreamPatch>& patches);

} // namespace quil
