// Stored passwords: a round trip through a private Secret Service, the
// references it hands out, and the path where no service runs (nothing is
// stored, the caller is told).
#include "platform/sys/secrets/secrets.h"
#include "testsupport/platform/secret_service_fixture.h"

#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <string>

namespace quil::platform {
namespace {

using test::PrivateSecretService;
using test::run_with_bus;

// run_with_bus gives back the number its lambda returns: 0 when the checks pass, otherwise the
// number of the step that failed. Storing and finding run in separate processes, so a string set
// in one is not seen in the other and the reference has to travel through a file.
TEST(SecretStore, StoresAndFindsSecretsInThePrivateService)
{
    PrivateSecretService service;
    ASSERT_TRUE(service.start()) << service.why();
    const std::string handover = test::scratch_path("secret-ref").string();
    // Quotes and backslashes, UTF-8 text beyond ASCII and a string of 300 characters must come
    // back byte for byte.
    const std::string secrets[] = {"hunter2", "with \\ backslash and \"quotes\"",
        "caf\xC3\xA9 \xE2\x82\xAC", std::string(300, 'x')};
    for (const std::string& secret : secrets) {
        // One process stores the secret and leaves only the reference...
        int stored = run_with_bus(service.bus_address(), [&] {
            std::string ref;
            if (store_secret("test item", secret, ref) != SecretResult::OK)
                return 1;
            if (!is_secret_reference(ref) || ref.find(secret) != std::string::npos)
                return 2;
            // The temporary stream closes at the end of the statement, so the reference is written
            // out before this process ends.
            std::ofstream(handover) << ref;
            return 0;
        });
        ASSERT_EQ(stored, 0) << secret;
        // ...and another finds the secret by the reference alone.
        int found = run_with_bus(service.bus_address(), [&] {
            std::string ref, back;
            // Reading with >> stops at white space; a reference contains none, so it is read
            // whole.
            std::ifstream(handover) >> ref;
            return lookup_secret(ref, back) == SecretResult::OK && back == secret ? 0 : 1;
        });
        EXPECT_EQ(found, 0) << secret;
    }
    std::remove(handover.c_str());
}

TEST(SecretStore, ForgetRemovesAndUnknownReferencesAreNotFound)
{
    PrivateSecretService service;
    ASSERT_TRUE(service.start()) << service.why();
    int rc = run_with_bus(service.bus_address(), [] {
        std::string ref, back;
        if (store_secret("test item", "one", ref) != SecretResult::OK)
            return 1;
        if (forget_secret(ref) != SecretResult::OK)
            return 2;
        // The forgotten reference still has the right form, so the answer must be NOT_FOUND and
        // not BAD_REFERENCE.
        if (lookup_secret(ref, back) != SecretResult::NOT_FOUND)
            return 3;
        // Two stores of the same secret are two items with two references.
        std::string a, b;
        if (store_secret("x", "same", a) != SecretResult::OK
            || store_secret("x", "same", b) != SecretResult::OK || a == b)
            return 4;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(SecretStore, WithoutAServiceNothingIsStored)
{
    int rc = run_with_bus(test::unreachable_bus_address(), [] {
        // Both strings start with a known text to show that a failing call leaves its output
        // alone.
        std::string ref = "unchanged", back = "unchanged";
        if (store_secret("x", "secret", ref) != SecretResult::NO_SERVICE || ref != "unchanged")
            return 1;
        // The text is a well-formed reference, so NO_SERVICE comes from the unreachable bus and
        // not from the form.
        if (lookup_secret("secret:0123456789abcdef0123456789abcdef", back)
                != SecretResult::NO_SERVICE
            || back != "unchanged")
            return 2;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(SecretStore, ReferencesHaveOneForm)
{
    struct Case {
        const char* text;
        bool reference;
    };
    // The one form accepted is "secret:" and 32 lowercase hexadecimal digits. The rows refused
    // have uppercase letters, 31 digits, 33 digits, a g as last digit, no prefix, and no text at
    // all.
    const Case cases[] = {
        {"secret:0123456789abcdef0123456789abcdef", true},
        {"secret:0123456789ABCDEF0123456789abcdef", false},
        {"secret:0123456789abcdef0123456789abcde", false},
        {"secret:0123456789abcdef0123456789abcdef0", false},
        {"secret:0123456789abcdef0123456789abcdeg", false},
        {"hunter2", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_secret_reference(c.text), c.reference) << c.text;
    std::string back = "unchanged";
    EXPECT_EQ(lookup_secret("hunter2", back), SecretResult::BAD_REFERENCE);
    EXPECT_EQ(back, "unchanged");
}

} // namespace
} // namespace quil::platform
