// Saving XML documents killed part-way: the file is the old document or the
// new one, whole.
#include "platform/xml/tests/xml_test_util.h"
#include "testsupport/platform/save_kill_check.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using namespace xml_test;

TEST(XmlSaveKilled, LeavesTheOldDocumentOrTheNew)
{
    save_check::SavedKind kind;
    kind.file = "document.xml";
    kind.save = [](const std::string& folder, int version) {
        // Large enough that the file takes many writes; an encoding of its
        // own so that the bytes go through the converter.
        std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><list version=\""
            + std::to_string(version) + "\">";
        for (int i = 0; i < 2000; ++i)
            text += "<item n=\"" + std::to_string(i) + "\">caf\xC3\xA9 "
                + std::to_string(i * version) + "</item>";
        text += "</list>";
        XmlDocument doc = new_document();
        bool loaded = false;
        return doc.load_xml(u16(text), loaded) == XML_S_OK && loaded
            && doc.save(XmlVariant::from_text(u16(folder + "/document.xml"))) == XML_S_OK;
    };
    auto report = save_check::check_saves_survive_kills(kind, 8, 99);
    EXPECT_EQ(report.killed_at_step, 4);
    EXPECT_GT(report.steps, 10);
}

} // namespace
} // namespace quil
