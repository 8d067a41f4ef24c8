// Web addresses: the resolution examples of RFC 3986 (section 5.4), the
// fragment cut, "&amp;" turned into "&", texts that are no addresses, and the
// origin of an address (scheme, host, port).
#include "services/web_address.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

// Runs tables of addresses through combine_url and web_origin and compares the whole results. The
// functions hand back UTF-16 text, so each result is first narrowed to one char per unit, which
// suits only ASCII texts like the ones used here. The tests share no state and can run in any
// order.
std::string narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

TEST(WebAddress, RelativeAddressesResolveAsTheStandardsExamplesSay)
{
    // Splits into scheme "http", authority "a", path "/b/c/d;p" and query "q", so a plain "g"
    // replaces only "d;p" and drops the query.
    const std::u16string base = u"http://a/b/c/d;p?q";
    struct Case {
        const char16_t* relative;
        const char* resolved;
    } cases[] = {
        {u"g:h", "g:h"},
        {u"g", "http://a/b/c/g"},
        {u"./g", "http://a/b/c/g"},
        {u"g/", "http://a/b/c/g/"},
        {u"/g", "http://a/g"},
        {u"//g", "http://g"},
        {u"?y", "http://a/b/c/d;p?y"},
        {u"g?y", "http://a/b/c/g?y"},
        {u"#s", "http://a/b/c/d;p?q#s"},
        {u"g#s", "http://a/b/c/g#s"},
        {u"g?y#s", "http://a/b/c/g?y#s"},
        {u";x", "http://a/b/c/;x"},
        {u"", "http://a/b/c/d;p?q"},
        {u".", "http://a/b/c/"},
        {u"./", "http://a/b/c/"},
        {u"..", "http://a/b/"},
        {u"../", "http://a/b/"},
        {u"../g", "http://a/b/g"},
        {u"../..", "http://a/"},
        {u"../../g", "http://a/g"},
        {u"../../../g", "http://a/g"},
        {u"../../../../g", "http://a/g"},
        {u"/./g", "http://a/g"},
        {u"/../g", "http://a/g"},
        {u"g.", "http://a/b/c/g."},
        {u"..g", "http://a/b/c/..g"},
        {u"./../g", "http://a/b/g"},
        {u"g/./h", "http://a/b/c/g/h"},
        {u"g/../h", "http://a/b/c/h"},
        {u"g;x=1/../y", "http://a/b/c/y"},
        {u"http:g", "http:g"},
    };
    for (const Case& c : cases) {
        // Starts out false, so the check below shows that combine_url itself set it.
        bool combined = false;
        EXPECT_EQ(narrow(combine_url(base, c.relative, false, &combined)), c.resolved)
            << narrow(c.relative);
        EXPECT_TRUE(combined);
    }
}

TEST(WebAddress, TheFragmentIsCutOnRequestAndEncodedAmpersandsBecomePlain)
{
    EXPECT_EQ(narrow(combine_url(u"http://h/s/home.asp", u"search.asp?a=1&amp;b=2#top", true)),
        "http://h/s/search.asp?a=1&b=2");
    EXPECT_EQ(narrow(combine_url(u"http://h/", u"x.htm#top", false)), "http://h/x.htm#top");
    // An authority that is written but empty has to survive, or the three slashes would shrink to
    // one.
    EXPECT_EQ(narrow(combine_url(u"file:///lists/a.xml", u"b.xml", false)), "file:///lists/b.xml");
    // Starts out true, the opposite of the expected answer: a base without a scheme must turn it
    // to false.
    bool combined = true;
    EXPECT_EQ(narrow(combine_url(u"no address", u"page.htm", false, &combined)), "page.htm");
    EXPECT_FALSE(combined);
}

TEST(WebAddress, AnOriginIsTheSchemeTheHostAndThePortWithoutCase)
{
    // Refused addresses carry empty expectations, as their parts are not compared.
    struct Case {
        const char16_t* address;
        bool ok;
        const char* scheme;
        const char* host;
        int32_t port;
    } cases[] = {
        {u"http://Store.Example/home.asp", true, "http", "store.example", 80},
        {u"HTTPS://store.example:8443/a", true, "https", "store.example", 8443},
        {u"https://user:pw@store.example/", true, "https", "store.example", 443},
        {u"http://127.0.0.1:39000/", true, "http", "127.0.0.1", 39000},
        {u"http://[::1]:81/", true, "http", "[::1]", 81},
        {u"http://store.example:99999/", false, "", "", 0},
        {u"http://store.example:8x/", false, "", "", 0},
        {u"/local/file.xml", false, "", "", 0},
        {u"about:blank", false, "", "", 0},
        {u"http:///nohost", false, "", "", 0},
    };
    for (const Case& c : cases) {
        // A fresh origin for each case, so nothing left from the case before can pass for a
        // result.
        WebOrigin o;
        // ASSERT rather than EXPECT: after a wrong answer the parts of o would mean nothing, so
        // the test stops here.
        ASSERT_EQ(web_origin(c.address, o), c.ok) << narrow(c.address);
        if (!c.ok)
            continue;
        EXPECT_EQ(narrow(o.scheme), c.scheme);
        EXPECT_EQ(narrow(o.host), c.host);
        EXPECT_EQ(o.port, c.port);
    }
}

} // namespace
} // namespace quil
