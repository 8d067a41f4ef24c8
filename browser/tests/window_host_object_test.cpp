// The window host object: navigator and device members, the constants and
// conversions of the global scope, URI coding, the environment a page may
// read, ordinary properties, and the statuses of every refusal.
#include "browser/window_host_object.h"

#include "bookfile/oeb_link.h"
#include "database/object_database.h"
#include "platform/ui/window_system.h"
#include "script/script_compiler.h"
#include "script/script_engine.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quil {
namespace {

// Each byte becomes one UTF-16 unit with no decoding, so the test scripts must stay within ASCII.
std::u16string wide_of(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// A unit of 128 or more turns into '?', so a result with unexpected characters fails its
// comparison and still prints readably.
std::string ascii_of(const ScriptText& t)
{
    std::string o;
    for (uint32_t i = 0; i < t.length(); ++i)
        o += t[i] < 128 ? char(t[i]) : '?';
    return o;
}

// Counts the requests to open a database and answers with `database`, which is null until a test
// sets it. Null plays the frame that could open nothing.
class FakeFrame : public WindowHostFrame {
public:
    PageDocument* current_document() override { return nullptr; }
    Ref<ObjectDatabase> open_object_database(const OebLink& link) override
    {
        ++opened;
        last_kind = int32_t(link.kind);
        return database;
    }
    Ref<ObjectDatabase> database;
    int opened = 0;
    int32_t last_kind = -1;
};

// A page's script box whose global is the window object.
struct WindowBox {
    // The order of these members matters: `window` and `scope` are built from `frame` and `heap`,
    // and destruction in reverse order lets the heap outlive the stack that refers to it.
    ScriptHeap heap;
    ScriptEngine engine;
    FakeFrame frame;
    WindowHostObject window {&frame};
    ScriptValue global = SCRIPT_NONE;
    ScriptStack scope {heap};
    ScriptError error;

    WindowBox()
    {
        // EXPECT, because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(engine.init_globals(heap, global, &window), 0);
        scope.push(global, true);
    }
    ~WindowBox()
    {
        // The stack lets go of its entries first, while the heap and the global value still exist.
        scope.release_all();
        heap.release(global);
    }

    // Returns the engine's status, or -1000 minus the compiler's code when the text does not
    // compile: code 5 gives -1005. A mistyped test script thus cannot pass for a refusal at run
    // time.
    int32_t run(const std::string& text)
    {
        ScriptProgramRef p = ScriptProgram::make();
        ScriptCompileError compile_error;
        if (!compile_script(ScriptText(SharedWString(wide_of(text).c_str())), *p, compile_error))
            return -1000 - compile_error.code;
        return engine.run(heap, *p, scope, global, nullptr, nullptr, error);
    }

    // The expression's value as text, "undefined" too, or its status.
    std::string value(const std::string& expression)
    {
        // The expression is stored in the global `result` and then read back through the window
        // object itself, so every check also exercises storing and finding an ordinary property.
        if (int32_t st = run("result = (" + expression + ");"))
            return "<status " + std::to_string(st) + ">";
        MemberRef ref;
        ScriptStatus st;
        window.resolve_member(
            st, MemberName::from_text(ScriptText(SharedWString(u"result"))), ref, false);
        ScriptValue v = SCRIPT_NONE;
        if (st.ok())
            window.get_value(st, ref, heap, v, SV_ANY);
        if (!st.ok())
            return "<read " + std::to_string(st.code()) + ">";
        std::string out = "undefined";
        // A missing or undefined value leaves `out` as "undefined", which is also what the string
        // 'undefined' gives; the two look the same to a test.
        if (v != SCRIPT_NONE && value_kind(v) != SV_UNDEFINED) {
            ScriptText t;
            heap.to_text(v, t);
            out = ascii_of(t);
        }
        // The text is already copied to `out`, so the value can go.
        if (v != SCRIPT_NONE)
            heap.release(v);
        return out;
    }
};

// Screen sizes come from the work area set here. The version text has 4 + 6 + 3 + 7 = 20
// characters, which the length case checks. Members asked of the wrong object must give status 4
// and not undefined.
TEST(WindowHostObject, NavigatorAndDeviceMembers)
{
    platform::set_default_work_area({0, 0, 1280, 984});
    WindowBox box;
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"navigator.appVersion", "5.0 build 524(Win32)"},
        {"navigator.appVersion.length", "20"},
        {"device.platform", "Win32"},
        {"device.screenWidth", "1280"},
        {"device.screenHeight", "984"},
        {"device.hasPointer", "true"},
        {"device.hasNumericKeyboard", "true"},
        {"device.hasFullKeyboard", "true"},
        {"typeof navigator.language", "string"},
        {"typeof device.language", "string"},
        {"navigator.platform", "<status 4>"}, // a device member only
        {"device.appVersion", "<status 4>"},
        {"navigator.getenv('TZ')", "<status 4>"},
    };
    // EXPECT lets the loop go on after a failure; an ASSERT would leave the test before the work
    // area is set again below, and that setting outlives the box.
    for (const Case& c : cases)
        EXPECT_EQ(box.value(c.expression), c.value) << c.expression;
    platform::set_default_work_area({0, 0, 1920, 1040});
}

