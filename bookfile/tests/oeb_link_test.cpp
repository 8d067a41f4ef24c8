// Internal links: the kinds and codes parse gives, composing back, resolving
// against file, book and command-page bases, the confinement of links from
// books, fragments, markers, query parameters and order.
#include "bookfile/oeb_link.h"

#include "core/text/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

// A null character pointer becomes an empty string, so the checks treat null and empty texts
// alike.
std::u16string u(const SharedWString& s)
{
    return s.chars() ? std::u16string(s.chars(), s.length()) : std::u16string();
}

SharedWString w(const std::u16string& s)
{
    return SharedWString(s.c_str(), uint32_t(s.size()));
}

// Makes a case's text printable in failure messages. Each UTF-16 unit outside ASCII becomes one
// "?", so this is for labels and not for comparing.
std::string narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// Gives the link's text form for a comparison. A refused compose is recorded as a failure here, so
// use it on links that have a text form.
std::u16string composed(const OebLink& link, bool with_query)
{
    SharedWString out;
    EXPECT_TRUE(link.compose(out, with_query));
    return u(out);
}

// A file link to a path the program built.
OebLink file_link(const std::u16string& path)
{
    OebLink link;
    // With false, parse stores the path percent-encoded and sets text_encoded: "/b/a.prc" is held
    // as "%2Fb%2Fa.prc". Parse cuts the text at a "#", so paths given here must not contain one.
    EXPECT_TRUE(link.parse(w(path), false));
    return link;
}

