// A plugin for tests, fuzzing and benchmarks that declares the files its
// step element names (its input and dependency elements as dependencies,
// its output and product elements as products) and whose run does nothing.
#pragma once

#include "markup/markup_document.h"
#include "publish/package/build_process.h"

namespace quil::test {

// Appends the files the step's elements name; false when the list cannot grow.
inline bool declare_step_files(BuildStep& step, ChunkArray<BuildFileEntry>& files)
{
    MarkupDocument& doc = *step.step_document;
    MarkupChildIterator it;
    for (uint32_t n = doc.first_child(it, true, uint32_t(step.step_element), NODE_ELEMENT);
         n != NO_NODE; n = it.next(true, NODE_ELEMENT)) {
        const MarkupNode& node = doc.node_unchecked(n);
        bool reads = doc.value_equals(node, String(u"input"))
            || doc.value_equals(node, String(u"dependency"));
        bool writes = doc.value_equals(node, String(u"output"))
            || doc.value_equals(node, String(u"product"));
        if (!reads && !writes)
            continue;
        BuildFileEntry e;
        e.kind = reads ? BUILD_FILE_DEPENDENCY : BUILD_FILE_PRODUCT;
        (void)doc.get_attribute(n, String(u"href"), e.path, true);
        (void)doc.get_attribute(n, String(reads ? u"idref" : u"id"), e.id, true);
        (void)doc.get_attribute(n, String(u"media-type"), e.media_type, true);
        if (files.append(e) < 0)
            return false;
    }
    return true;
}

class DeclaringPlugin : public BuildPlugin {
public:
    void set_reporter(BuildReporter*) override { }
    bool check(BuildStep& step, ChunkArray<BuildFileEntry>& files) override
    {
        return declare_step_files(step, files);
    }
    bool run(BuildStep&) override { return true; }
};

} // namespace quil::test