// Bare names and names behind `window.` must reach the same constants. The two encoders differ on
// separators: both turn the space into %20, but only encodeURIComponent turns & into %26 and /
// into %2F.
TEST(WindowHostObject, ConstantsAndConversions)
{
    WindowBox box;
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"TYPE_STRING", "0"}, {"TYPE_POOLED_STRING", "6"}, {"TYPE_UBYTE", "5"}, {"TYPE_UINT", "2"},
        {"isNaN(NaN)", "true"}, {"isNaN(window.NaN)", "true"}, {"Infinity > 1e308", "true"},
        {"window.Infinity == Infinity", "true"}, {"typeof undefined", "undefined"},
        {"typeof window.undefined", "undefined"}, {"parseInt('42px')", "42"},
        {"parseFloat('2.5')", "2.5"}, {"isFinite(1 / 0)", "false"},
        {"encodeURIComponent('a b&c/d')", "a%20b%26c%2Fd"}, {"encodeURI('a b&c/d')", "a%20b&c/d"},
        {"decodeURIComponent('a%20b%26c')", "a b&c"}, {"decodeURI('%41%42')", "AB"},
        {"Math.max(2, 3)", "3"}, // the engine's globals stay ordinary properties
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.value(c.expression), c.value) << c.expression;
}

// All cases share one box, so a refusal must also leave the engine able to run the next script.
TEST(WindowHostObject, RefusalsGiveTheirStatus)
{
    WindowBox box;
    struct Case {
        const char* script;
        int32_t status;
    } cases[] = {
        {"encodeURIComponent()", SS_BAD_PARAM_COUNT},
        {"encodeURIComponent('a', 'b')", SS_BAD_PARAM_COUNT},
        {"decodeURI()", SS_BAD_PARAM_COUNT},
        {"decodeURIComponent('%zz')", SS_UNHANDLED},
        {"device.getenv()", SS_BAD_PARAM_COUNT},
        {"device.getenv('QUIL_SURELY_NOT_SET_ANYWHERE')", SS_BAD_PARAM_COUNT},
        {"sql_execute()", SS_BAD_PARAM_COUNT},
        {"OpenDatabase()", SS_BAD_PARAM_COUNT},
        {"OpenDatabase('words')", SS_BAD_PARAM_COUNT}, // the frame opens nothing
        {"TYPE_UINT = 3", SS_CANNOT_SET},
        {"NaN = 3", SS_CANNOT_SET},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box.run(c.script), c.status) << c.script;
    // Only OpenDatabase('words') gets as far as the frame; the call without a name is refused
    // before it, hence a count of 1 for two calls.
    EXPECT_EQ(box.frame.opened, 1);
    EXPECT_EQ(box.frame.last_kind, int32_t(LINK_DATABASE_VIEW));
}