TEST(OebLinkParse, KindsCodesAndTexts)
{
    // stored is the link's text after parsing. For the oeb: kinds it holds the query alone, since
    // the command word is already told by kind and code.
    struct Case {
        std::u16string text;
        bool ok;
        uint32_t kind;
        int32_t code;
        std::u16string stored;
    };
    // The scheme and the command words are case-sensitive: "OEB:library" is taken as a file name,
    // while "oeb:Library" is an unknown command and fails. A name or title parameter turns a
    // library link into a redirect, but cat does not. The history and word-list codes need the
    // query to be exactly that name; one more parameter or a fragment gives code 0.
    const Case cases[] = {
        {u"", true, LINK_FILE, 0, u""},
        {u"#top", true, LINK_FILE, 0, u""},
        {u"$12", true, LINK_FILE, 0, u""},
        {u"chapter2.htm#sec", true, LINK_FILE, 0, u"chapter2.htm"},
        {u"OEB:library", true, LINK_FILE, 0, u"OEB:library"},
        {u"https://host/x", true, LINK_FILE, 0, u"https://host/x"},
        {u"http://host/x", false, 0, 0, u""},
        {u"oeb:Library", false, 0, 0, u""},
        {u"oeb:", false, 0, 0, u""},
        {u"oeb:?x=1", false, 0, 0, u""},
        {u"oeb:library", true, LINK_SPECIAL_PAGE, OEB_LIBRARY, u""},
        {u"oeb:library#top", true, LINK_SPECIAL_PAGE, OEB_LIBRARY, u""},
        {u"oeb:library?cat=x#y", true, LINK_SPECIAL_PAGE, OEB_LIBRARY, u"?cat=x"},
        {u"oeb:library?title=X", true, LINK_REDIRECT, OEB_REDIRECT, u"?title=X"},
        {u"oeb:library?name=X", true, LINK_REDIRECT, OEB_REDIRECT, u"?name=X"},
        {u"oeb:redirect?title=X", true, LINK_REDIRECT, OEB_REDIRECT, u"?title=X"},
        {u"oeb:redirect", true, LINK_REDIRECT, OEB_REDIRECT, u""},
        {u"oeb:bookstore", true, LINK_COMMAND_PAGE, OEB_BOOKSTORE, u""},
        {u"oeb:cart", true, LINK_COMMAND_PAGE, OEB_CART, u""},
        {u"oeb:qst_iconlib$3", true, LINK_COMMAND_PAGE, OEB_ICON_LIBRARY, u""},
        {u"oeb:bookmarks", true, LINK_SPECIAL_PAGE, OEB_BOOKMARKS, u""},
        {u"oeb:about#a?b", true, LINK_SPECIAL_PAGE, OEB_ABOUT, u""},
        {u"oeb:database", true, LINK_DATABASE_VIEW, 0, u""},
        {u"oeb:database?name=abc", true, LINK_DATABASE_VIEW, 0, u"?name=abc"},
        {u"oeb:database?name=quillstone_history", true, LINK_DATABASE_VIEW, OEB_HISTORY,
            u"?name=quillstone_history"},
        {u"oeb:database?name=quillstone_wordlist", true, LINK_DATABASE_VIEW, OEB_WORD_LIST,
            u"?name=quillstone_wordlist"},
        {u"oeb:database?name=quillstone_history#x", true, LINK_DATABASE_VIEW, 0,
            u"?name=quillstone_history"},
        {u"oeb:database?name=quillstone_history&a=b", true, LINK_DATABASE_VIEW, 0,
            u"?name=quillstone_history&a=b"},
        {u"oeb:library?name=quillstone_history", true, LINK_REDIRECT, OEB_REDIRECT,
            u"?name=quillstone_history"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        OebLink link;
        // A leftover split that parse must reset. It is checked before the failed cases are passed
        // over, so a refused text has to reset it too.
        link.container_length = 9;
        ASSERT_EQ(link.parse(w(c.text), true), c.ok);
        EXPECT_EQ(link.container_length, 0);
        if (!c.ok)
            continue;
        EXPECT_EQ(link.kind, c.kind);
        EXPECT_EQ(link.code, c.code);
        EXPECT_EQ(u(link.text), c.stored);
        EXPECT_TRUE(link.fragment.is_empty()) << "parse leaves the fragment alone";
    }
}

TEST(OebLinkParse, FilePathsAreEncodedUnlessKeptAsIs)
{
    OebLink link;
    // With false the path is encoded on the way in: "/" and the space are escaped, letters and the
    // dot are not.
    ASSERT_TRUE(link.parse(w(u"dir/my book.prc"), false));
    EXPECT_EQ(u(link.text), u"dir%2Fmy%20book.prc");
    EXPECT_TRUE(link.text_encoded);
    String path;
    // to_string decodes what parse encoded, so the caller gets the plain path back.
    link.to_string(path);
    EXPECT_TRUE(path.ok());
    SharedWString back;
    ASSERT_TRUE(back.assign_string(path));
    EXPECT_EQ(u(back), u"dir/my book.prc");

    // With true the same text is stored untouched and text_encoded is cleared, which tells compose
    // not to decode it.
    ASSERT_TRUE(link.parse(w(u"dir/my book.prc"), true));
    EXPECT_EQ(u(link.text), u"dir/my book.prc");
    EXPECT_FALSE(link.text_encoded);

    String wide(u"/books/a b.prc");
    ASSERT_TRUE(link.parse_encoded(wide));
    EXPECT_EQ(u(link.text), u"%2Fbooks%2Fa%20b.prc");

    // A path the program built keeps its "#" and "$": they name the file.
    String marks(u"/books/C# Guide $2.prc");
    ASSERT_TRUE(link.parse_encoded(marks));
    EXPECT_EQ(link.kind, LINK_FILE);
    EXPECT_EQ(u(link.text), u"%2Fbooks%2FC%23%20Guide%20%242.prc");
    EXPECT_EQ(composed(link, false), u"/books/C# Guide $2.prc");
    // The same path through parse loses everything from the "#" on. Paths from the file system
    // therefore go through parse_encoded.
    ASSERT_TRUE(link.parse(w(u"/books/C# Guide $2.prc"), false));
    EXPECT_EQ(composed(link, false), u"/books/C") << "a link text ends at its fragment";
}

TEST(OebLinkParse, BookPartSetsTheSplitWhateverTheParseGives)
{
    OebLink link;
    // 8 is the length of "/b/a.prc", the part of the text that names the book. The text is stored
    // as given, not encoded.
    EXPECT_TRUE(link.parse_book_part(w(u"/b/a.prc/c.htm"), 8));
    EXPECT_EQ(link.kind, LINK_BOOK_PART);
    EXPECT_EQ(link.container_length, 8);
    EXPECT_EQ(u(link.text), u"/b/a.prc/c.htm");
    // The text is refused, yet kind and split are set to the new values. Callers must look at the
    // result before using the link.
    EXPECT_FALSE(link.parse_book_part(w(u"http://x"), 3));
    EXPECT_EQ(link.kind, LINK_BOOK_PART);
    EXPECT_EQ(link.container_length, 3);
}

TEST(OebLinkCompose, TextFormsByKind)
{
    // with_query and without_query are the two forms compose gives. They count only when ok is
    // true.
    struct Case {
        const char* label;
        uint32_t kind;
        int32_t code;
        std::u16string text;
        bool ok;
        std::u16string with_query;
        std::u16string without_query;
    };
    // The form with query encodes a file path so that its own characters cannot be read as marks:
    // "a+b.htm?q=+" gives "a%2Bb.htm?q=+", with the query left alone. The form without query is
    // the plain path "a+b.htm". Redirects and database views take their word from the kind, so
    // their code does not matter, while a command page needs a code that has a word.
    const Case cases[] = {
        {"command page", LINK_COMMAND_PAGE, OEB_CART, u"?a=1", true, u"oeb:cart?a=1", u"oeb:cart"},
        {"code 0 is redirect, never database", LINK_COMMAND_PAGE, 0, u"", true, u"oeb:redirect",
            u"oeb:redirect"},
        {"icon library", LINK_COMMAND_PAGE, OEB_ICON_LIBRARY, u"", true, u"oeb:qst_iconlib",
            u"oeb:qst_iconlib"},
        {"word-list code has no word", LINK_COMMAND_PAGE, OEB_WORD_LIST, u"", false, u"", u""},
        {"history code has no word", LINK_COMMAND_PAGE, OEB_HISTORY, u"", false, u"", u""},
        {"redirect", LINK_REDIRECT, 0, u"?title=X", true, u"oeb:redirect?title=X", u"oeb:redirect"},
        {"database", LINK_DATABASE_VIEW, 8, u"?name=n", true, u"oeb:database?name=n",
            u"oeb:database"},
        {"file", LINK_FILE, 0, u"a+b.htm?q=+", true, u"a%2Bb.htm?q=+", u"a+b.htm"},
        {"book part", LINK_BOOK_PART, 0, u"x.prc/y", true, u"x.prc%2Fy", u"x.prc/y"},
        {"object database", LINK_OBJECT_DATABASE, 0, u"d.ebase", true, u"d.ebase", u"d.ebase"},
        {"kind 6", LINK_TEXT_ONLY, 0, u"res$3", true, u"res$3", u"res$3"},
        {"kind 7", LINK_NO_TEXT, 0, u"x", false, u"", u""},
        {"special page", LINK_SPECIAL_PAGE, OEB_LIBRARY, u"", false, u"", u""},
        {"kind 9", 9, 0, u"x", false, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        OebLink link;
        // The fields are set directly, which reaches combinations that parse does not produce,
        // such as a command page with the history code.
        link.kind = c.kind;
        link.code = c.code;
        link.text = w(c.text);
        SharedWString out;
        ASSERT_EQ(link.compose(out, true), c.ok);
        if (c.ok) {
            EXPECT_EQ(u(out), c.with_query);
            EXPECT_EQ(composed(link, false), c.without_query);
        }
        String s;
        link.to_string(s);
        // to_string returns nothing, so a link without a text form shows up as an error in the
        // string itself.
        EXPECT_EQ(s.error(), c.ok ? 0 : ERR_NO_MEMORY);
        link.fragment = w(u"#f");
        // The fragment is added after the query, and a link that cannot compose still fails when
        // it has a fragment.
        EXPECT_EQ(link.compose_with_fragment(out), c.ok);
        if (c.ok) {
            EXPECT_EQ(u(out), c.with_query + u"#f");
        }
    }
}

// Compose decodes only what the link code encoded; an encoded text decodes
// by the percent rules, and a damaged pair fails.
TEST(OebLinkCompose, DecodesOnlyWhatTheLinkCodeEncoded)
{
    struct Case {
        std::u16string text;
        bool encoded;
        bool ok;
        std::u16string path;
    };
    // Text that is not marked as encoded comes out as it is, even where it looks escaped:
    // "100%25.htm" stays. In encoded text "+" becomes a space and each pair becomes one character,
    // so "%E9" is U+00E9 and not part of a UTF-8 sequence. A "%" with a single character left
    // after it is kept, but a full pair that is not hex fails.
    const Case cases[] = {
        {u"a+b.htm", false, true, u"a+b.htm"},
        {u"100%25.htm", false, true, u"100%25.htm"},
        {u"50%zz.htm", false, true, u"50%zz.htm"},
        {u"a%20b%2Fc", true, true, u"a b/c"},
        {u"x+y", true, true, u"x y"},
        {u"tail%2", true, true, u"tail%2"},
        {u"bad%zz", true, false, u""},
        {u"%E9t%C3", true, true, u"\u00E9t\u00C3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        OebLink link;
        link.kind = LINK_FILE;
        link.text = w(c.text);
        link.text_encoded = c.encoded;
        SharedWString out;
        ASSERT_EQ(link.compose(out, false), c.ok);
        if (c.ok) {
            EXPECT_EQ(u(out), c.path);
        }
    }
}

// One link text and what it must resolve to. An empty query_form means that form is not checked,
// and for a refused link the expected kind, path and fragment are not read.
struct ResolveCase {
    const char* label;
    std::u16string text;
    bool ok;
    uint32_t kind;
    std::u16string path; // composed without query
    std::u16string query_form; // composed with query, when checked
    std::u16string fragment;
};

// Resolves one text against the base and checks either the new link or the fallback to the base.
// The tests share it so that each refusal is held to the same rule.
void check_resolve(const OebLink& base, const ResolveCase& c, const std::u16string& library)
{
    SCOPED_TRACE(c.label);
    OebLink link;
    // An old fragment that resolve must replace or clear, whether the link is taken or refused.
    link.fragment = w(u"#old");
    const bool ok = link.resolve(w(c.text), base, w(library));
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
        // A refused link holds the base without fragment.
        EXPECT_EQ(link.kind, base.kind);
        EXPECT_EQ(u(link.text), u(base.text));
        EXPECT_EQ(link.extra, base.extra);
        EXPECT_TRUE(link.fragment.is_empty());
        return;
    }
    EXPECT_EQ(link.kind, c.kind);
    // Special pages have no text form, so composed() would record a failure for them.
    if (link.kind != LINK_SPECIAL_PAGE) {
        EXPECT_EQ(composed(link, false), c.path);
    }
    if (!c.query_form.empty()) {
        EXPECT_EQ(composed(link, true), c.query_form);
    }
    EXPECT_EQ(u(link.fragment), c.fragment);
}

TEST(OebLinkResolve, AgainstFileLinks)
{
    // The "+" in the name shows that the base path survives being encoded, merged and decoded:
    // read as a space, it would name another file.
    OebLink base = file_link(u"/data/pages/page+1.htm");
    base.extra = 77;
    // The base's own fragment must not reach the result; the first case expects none.
    base.fragment = w(u"#base");
    // The last part of the base path is replaced by the link, then the dots are worked out:
    // "a/./b/../c.htm" under "/data/pages/" gives "/data/pages/a/c.htm". A text of just a fragment
    // or position keeps the whole path.
    const ResolveCase cases[] = {
        {"sibling", u"q.htm", true, LINK_FILE, u"/data/pages/q.htm", u"", u""},
        {"fragment only keeps the base path", u"#top", true, LINK_FILE, u"/data/pages/page+1.htm",
            u"", u"#top"},
        {"position only", u"$12", true, LINK_FILE, u"/data/pages/page+1.htm", u"", u"$12"},
        {"up a folder", u"../x/r.htm", true, LINK_FILE, u"/data/x/r.htm", u"", u""},
        {"inner dot-dots", u"a/./b/../c.htm", true, LINK_FILE, u"/data/pages/a/c.htm", u"", u""},
        {"query and fragment", u"q.htm?a=1&b=2#f", true, LINK_FILE, u"/data/pages/q.htm",
            u"%2Fdata%2Fpages%2Fq.htm?a=1&b=2", u"#f"},
        {"absolute from a page outside books is taken", u"/etc/other.htm", true, LINK_FILE,
            u"/etc/other.htm", u"", u""},
        {"a command page", u"oeb:cart", true, LINK_COMMAND_PAGE, u"oeb:cart", u"", u""},
        {"http is refused", u"http://host/", false, 0, u"", u"", u""},
        {"a bad command", u"oeb:nothing", false, 0, u"", u"", u""},
    };
    for (const ResolveCase& c : cases)
        check_resolve(base, c, u"");
}

// The names of files may hold "+" and "%": a relative link names the file
// whose name it spells.
TEST(OebLinkResolve, PlusAndPercentNameTheFilesTheySpell)
{
    const OebLink book = file_link(u"/books/x/a.prc");
    // The link text is not percent-decoded: "100%25.htm" names a file with those very characters,
    // not "100%.htm". The last case shows that characters beyond Latin-1 stay as they are in the
    // encoded form.
    const ResolveCase cases[] = {
        {"plus", u"a+b.htm", true, LINK_FILE, u"/books/x/a+b.htm", u"", u""},
        {"percent alone", u"50%.htm", true, LINK_FILE, u"/books/x/50%.htm", u"", u""},
        {"percent and hex digits", u"100%25.htm", true, LINK_FILE, u"/books/x/100%25.htm", u"",
            u""},
        {"percent and other characters", u"5%zz.htm", true, LINK_FILE, u"/books/x/5%zz.htm", u"",
            u""},
        {"space", u"my page.htm", true, LINK_FILE, u"/books/x/my page.htm", u"", u""},
        {"beyond Latin-1", u"\u65E5\u672C.htm", true, LINK_FILE, u"/books/x/\u65E5\u672C.htm",
            u"%2Fbooks%2Fx%2F\u65E5\u672C.htm", u""},
    };
    for (const ResolveCase& c : cases)
        check_resolve(book, c, u"");
}

TEST(OebLinkResolve, AgainstBooksAndTheirParts)
{
    const OebLink book = file_link(u"/books/x/a.prc");
    // A plain file link whose path runs through a book file, with no split set. Resolve has to
    // find the book in the path by itself.
    const OebLink inner = file_link(u"/books/a.prc/chapter1.htm");
    // "../b.prc" leaves the book's own folder "/books/x/" and is accepted because "/books/",
    // passed as the library, contains the result.
    const ResolveCase in_book[] = {
        {"another book of the library", u"../b.prc", true, LINK_FILE, u"/books/b.prc",
            u"%2Fbooks%2Fb.prc", u""},
        {"a book beside it", u"c.prc#p", true, LINK_FILE, u"/books/x/c.prc", u"", u"#p"},
    };
    for (const ResolveCase& c : in_book)
        check_resolve(book, c, u"/books/");
    // The two texts look alike but start from different places: a page name stays inside a.prc,
    // while a book name is looked up in the folder that holds a.prc.
    const ResolveCase in_part[] = {
        {"a part beside", u"chapter2.htm", true, LINK_FILE, u"/books/a.prc/chapter2.htm", u"", u""},
        {"a book beside the book", u"b.prc", true, LINK_FILE, u"/books/b.prc", u"", u""},
    };
    for (const ResolveCase& c : in_part)
        check_resolve(inner, c, u"");

    // A part inside a book: the split counts the book in the stored text,
    // and a link out of the book is a plain file link.
    OebLink part;
    // 16 is the length of "/books/x/a+b.prc" in the plain text given here.
    ASSERT_TRUE(part.parse_book_part(w(u"/books/x/a+b.prc/ch1.htm"), 16));
    OebLink link;
    ASSERT_TRUE(link.resolve(w(u"ch2.htm"), part));
    EXPECT_EQ(link.kind, LINK_BOOK_PART);
    EXPECT_EQ(composed(link, false), u"/books/x/a+b.prc/ch2.htm");
    // The merged text is stored encoded, so the split must be counted again: the 16 plain
    // characters of the book's path take 24 once "/" and "+" are escaped. Keeping 16 would cut
    // inside the path.
    EXPECT_EQ(u(link.text).substr(0, uint32_t(link.container_length)), u"%2Fbooks%2Fx%2Fa%2Bb.prc");
    // From the top of the book, ".." leads to the folder beside it. The result is no longer in the
    // book, so the kind changes and the split goes back to 0.
    ASSERT_TRUE(link.resolve(w(u"../c.htm"), part));
    EXPECT_EQ(link.kind, LINK_FILE);
    EXPECT_EQ(link.container_length, 0);
    EXPECT_EQ(composed(link, false), u"/books/x/c.htm");
}

// Links from a book are outside input: they reach only the book's folder and
// the library folder; the link table's own pages and http(s) stay as they were.
TEST(OebLinkResolve, LinksFromBooksStayInTheirFolders)
{
    // The space in the folder name differs between encoded and plain text, so the containment
    // check has to compare both paths in the same form.
    const std::u16string library = u"/home/u/My eBooks/";
    const OebLink book = file_link(u"/home/u/My eBooks/sub/a.prc");
    OebLink part;
    // 27 is the length of "/home/u/My eBooks/sub/a.prc".
    ASSERT_TRUE(part.parse_book_part(w(u"/home/u/My eBooks/sub/a.prc/c/p.htm"), 27));
    // Each form is refused for both bases. Backslashes count as separators, and dot-dots are
    // worked out before the folders are compared: in "c/../../../../../../x" the first one cancels
    // "c" and five remain, which from the page inside the book lead to "/home/x", outside the
    // library.
    const ResolveCase refused[] = {
        {"absolute path", u"/etc/passwd", false, 0, u"", u"", u""},
        {"absolute path with backslashes", u"\\etc\\passwd", false, 0, u"", u"", u""},
        {"network path", u"\\\\server\\share\\x", false, 0, u"", u"", u""},
        {"drive path", u"C:\\windows\\x.ini", false, 0, u"", u"", u""},
        {"dot-dots out of the library", u"../../../../../.ssh/id_rsa", false, 0, u"", u"", u""},
        {"dot-dots inside a path", u"c/../../../../../../x", false, 0, u"", u"", u""},
        {"dot-dots above the root", u"../../../../../../../../x", false, 0, u"", u"", u""},
        {"file scheme", u"file:///etc/passwd", false, 0, u"", u"", u""},
        {"script scheme", u"javascript:alert(1)", false, 0, u"", u"", u""},
        {"mail scheme", u"mailto:a@b", false, 0, u"", u"", u""},
        {"other case of the own scheme", u"OEB:library", false, 0, u"", u"", u""},
        {"http is refused by parse", u"http://host/x", false, 0, u"", u"", u""},
    };
    // check_resolve also confirms that the refused link falls back to the base, so no part of the
    // refused text stays in it.
    for (const ResolveCase& c : refused) {
        check_resolve(book, c, library);
        check_resolve(part, c, library);
    }
    // Both bases give the same results. For the page inside the book, "b.prc" and "../c/d.prc" are
    // looked up from the folder of a.prc and not from the page's folder.
    const ResolveCase kept[] = {
        {"within the book's folder", u"b.prc", true, LINK_FILE, u"/home/u/My eBooks/sub/b.prc", u"",
            u""},
        {"within the library", u"../c/d.prc", true, LINK_FILE, u"/home/u/My eBooks/c/d.prc", u"",
            u""},
        {"a special page stays", u"oeb:library", true, LINK_SPECIAL_PAGE, u"", u"", u""},
        {"a command page stays", u"oeb:bookstore?x=1", true, LINK_COMMAND_PAGE, u"oeb:bookstore",
            u"oeb:bookstore?x=1", u""},
        {"a database view stays", u"oeb:database?name=n", true, LINK_DATABASE_VIEW, u"oeb:database",
            u"", u""},
    };
    for (const ResolveCase& c : kept) {
        check_resolve(book, c, library);
        check_resolve(part, c, library);
    }
    // An https text is merged like a relative path, and its double slash shrinks to one. The
    // result is a file path under the book's folder, not a web address.
    check_resolve(book,
        {"https stays", u"https://host/x", true, LINK_FILE, u"/home/u/My eBooks/sub/https:/host/x",
            u"", u""},
        library);
    // From the page "c/p.htm" this leads to "d/q.htm" in the same a.prc, so the link stays a book
    // part.
    check_resolve(part,
        {"a part of the same book", u"../d/q.htm", true, LINK_BOOK_PART,
            u"/home/u/My eBooks/sub/a.prc/d/q.htm", u"", u""},
        library);
    // Without the library folder only the book's own folder is open.
    OebLink link;
    // "../c/d.prc" was accepted above when the library was given. Without it the link would leave
    // "sub", so it is refused, while "d/e.prc" lies below "sub" and passes.
    EXPECT_FALSE(link.resolve(w(u"../c/d.prc"), book));
    EXPECT_TRUE(link.resolve(w(u"d/e.prc"), book));
}

// A merged link keeps the base's extra value; a link taken as it stands
// brings its own.
TEST(OebLinkResolve, ExtraComesWithTheLinkThatIsKept)
{
    OebLink base = file_link(u"/data/p.htm");
    base.extra = 77;
    OebLink link;
    // q.htm is merged with the base path, so the base's 77 carries over.
    ASSERT_TRUE(link.resolve(w(u"q.htm"), base));
    EXPECT_EQ(link.extra, 77u);
    // An oeb: link takes nothing from the base, so its extra is 0 even though link held 77 before.
    ASSERT_TRUE(link.resolve(w(u"oeb:cart"), base));
    EXPECT_EQ(link.extra, 0u);
    EXPECT_FALSE(link.resolve(w(u"http://x"), base));
    // After a refusal the link holds the base again, and its extra with it.
    EXPECT_EQ(link.extra, 77u);
}

// Whatever the link holds, its text form with query and fragment comes back
// through parse_link_form as the same path.
TEST(OebLinkResolve, EveryFileLinkFormComesBack)
{
    // Against a command page a relative text stays relative and is stored unencoded. Composing
    // must therefore do the encoding, which is the path this test needs.
    OebLink cart;
    ASSERT_TRUE(cart.parse(w(u"oeb:cart"), true));
    // Names with "+", "%" and a space, with a query, a fragment or a position mark after some of
    // them. Without encoding, "100%25 x.htm" would come back as "100% x.htm".
    const std::u16string texts[] = {u"b+c.htm?x=1#f", u"100%25 x.htm", u"50%.htm$3", u"a%zz.htm"};
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(narrow(text));
        OebLink link;
        ASSERT_TRUE(link.resolve(w(text), cart));
        ASSERT_FALSE(link.text_encoded);
        SharedWString form;
        ASSERT_TRUE(link.compose_with_fragment(form));
        OebLink again;
        ASSERT_TRUE(again.parse_link_form(form));
        // Compares the paths alone; the next test but one also checks the fragment.
        EXPECT_EQ(composed(again, false), composed(link, false));
    }
}

TEST(OebLinkResolve, AgainstCommandPagesAndOtherKinds)
{
    OebLink cart;
    ASSERT_TRUE(cart.parse(w(u"oeb:cart"), true));
    OebLink link;
    // A command page has no folder to merge with, so the relative text is kept for a later step to
    // place.
    ASSERT_TRUE(link.resolve(w(u"b.htm#x"), cart));
    EXPECT_EQ(link.kind, LINK_FILE) << "stays relative";
    EXPECT_EQ(u(link.text), u"b.htm");
    EXPECT_EQ(u(link.fragment), u"#x");

    OebLink redirect;
    ASSERT_TRUE(redirect.parse(w(u"oeb:redirect?title=x"), true));
    // A redirect cannot serve as base for a relative text. The refused link holds the redirect
    // itself, including its query.
    EXPECT_FALSE(link.resolve(w(u"b.htm"), redirect));
    EXPECT_EQ(link.kind, LINK_REDIRECT);
    EXPECT_EQ(u(link.text), u"?title=x");
    // Texts that stand by themselves, an oeb: command or an absolute path, are taken whatever the
    // base is.
    ASSERT_TRUE(link.resolve(w(u"oeb:about"), redirect));
    EXPECT_EQ(link.kind, LINK_SPECIAL_PAGE);
    ASSERT_TRUE(link.resolve(w(u"/abs/b.htm"), redirect)) << "absolute paths need no base";
}

// The encoded text form comes back as the same link.
TEST(OebLinkResolve, TheLinkFormComesBack)
{
    OebLink book = file_link(u"/books/x/a.prc");
    OebLink link;
    // The name holds a space, "%" and "+", each of which must be escaped in the form and come back
    // unchanged.
    ASSERT_TRUE(link.resolve(w(u"my 100%+.htm?k=v#f"), book));
    SharedWString form;
    ASSERT_TRUE(link.compose_with_fragment(form));
    EXPECT_EQ(u(form), u"%2Fbooks%2Fx%2Fmy%20100%25%2B.htm?k=v#f");
    OebLink again;
    ASSERT_TRUE(again.parse_link_form(form));
    // The fragment is read from the form separately and put into the link, so that the comparison
    // below covers path and fragment together.
    ASSERT_TRUE(link_fragment_part(form, again.fragment));
    EXPECT_EQ(composed(again, false), u"/books/x/my 100%+.htm");
    EXPECT_EQ(u(again.fragment), u"#f");
    EXPECT_EQ(again.compare_with_fragment(link, link.fragment), 0);
}

TEST(OebLinkText, QueryFragmentAndHashParts)
{
    SharedWString out;
    // The query starts at "?" and runs to the end of the text, fragment included. The flag decides
    // whether the "?" itself is kept.
    EXPECT_FALSE(link_query_part(w(u"a.htm#x"), out, true));
    ASSERT_TRUE(link_query_part(w(u"a.htm?x=1#y"), out, true));
    EXPECT_EQ(u(out), u"?x=1#y");
    ASSERT_TRUE(link_query_part(w(u"a.htm?x=1"), out, false));
    EXPECT_EQ(u(out), u"x=1");

    struct Case {
        std::u16string text, fragment, hash;
        bool has_hash, offset;
    };
    // The fragment starts at the first "#" or "$", the hash part at the first "#". "a.htm$12#x"
    // therefore gives "$12#x" and "#x", while "a.htm#x$12" gives "#x$12" for both. A "##" further
    // along, as in "a#b##c", does not make an offset fragment.
    const Case cases[] = {
        {u"a.htm", u"", u"", false, false},
        {u"a.htm#top", u"#top", u"#top", true, false},
        {u"a.htm$12#x", u"$12#x", u"#x", true, false},
        {u"a.htm#x$12", u"#x$12", u"#x$12", true, false},
        {u"a.htm##-pos5", u"##-pos5", u"##-pos5", true, true},
        {u"a#b##c", u"#b##c", u"#b##c", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        // out is reused from row to row, so a text without a fragment must also clear what the
        // last call left there.
        EXPECT_EQ(link_fragment_part(w(c.text), out), !c.fragment.empty());
        EXPECT_EQ(u(out), c.fragment);
        EXPECT_EQ(link_hash_part(w(c.text), out), !c.hash.empty());
        EXPECT_EQ(u(out), c.hash);
        EXPECT_EQ(link_has_hash(w(c.text)), c.has_hash);
        EXPECT_EQ(link_has_offset_fragment(w(c.text)), c.offset);
    }
}

TEST(OebLinkText, OffsetFragmentsAndMarkers)
{
    struct Offset {
        std::u16string fragment;
        int64_t offset;
    };
    // The fragment must begin with "##", and the number follows a "-pos" with digits after it: in
    // "##-posx-pos9" the first one has none and is passed over. The largest value taken is
    // 4294967295. Larger ones give -1, the same as no offset, which is why the result is 64 bits
    // wide.
    const Offset offsets[] = {
        {u"##-pos42", 42},
        {u"##-a-pos7", 7},
        {u"##-posx-pos9", 9},
        {u"##-pos", -1},
        {u"#pos42", -1},
        {u"##-pos99999999999", -1},
        {u"##-pos4294967295", 4294967295},
        {u"", -1},
    };
    for (const Offset& c : offsets)
        EXPECT_EQ(link_offset_of_fragment(w(c.fragment)), c.offset) << narrow(c.fragment);

    struct Marker {
        std::u16string text;
        bool found;
        int64_t number;
        std::u16string name;
    };
    // What follows the "$" is a number if it is digits throughout; otherwise all of it is the
    // name, so "12a" is not read as 12. A bare "$" counts as found, with neither number nor name.
    const Marker markers[] = {
        {u"a.htm", false, -1, u"keep"},
        {u"$12", true, 12, u""},
        {u"x$audio&1&2", true, -1, u"audio&1&2"},
        {u"$", true, -1, u""},
        {u"$12a", true, -1, u"12a"},
    };
    for (const Marker& c : markers) {
        SCOPED_TRACE(narrow(c.text));
        // Both outputs start with a value of their own to show what is written: without a marker
        // the number becomes -1 but the name is left alone.
        int64_t number = 5;
        SharedWString name(u"keep");
        EXPECT_EQ(link_marker_value(w(c.text), number, name), c.found);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(u(name), c.name);
    }

    OebLink link;
    ASSERT_TRUE(link.set_position_marker(1520));
    EXPECT_EQ(u(link.fragment), u"$1520");
    ASSERT_TRUE(link.set_offset_marker(0));
    EXPECT_EQ(u(link.fragment), u"##-pos0");
    EXPECT_EQ(link_offset_of_fragment(link.fragment), 0);
    // The entry marker keeps the path and drops the query.
    ASSERT_TRUE(link.set_entry_marker(w(u"text/ch1.htm?x=1")));
    EXPECT_EQ(u(link.fragment), u"$eo=text/ch1.htm");
}

TEST(OebLinkText, QueryParameters)
{
    struct Case {
        std::u16string text;
        bool any;
        std::vector<int32_t> codes;
        std::vector<std::u16string> values;
    };
    // The known names give codes: name 1, cat 2, title 3, action 4, subpath 5, param 6. Others
    // give 0, including "Name", as case counts. Repeated parameters are kept in order and values
    // are not decoded. An empty value is kept, but a piece without "=" or without a name is
    // dropped. Reading stops at "#" or "$", so the "name=z" after the "#" is not seen.
    const Case cases[] = {
        {u"oeb:library?name=a&name=b", true, {1, 1}, {u"a", u"b"}},
        {u"?x=1&title=", true, {0, 3}, {u"1", u""}},
        {u"?=1", false, {}, {}},
        {u"no query", false, {}, {}},
        {u"?cat=x&action=go&subpath=s&param=p#name=z", true, {2, 4, 5, 6},
            {u"x", u"go", u"s", u"p"}},
        {u"?Name=x$name=y", true, {0}, {u"x"}},
        {u"?a=%20&b", true, {0}, {u"%20"}},
        {u"?a=1&&b=2", true, {0, 0}, {u"1", u"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        ChunkArray<int32_t> codes;
        ChunkArray<SharedWString> values;
        EXPECT_EQ(parse_link_parameters(w(c.text), codes, values), c.any);
        // The two arrays run in parallel: entry i of each describes the same parameter. The sizes
        // are checked first because the loop indexes both.
        ASSERT_EQ(codes.count(), c.codes.size());
        ASSERT_EQ(values.count(), c.values.size());
        for (uint32_t i = 0; i < codes.count(); ++i) {
            EXPECT_EQ(codes[i], c.codes[i]);
            EXPECT_EQ(u(values[i]), c.values[i]);
        }
    }
}

TEST(OebLinkValue, DatabaseNamesAreMadeSafe)
{
    OebLink link = file_link(u"/x.ebase");
    link.code = 4;
    // The space, slashes and dots each become "_": "my db/../x" gives "my_db____x". The kind
    // changes to a database view while the code stays.
    ASSERT_TRUE(link.set_database_name(w(u"my db/../x")));
    EXPECT_EQ(link.kind, LINK_DATABASE_VIEW);
    EXPECT_EQ(link.code, 4);
    EXPECT_EQ(u(link.text), u"?name=my_db____x");
    // The 36 characters are cut to 32, the 26 letters and the digits 0 to 5.
    ASSERT_TRUE(link.set_database_name(w(u"abcdefghijklmnopqrstuvwxyz0123456789")));
    EXPECT_EQ(u(link.text), u"?name=abcdefghijklmnopqrstuvwxyz012345");
    // A name made up of replaced characters alone is refused, and so is an empty one.
    EXPECT_FALSE(link.set_database_name(w(u"../..")));
    EXPECT_FALSE(link.set_database_name(w(u"")));
    EXPECT_EQ(u(link.text), u"?name=abcdefghijklmnopqrstuvwxyz012345") << "refused: unchanged";
}

TEST(OebLinkValue, OrderAndKindQueries)
{
    auto make = [](uint32_t kind, int32_t code, const std::u16string& text) {
        OebLink link;
        link.kind = kind;
        link.code = code;
        link.text = w(text);
        return link;
    };
    struct Case {
        OebLink a, b;
        int sign;
    };
    // Kind is compared first, then code, then text, with exceptions: kinds 1 and 3 rank as equal,
    // and kind 4 ignores its code. In the fourth row code 5 against 2 decides although "?a" sorts
    // before "?b". A text that begins another sorts first.
    const Case cases[] = {
        {make(0, 2, u""), make(1, 0, u""), -1},
        {make(3, 0, u"a"), make(1, 0, u"a"), 0},
        {make(3, 0, u"a"), make(1, 0, u"b"), -1},
        {make(0, 5, u"?a"), make(0, 2, u"?b"), 1},
        {make(4, 5, u"?a"), make(4, 2, u"?a"), 0},
        {make(1, 0, u"ab"), make(1, 0, u"abc"), -1},
        {make(8, 1, u""), make(5, 0, u""), 1},
    };
    for (const Case& c : cases) {
        const int order = c.a.compare(c.b);
        // Reduced to -1, 0 or 1, since compare promises a sign and not a size.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << narrow(u(c.a.text));
        // Swapping the two links must turn the sign around, or sorting by this order would not
        // work.
        EXPECT_EQ(-((c.b.compare(c.a) > 0) - (c.b.compare(c.a) < 0)), c.sign);
    }
    OebLink a = make(1, 0, u"x");
    a.fragment = w(u"#b");
    // The fragment decides when the links are otherwise equal. Two lines below, "x" sorts before
    // "y" although "#b" comes after "#a".
    EXPECT_GT(a.compare_with_fragment(make(1, 0, u"x"), w(u"#a")), 0);
    EXPECT_EQ(a.compare_with_fragment(make(1, 0, u"x"), w(u"#b")), 0);
    EXPECT_LT(a.compare_with_fragment(make(1, 0, u"y"), w(u"#a")), 0);

    EXPECT_TRUE(make(0, 0, u"").is_command_page_or_book_part());
    EXPECT_TRUE(make(2, 0, u"").is_command_page_or_book_part());
    EXPECT_FALSE(make(1, 0, u"").is_command_page_or_book_part());
    EXPECT_TRUE(make(8, 0, u"").is_special_page());
    EXPECT_FALSE(make(4, 0, u"").is_special_page());
}

TEST(OebLinkValue, CopiesShareTheirTexts)
{
    OebLink a = file_link(u"/b/a.prc");
    a.extra = 5;
    a.fragment = w(u"#x");
    OebLink b = a;
    // Copying a link shares the text buffers instead of duplicating them.
    EXPECT_TRUE(b.text.same_buffer(a.text));
    EXPECT_TRUE(b.fragment.same_buffer(a.fragment));
    EXPECT_EQ(b.extra, 5u);
    EXPECT_EQ(b.compare_with_fragment(a, a.fragment), 0);
}

TEST(OebLinkValue, AnchorLinkTest)
{
    // Of the oeb: texts here, the command pages pass the test; the special page and the redirect
    // do not. A text that parse refuses, such as the http one, gives false.
    EXPECT_TRUE(oeb_anchor_link_test(w(u"oeb:cart")));
    EXPECT_TRUE(oeb_anchor_link_test(w(u"oeb:bookstore?x=1")));
    EXPECT_FALSE(oeb_anchor_link_test(w(u"oeb:library")));
    EXPECT_FALSE(oeb_anchor_link_test(w(u"oeb:redirect?title=x")));
    EXPECT_FALSE(oeb_anchor_link_test(w(u"chapter2.htm")));
    EXPECT_FALSE(oeb_anchor_link_test(w(u"http://x")));
}

TEST(OebLinkValue, OutOfMemoryFailsTheOperation)
{
    OebLink book = file_link(u"/books/x/a.prc");
    // The text and the base are built before any limit is set, so the limit affects the
    // allocations made in resolve.
    const SharedWString text = w(u"my page.htm?x#f");
    // Allows one more allocation each round, so the failure moves step by step through resolve
    // until it succeeds.
    for (int32_t limit = 0; limit < 40; ++limit) {
        OebLink link;
        SharedWString::set_allocation_limit_for_testing(limit);
        const bool ok = link.resolve(text, book);
        // Lifts the limit before the result is checked, because composed() allocates too.
        SharedWString::set_allocation_limit_for_testing(-1);
        if (ok) {
            EXPECT_EQ(composed(link, false), u"/books/x/my page.htm");
            break;
        }
    }
}

} // namespace
} // namespace quil
