// Build tests: a package folder with its files, and a recording plugin that
// reads its step's inputs and writes its products, so that builds run over
// real files. Plugin ids the tests use: "record" (works), "record-fails"
// (its run fails), "record-reports" (reports an error and says it worked),
// "record-stops" (stops when progress says so), "no-init" (init fails).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "markup/markup_document.h"
#include "publish/package/build_process.h"
#include "publish/package/package_document.h"
#include "publish/package/tests/declaring_plugin.h"
#include "publish/package/tests/package_fixture.h"

namespace quil::test {

// Tests have no hold on the plugin objects, which are handed to the build, so the plugins write
// here what was called, in order. Steps are listed by id, products by path.
struct BuildLog {
    std::vector<std::string> checked;
    std::vector<std::string> prepared;
    std::vector<std::string> ran;
    std::vector<std::string> created;
    std::vector<std::string> plugins;
    int progress_answers_false = 0;
    // Assigning a fresh log also resets fields added later.
    void clear() { *this = BuildLog(); }
};

inline BuildLog& build_log()
{
    // A static in an inline function is one object for the whole program, so the plugins and the
    // tests share it even across source files.
    static BuildLog log;
    return log;
}

class RecordingPlugin : public BuildPlugin {
public:
    explicit RecordingPlugin(std::string kind)
        : m_kind(std::move(kind))
    {
    }
    bool init() override { return m_kind != "no-init"; }
    void set_reporter(BuildReporter* reporter) override { m_reporter = reporter; }

    bool check(BuildStep& step, ChunkArray<BuildFileEntry>& files) override
    {
        // Logged before the files are declared, so a step whose check fails is listed too.
        build_log().checked.push_back(step_id(step));
        return declare_step_files(step, files);
    }
    void prepare(BuildStep& step) override { build_log().prepared.push_back(step_id(step)); }
    bool run(BuildStep& step) override
    {
        // Logged first, so runs that fail or stop count as well; "created" grows only once a
        // product is written.
        build_log().ran.push_back(step_id(step));
        if (m_kind == "record-fails")
            return false;
        // The report and the result disagree on purpose, so a test can see which one the build
        // goes by.
        if (m_kind == "record-reports") {
            m_reporter->report(this, &step, REPORT_ERROR, String(u"it went wrong"));
            return true;
        }
        // Progress is asked only for this kind. When the answer is to go on, the run continues
        // like "record".
        if (m_kind == "record-stops" && !m_reporter->progress(this, step, 1)) {
            ++build_log().progress_answers_false;
            return false;
        }
        m_reporter->set_work(this, step, 10, 3);
        // Products hold the step's id and what it read.
        std::string read;
        MarkupDocument& doc = *step.step_document;
        // Hrefs are taken relative to the package file's folder.
        std::filesystem::path folder = std::filesystem::path(text(step.package_path)).parent_path();
        MarkupChildIterator it;
        std::vector<std::string> outputs;
        for (uint32_t n = doc.first_child(it, true, uint32_t(step.step_element), NODE_ELEMENT);
             n != NO_NODE; n = it.next(true, NODE_ELEMENT)) {
            const MarkupNode& node = doc.node_unchecked(n);
            String href;
            if (!doc.get_attribute(n, String(u"href"), href, true))
                continue;
            std::filesystem::path p = folder / text(percent_decoded(href));
            if (doc.value_equals(node, String(u"input"))
                || doc.value_equals(node, String(u"dependency"))) {
                // An input that cannot be opened adds nothing and raises no error here.
                std::ifstream in(p, std::ios::binary);
                read += std::string(std::istreambuf_iterator<char>(in), {});
            } else if (doc.value_equals(node, String(u"output"))
                || doc.value_equals(node, String(u"product"))) {
                // Products are only collected here and written after the loop, so one listed
                // before an input still holds everything read. Step "s1" with inputs "ab" and "c"
                // writes "s1(abc)".
                outputs.push_back(p.string());
            }
        }
        for (const std::string& out : outputs) {
            // Opening a file for writing does not create its folder, so a product in a subfolder
            // needs this.
            std::filesystem::create_directories(std::filesystem::path(out).parent_path());
            // The stream is a temporary and closes at the end of this statement, so the product is
            // complete before it is logged.
            std::ofstream(out, std::ios::binary) << step_id(step) << "(" << read << ")";
            build_log().created.push_back(out);
        }
        return true;
    }

    static std::string step_id(BuildStep& step)
    {
        String id;
        // A step without an id is logged as "?", so its calls still show.
        if (!step.step_document->get_attribute(
                uint32_t(step.step_element), String(u"id"), id, false))
            return "?";
        return text(id);
    }

private:
    std::string m_kind;
    // Has to be set before run(), which uses it unchecked for every kind except "record-fails".
    BuildReporter* m_reporter = nullptr;
};

// Ids match without regard to case, so "Record" gives the "record" plugin, and the lower-case name
// is logged each time one is made. Other ids give null.
inline std::unique_ptr<BuildPlugin> recording_plugins(const String& id)
{
    std::string name = text(id);
    for (char& c : name)
        c = char(std::tolower(uint8_t(c)));
    if (name == "record" || name == "record-fails" || name == "record-reports"
        || name == "record-stops" || name == "no-init") {
        build_log().plugins.push_back(name);
        return std::make_unique<RecordingPlugin>(name);
    }
    return nullptr;
}

// A package folder with the recording plugins installed.
class BuildFolder : public PackageFolder {
protected:
    void SetUp() override
    {
        PackageFolder::SetUp();
        set_build_plugin_hook(recording_plugins);
        // The log outlives each test, so entries of the one before must be dropped.
        build_log().clear();
    }
    void TearDown() override
    {
        // The hook is global, so it is taken out again to keep these plugins out of later tests.
        set_build_plugin_hook(nullptr);
        PackageFolder::TearDown();
    }
    // The package text with its manifest items and descriptions.
    static std::string package(const std::string& manifest, const std::string& spine = "")
    {
        // Both arguments go in as raw markup, so callers escape their own values.
        return "<?xml version=\"1.0\" "
               "encoding=\"utf-8\"?>\n<package><metadata><dc-metadata/></metadata>"
               "<manifest>"
            + manifest + "</manifest><spine>" + spine + "</spine></package>";
    }
    std::filesystem::path cache() const { return folder() / "book_opfcache"; }
};

} // namespace quil::test
