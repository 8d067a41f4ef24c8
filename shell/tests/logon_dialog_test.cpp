// The logon page of the sign-in: what it shows, the user name and password
// it insists on, the store chosen, and "Forgot password ?".
#include "shell/logon_dialog.h"

#include "platform/ui/kit/fake_kit.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/startup.h"
#include "shell/tests/shell_test_text.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <memory>

namespace quil {
namespace {

using namespace platform;
using test::utf8;
using test::wide;

// Drives a LogonDialog through a fake dialog kit. Each test builds the dialog from a list of store
// records, queues its steps with kit.then and only then calls run_logon_dialog, during which the
// steps run in order. The steps type, press and copy what the page shows into locals, and the
// checks follow once the call has returned. Messages raised on the way collect in kit.boxes, so
// their number and order show which presses were refused.
RetailerRecord store(const char16_t* name, const char16_t* id, const char16_t* forgot = u"")
{
    RetailerRecord r;
    r.name = String(name);
    r.commerce_id = String(id);
    r.forgot_password_url = String(forgot);
    return r;
}

// Members are destroyed in reverse order, so the settings object goes before the folders that hold
// its file.
class LogonPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_process_services();
        settings = std::make_unique<ReaderSettings>(
            wide((folders.root() / "quilreader.xml").u16string()));
    }
    test::UserFolders folders {"logon-dialog"};
    FakeDialogKit kit;
    std::unique_ptr<ReaderSettings> settings;
    // The two addresses differ, so the one a test gets back tells which store was selected.
    std::vector<RetailerRecord> stores {store(u"First", u"A_1", u"https://a.example/forgot"),
        store(u"Second", u"B_2", u"https://b.example/forgot")};
};

TEST_F(LogonPage, TheUserNameAndThePasswordAreAskedForBeforeTheStoreIsChosen)
{
    // A copy: the user name set on it does not reach the list, so "reader" on the page can come
    // only from the record passed as the earlier choice.
    RetailerRecord second = stores[1];
    second.username = String(u"reader");
    LogonDialog dialog(stores, &second, String(u"Wrong password"), true);
    std::u16string prompt, user, finish;
    kit.then([&] {
        prompt = kit_text(kit.item(1080));
        user = kit_text(kit.item(1079));
        finish = kit_text(get_dlg_item(kit.top(), ID_WIZFINISH));
        // The box starts out holding "reader" and must be emptied for the press to be refused. The
        // password is empty too, yet only the user name is asked for.
        set_kit_text(kit.item(1079), u"");
        kit.press(ID_WIZFINISH); // no user name
    });
    kit.then([&] {
        kit.type(1079, u"reader");
        kit.press(ID_WIZFINISH); // no password
    });
    kit.then([&] {
        kit.type(1050, u"pw&1");
        kit.press(1078); // AutoSignIn off
        kit.press(ID_WIZFINISH);
    });
    ASSERT_TRUE(run_logon_dialog(nullptr, dialog));
    EXPECT_EQ(prompt, u"Wrong password");
    EXPECT_EQ(user, u"reader");
    EXPECT_EQ(finish, u"Logon");
    ASSERT_EQ(kit.boxes.size(), 2u);
    EXPECT_EQ(kit.boxes[0].text, u"Please enter your username");
    EXPECT_EQ(kit.boxes[1].text, u"Please enter your password");
    ASSERT_TRUE(dialog.chosen_store());
    EXPECT_EQ(utf8(dialog.chosen_store()->name), "Second");
    EXPECT_EQ(utf8(dialog.chosen_store()->username), "reader");
    EXPECT_EQ(utf8(dialog.chosen_store()->password), "pw&1");
    // The fallback is true, so false can come only from a stored value, not from a missing key.
    EXPECT_FALSE(ReaderSettings::bool_or(SECTION_LOGON, KEY_AUTO_SIGN_IN, true));
}

TEST_F(LogonPage, ForgotPasswordCancelsWithTheStoresPage)
{
    LogonDialog dialog(stores, nullptr, String(), true);
    kit.then([&] {
        // Indexes count from zero: 1 is "Second", hence the b.example address below.
        kit.select(1017, 1);
        kit.press(1077);
    });
    EXPECT_FALSE(run_logon_dialog(nullptr, dialog));
    EXPECT_EQ(utf8(dialog.forgotten_password_address()), "https://b.example/forgot");
    EXPECT_FALSE(dialog.chosen_store());
}

TEST_F(LogonPage, ReturnInThePasswordBoxConfirmsOnlyWhenItHoldsText)
{
    LogonDialog dialog(stores, nullptr, String(), true);
    // Each starting value is the opposite of the one expected, so a step that never ran fails the
    // test.
    bool passed_on_empty = false, passed_on_text = true, passed_in_user_box = false;
    size_t boxes_after_empty = 1;
    kit.then([&] {
        // An empty box: Return goes on to the box itself, nothing happens.
        passed_on_empty = kit.key(1050, VK_RETURN);
        // The user name box keeps its own Return.
        passed_in_user_box = kit.key(1079, VK_RETURN);
    });
    kit.then([&] {
        // Counted before this step's own Return, which adds the single box expected at the end.
        boxes_after_empty = kit.boxes.size();
        // Text but no user name: the same checks as the Logon button.
        kit.type(1050, u"pw");
        (void)kit.key(1050, VK_RETURN);
    });
    kit.then([&] {
        // "pw" is still in the password box from the step before, so the user name is all that is
        // lacking. The Return that confirms is not passed on to the box.
        kit.type(1079, u"reader");
        passed_on_text = kit.key(1050, VK_RETURN);
    });
    ASSERT_TRUE(run_logon_dialog(nullptr, dialog));
    EXPECT_TRUE(passed_on_empty);
    EXPECT_TRUE(passed_in_user_box);
    EXPECT_EQ(boxes_after_empty, 0u);
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].text, u"Please enter your username");
    EXPECT_FALSE(passed_on_text);
    ASSERT_TRUE(dialog.chosen_store());
    EXPECT_EQ(utf8(dialog.chosen_store()->username), "reader");
    EXPECT_EQ(utf8(dialog.chosen_store()->password), "pw");
}

TEST_F(LogonPage, WithOneStoreItIsSelectedWhateverWasChosen)
{
    std::vector<RetailerRecord> one {stores[0]};
    // Its id is not in the list, so the earlier choice matches nothing there.
    RetailerRecord other = store(u"Other", u"Z_9");
    LogonDialog dialog(one, &other, String(), false);
    bool choice_enabled = true;
    kit.then([&] {
        choice_enabled = is_control_enabled(kit.item(1017));
        kit.type(1079, u"me");
        kit.type(1050, u"secret");
        kit.press(ID_WIZFINISH);
    });
    ASSERT_TRUE(run_logon_dialog(nullptr, dialog));
    EXPECT_FALSE(choice_enabled);
    ASSERT_TRUE(dialog.chosen_store());
    EXPECT_EQ(utf8(dialog.chosen_store()->name), "First");
}

} // namespace
} // namespace quil