// Each run compiles a program of its own, so what one run defines reaches the next only through
// the window object: f(21) finds the function of an earlier script and gives 42.
TEST(WindowHostObject, OrdinaryPropertiesLiveBesideTheBuiltIns)
{
    WindowBox box;
    EXPECT_EQ(box.run("x = 5;"), 0);
    EXPECT_EQ(box.run("var o = new Object(); o.k = 'v';"), 0);
    EXPECT_EQ(box.run("function f(a) { return a * 2; }"), 0);
    EXPECT_EQ(box.value("x + 1"), "6");
    EXPECT_EQ(box.value("window.x"), "5");
    EXPECT_EQ(box.value("o.k"), "v");
    EXPECT_EQ(box.value("window.o.k"), "v");
    EXPECT_EQ(box.value("f(21)"), "42");
    EXPECT_EQ(box.run("window.y = 7;"), 0);
    EXPECT_EQ(box.value("y"), "7");
    // Enumeration gives the properties with their scope added.
    MemberRef ref;
    ScriptText name;
    ScriptStatus st;
    box.window.member_at(st, 0, ref, name);
    // ASSERT, since `ref` means nothing when the enumeration failed.
    ASSERT_TRUE(st.ok());
    EXPECT_GE(ref.index, WINDOW_PROPERTY_BASE);
    EXPECT_EQ(ref.object, &box.window);
}

TEST(WindowHostObject, PagesReadOnlyHarmlessEnvironmentVariables)
{
    // HOME and QUIL_TOKEN get values first, so their refusal below comes from their names and not
    // from their being unset.
    test::ScopedEnv tz("TZ", "Europe/Paris");
    test::ScopedEnv home("HOME", "/home/someone");
    test::ScopedEnv secret("QUIL_TOKEN", "s3cret");
    WindowBox box;
    EXPECT_EQ(box.value("device.getenv('TZ')"), "Europe/Paris");
    EXPECT_EQ(box.run("device.getenv('HOME')"), SS_BAD_PARAM_COUNT);
    EXPECT_EQ(box.run("device.getenv('QUIL_TOKEN')"), SS_BAD_PARAM_COUNT);
    EXPECT_EQ(box.run("device.getenv('USER')"), SS_BAD_PARAM_COUNT);
    EXPECT_EQ(box.run("device.getenv('tz')"), SS_BAD_PARAM_COUNT);
    // Asked of the filter directly: through a script, a forbidden name and an unset one give the
    // same status and could not be told apart.
    for (const char16_t* name : {u"HOME", u"USER", u"PATH", u"PWD", u"XDG_RUNTIME_DIR",
             u"DBUS_SESSION_BUS_ADDRESS", u"SSH_AUTH_SOCK", u"DISPLAY"})
        EXPECT_FALSE(script_environment_allowed(name));
    EXPECT_TRUE(script_environment_allowed(u"LANG"));
}

// With a database in the frame the same call that was refused above succeeds, and the one
// evaluation asks the frame once.
TEST(WindowHostObject, OpenDatabaseGivesTheDatabaseScriptFace)
{
    WindowBox box;
    box.frame.database = make_counted<ObjectDatabase>();
    EXPECT_EQ(box.value("typeof OpenDatabase('words')"), "object");
    EXPECT_EQ(box.frame.opened, 1);
}

// The low ten bits of an id are the language, the upper six the sub-language: 0x0809 is language 9
// with sub-language 2, "en-gb". An unknown sub-language gives "neutral" and does not fall back to
// "en".
TEST(WindowHostObject, LanguageTags)
{
    struct Case {
        uint16_t id;
        const char* tag;
    } cases[] = {
        {0x040C, "fr"}, {0x0409, "en-us"}, {0x0809, "en-gb"}, {0x0009, "en"}, {0x03FF, "neutral"},
        {0xFC09, "neutral"}, // a sub-language without a tag
    };
    for (const Case& c : cases)
        EXPECT_EQ(ascii_of(window_language_tag(c.id)), c.tag) << std::hex << c.id;
}

} // namespace
} // namespace quil
