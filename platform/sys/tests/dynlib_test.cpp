// Libraries loaded at run time: a library that cannot be loaded says why.
#include "platform/sys/dynlib_sys.h"

#include <gtest/gtest.h>

namespace quil::platform {
namespace {

TEST(LibraryLoading, AMissingLibrarySaysWhyOnce)
{
    (void)library_error();
    // The name is given without prefix or extension; the reason must show the file name made from
    // it, with "lib" in front and ".so" behind.
    EXPECT_EQ(load_library("/nonexistent/folder/quil_no_such_module"), nullptr);
    const std::string reason = library_error();
    EXPECT_NE(reason.find("libquil_no_such_module.so"), std::string::npos) << reason;
    // Reading the reason also clears it, which is why the test empties it before loading.
    EXPECT_EQ(library_error(), "");
}

TEST(LibraryLoading, ALoadedLibraryFindsItsFunctionsAndNamesAMissingOne)
{
    // A full file name such as this one must load as well.
    LibraryHandle c = load_library("libc.so.6");
    ASSERT_NE(c, nullptr) << library_error();
    EXPECT_NE(library_function(c, "strlen"), nullptr);
    EXPECT_EQ(library_function(c, "quil_no_such_function"), nullptr);
    EXPECT_NE(library_error().find("quil_no_such_function"), std::string::npos);
    unload_library(c);
}

} // namespace
} // namespace quil::platform
