// Path and URL members of String and the relative-path functions:
// selections, roots, normalising, fragments, resolving and making relative
// paths, in UTF-16 and 8-bit texts.
#include "core/text/text_utils.h"

#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include <string>

using namespace quil;
using namespace quil::test;

// Every case runs seven selections on one text in a row, so each call must work from the whole
// text and not from the range the call before it left. The path dir.x\file shows that a dot ahead
// of the last separator starts no extension.
TEST(Path, FolderFileNameExtension)
{
    // clang-format off
    struct Case {
        std::u16string path;
        // folder_sep, name_ext and ext_dot are the same parts with the separator, extension or dot
        // included. Only the last dot counts: my.book.prc has the name my.book and the extension
        // prc.
        std::u16string folder, folder_sep, name, name_ext, ext, ext_dot, whole_no_ext;
    } cases[] = {
        {u"C:\\books\\my.book.prc", u"C:\\books", u"C:\\books\\", u"my.book", u"my.book.prc", u"prc", u".prc",
         u"C:\\books\\my.book"},
        {u"a/b/readme", u"a/b", u"a/b/", u"readme", u"readme", u"", u"", u"a/b/readme"},
        {u"file.txt", u"", u"", u"file", u"file.txt", u"txt", u".txt", u"file"},
        {u"dir.x\\file", u"dir.x", u"dir.x\\", u"file", u"file", u"", u"", u"dir.x\\file"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String s = u16(c.path);
        s.select_folder(false);
        EXPECT_EQ(range_units(s), c.folder);
        s.select_folder(true);
        EXPECT_EQ(range_units(s), c.folder_sep);
        s.select_file_name(false, false);
        EXPECT_EQ(range_units(s), c.name);
        s.select_file_name(false, true);
        EXPECT_EQ(range_units(s), c.name_ext);
        // The first flag adds the folder, the second the extension, so (true, false) gives
        // C:\books\my.book.
        s.select_file_name(true, false);
        EXPECT_EQ(range_units(s), c.whole_no_ext);
        s.select_extension(false);
        EXPECT_EQ(range_units(s), c.ext);
        // The unit comparison accepts an empty range anywhere, so its place is checked too: for
        // a/b/readme it must start at byte 20, behind ten UTF-16 units.
        if (c.ext.empty()) {
            EXPECT_EQ(s.range_start(), s.byte_length()); // empty at the end
        }
        s.select_extension(true);
        EXPECT_EQ(range_units(s), c.ext_dot);
    }
    String narrow("d\\f.htm", 1252);
    narrow.select_file_name(false, false);
    EXPECT_EQ(range_bytes(narrow), "f");
}

TEST(Path, OverwriteExtension)
{
    String s = u16(u"book.prc");
    // The new extension goes over the old characters and the text keeps its length: prc and qst
    // match, while html is one longer and leaves a space.
    s.overwrite_extension(u16(u"qst"));
    EXPECT_EQ(units_of(s), u"book.qst");
    EXPECT_EQ(s.range_start(), 0u);
    EXPECT_EQ(s.range_end(), s.byte_length());
    String longer = u16(u"book.html");
    longer.overwrite_extension(u16(u"qst"));
    EXPECT_EQ(units_of(longer), u"book.qst "); // padded with spaces in place
}

TEST(Path, SelectAroundLast)
{
    String s = u16(u"a/b\\c/d");
    // The two flags choose the part behind the separator instead of the one before it, and whether
    // the separator belongs to the range; -1 searches the whole text.
    s.select_around_last('/', '\\', false, false, -1);
    EXPECT_EQ(range_units(s), u"a/b\\c");
    s.select_around_last('/', '\\', false, true, -1);
    EXPECT_EQ(range_units(s), u"a/b\\c/");
    s.select_around_last('/', '\\', true, true, -1);
    EXPECT_EQ(range_units(s), u"d");
    s.select_around_last('/', '\\', true, false, -1);
    EXPECT_EQ(range_units(s), u"/d");
    // Limited to the first four characters: the last separator there is '\'.
    s.select_around_last('/', '\\', false, false, 4);
    // The limit counts characters, not bytes. Four bytes of UTF-16 would hold only a/ and select
    // a.
    EXPECT_EQ(range_units(s), u"a/b");
    // Not found: the range stays.
    String none = u16(u"abc");
    // A range on the middle character can be told from both an empty and a full one, so a failed
    // search that touched it would show.
    none.set_range(2, 4);
    none.select_around_last('/', '\\', false, false, -1);
    EXPECT_EQ(none.range_start(), 2u);
    EXPECT_EQ(none.range_end(), 4u);
    EXPECT_EQ(none.cursor(), NO_POSITION);
    EXPECT_EQ(none.condition(), 0);
}

// A share root ends before the backslash that follows the share name, while a drive root keeps its
// backslash. Server without share, C:a and \a\b have no root.
TEST(Path, PathRoot)
{
    // clang-format off
    struct Case {
        std::u16string path, root;
    } cases[] = {
        {u"\\\\srv\\share\\x\\y", u"\\\\srv\\share"}, {u"\\\\srv\\share", u"\\\\srv\\share"},
        {u"\\\\srv\\", u""}, {u"\\\\srv", u""}, {u"C:\\a\\b", u"C:\\"}, {u"C:", u"C:"},
        {u"C:a", u""}, {u"\\a\\b", u""}, {u"rel\\x", u""},
    };
    // clang-format on
    for (const auto& c : cases) {
        String s = u16(c.path);
        // Starting from a full range proves that a path without a root gets an empty range and
        // does not just keep the old one.
        s.select_all();
        s.select_path_root();
        EXPECT_EQ(range_units(s), c.root) << std::string(c.path.begin(), c.path.end());
    }
}

// The component includes the backslash that ends it. A leading single backslash stays with its
// folder, but for a share path the two leading backslashes are the whole component.
TEST(Path, FirstComponentAndBackslashes)
{
    // clang-format off
    struct Case {
        std::u16string path, first;
    } cases[] = {
        {u"C:\\a\\b", u"C:\\"}, {u"\\\\srv\\share", u"\\\\"}, {u"\\dir\\x", u"\\dir\\"}, {u"name", u"name"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String s = u16(c.path);
        s.select_first_component();
        EXPECT_EQ(range_units(s), c.first);
        EXPECT_EQ(s.cursor(), NO_POSITION);
    }
    String t = u16(u"C:\\dir\\");
    // This query also moves the range, to the text without its final backslash, so a caller that
    // needs its old range must save it first.
    EXPECT_TRUE(t.ends_with_backslash());
    EXPECT_EQ(range_units(t), u"C:\\dir");
    t.strip_trailing_backslash();
    EXPECT_EQ(units_of(t), u"C:\\dir");
    EXPECT_FALSE(t.ends_with_backslash());
    // Stripping a text that has no trailing backslash changes nothing, so the call can be
    // repeated.
    t.strip_trailing_backslash();
    EXPECT_EQ(units_of(t), u"C:\\dir");
    String narrow("x\\", 1252);
    narrow.strip_trailing_backslash();
    EXPECT_EQ(range_bytes(narrow), "x");
}

// Slashes become backslashes, "." and doubled separators vanish, and ".." takes back the folder
// before it: in C:/a/./b/../c the b goes and C:\a\c remains. A final ".." leaves the backslash of
// the folder it returns to.
TEST(Path, NormalizePath)
{
    // clang-format off
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"C:/a/./b/../c", u"C:\\a\\c"},
        {u"\\\\srv\\share\\x\\..\\y", u"\\\\srv\\share\\y"},
        {u"a\\\\b\\", u"a\\b\\"},
        {u"C:\\a\\..\\..\\b", u"b"}, // ".." past the root empties the result first
        {u"rel\\..\\x", u"x"},       // ".." may take back the first folder too
        {u"C:\\a\\b\\..", u"C:\\a\\"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String s = u16(c.in);
        s.normalize_path();
        EXPECT_EQ(units_of(s), c.out) << std::string(c.in.begin(), c.in.end());
        EXPECT_EQ(s.range_end(), s.byte_length());
    }
    // The two bytes of the accented letter must come through unchanged, while the separator before
    // them is rewritten.
    String utf8("d/x/../\xC3\xA9", CODEPAGE_UTF8);
    utf8.normalize_path();
    EXPECT_EQ(range_bytes(utf8), "d\\\xC3\xA9");
}

TEST(Path, FragmentsAndQueries)
{
    String s = u16(u"page.html?x=1#top");
    String frag;
    EXPECT_FALSE(s.get_fragment(frag)); // '?' comes first
    EXPECT_TRUE(frag.is_empty());
    String t = u16(u"page.html#top?x");
    EXPECT_TRUE(t.get_fragment(frag));
    EXPECT_EQ(units_of(frag), u"top?x");
    // Thirty bytes are all 15 characters. The cut leaves 18 bytes, so the range end has to come
    // back with it or it would point past the text.
    t.set_range(0, 30);
    EXPECT_TRUE(t.cut_fragment());
    EXPECT_EQ(units_of(t), u"page.html");
    EXPECT_EQ(t.range_end(), t.byte_length());
    EXPECT_FALSE(t.cut_fragment());
    // The failed get_fragment left s whole, so the query is still there; cutting it drops
    // everything from '?' on, #top included.
    EXPECT_TRUE(s.cut_query());
    EXPECT_EQ(units_of(s), u"page.html");
    EXPECT_FALSE(s.cut_query());
}

TEST(Path, AbsolutePathsAreLeftAlone)
{
    // Absolute: two backslashes, a drive with '\', or this system's "/...".
    // clang-format off
    struct Case {
        std::u16string path;
        bool absolute;
    } cases[] = {{u"\\\\srv", true}, {u"C:\\", true}, {u"/home/x", true}, {u"C:", false}, {u"\\a", false},
                 {u"a\\b", false}, {u"C:/x", false}};
    // clang-format on
    for (const auto& c : cases) {
        String p = u16(c.path);
        // The return value is false for both kinds of path, so an unchanged text is the only sign
        // that the path counted as absolute.
        EXPECT_FALSE(resolve_relative_path(p, u16(u"D:\\base\\"), false));
        EXPECT_EQ(units_of(p) == c.path, c.absolute) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(Path, ResolveRelativePath)
{
    // clang-format off
    struct Case {
        std::u16string path, base;
        // When set, the last component of the base is dropped before joining:
        // C:\books\x\index.html becomes C:\books\x, and ..\img\p.gif then leads to
        // C:\books\img\p.gif. An empty path gives the base with its file name kept.
        bool base_is_file;
        std::u16string out;
    } cases[] = {
        {u"..\\img\\p.gif", u"C:\\books\\x\\index.html", true, u"C:\\books\\img\\p.gif"},
        {u"http://x", u"C:\\books\\index.html", true, u"http://x"},
        {u"HTTP://x", u"C:\\books\\index.html", true, u"HTTP://x"},
        {u"D:\\abs", u"C:\\books", false, u"D:\\abs"},
        {u"", u"C:\\books\\a.html", true, u"C:\\books\\a.html"},
        {u"img/p.gif", u"C:\\books\\", false, u"C:\\books\\img\\p.gif"},
        {u"./p.gif", u"C:\\books\\x.html", true, u"C:\\books\\p.gif"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String p = u16(c.path);
        EXPECT_FALSE(resolve_relative_path(p, u16(c.base), c.base_is_file));
        EXPECT_EQ(units_of(p), c.out) << std::string(c.path.begin(), c.path.end());
    }
    // The base may be in another page than the relative path.
    String p = u16(u"p.gif");
    String base("C:\\b\\x.html", 1252);
    EXPECT_FALSE(resolve_relative_path(p, base, true));
    // Reading the result as bytes shows that the path has moved to the base's 8-bit page.
    EXPECT_EQ(range_bytes(p), "C:\\b\\p.gif");
}

TEST(Path, MakeRelativePath)
{
    // clang-format off
    struct Case {
        std::u16string path, base;
        // Decides whether folders that differ only in case are the same. Books and books match
        // without it; with it the result climbs out and returns through ..\Books.
        bool base_is_file, exact_case;
        // True in the one case where the path is not absolute. Another drive also leaves the path
        // unchanged but gives false, so this does not tell whether the text changed.
        bool result;
        std::u16string out;
    } cases[] = {
        {u"C:\\books\\abc.prc", u"C:\\bo", false, false, false, u"..\\books\\abc.prc"},
        {u"C:\\books\\abc.prc", u"D:\\x", false, false, false, u"C:\\books\\abc.prc"},
        {u"C:\\books\\a\\b.prc", u"C:\\books\\index.html", true, false, false, u"a\\b.prc"},
        {u"C:\\Books\\b.prc", u"c:\\books\\", false, false, false, u"b.prc"},
        {u"C:\\Books\\b.prc", u"C:\\books\\", false, true, false, u"..\\Books\\b.prc"},
        {u"rel\\x", u"C:\\books", false, false, true, u"rel\\x"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String p = u16(c.path);
        EXPECT_EQ(make_relative_path(p, u16(c.base), c.base_is_file, c.exact_case), c.result)
            << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(units_of(p), c.out) << std::string(c.path.begin(), c.path.end());
    }
}
