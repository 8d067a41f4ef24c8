// StoreList: the list of online stores with the current store. Read from
// "stores.xml" (the copy the update check downloaded into the user's data
// folder first, else the program folder's), completed by what the settings
// file's section Retailers remembers of each store (support and
// forgotten-password pages, the account, which store is the default), and
// written back there when the list goes. The eBookstore view, the logon
// dialog and the web-service client use its current store.
//
// Passwords are kept through the Secret Service (protect_secret); with the
// setting AutoSignIn off no password is kept at all, and one kept before
// is removed.
//
// Every operation takes the list's own lock; the update check's worker
// calls download_list, everything else runs on the user-interface thread.
#pragma once

#include "services/retailer_record.h"
#include "shell/frame_services.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quil {

class MainFrame;

// The built-in store, used when "stores.xml" names none.
inline constexpr char16_t BUILTIN_STORE_NAME[] = u"Quillstone";
inline constexpr char16_t BUILTIN_COMMERCE_ID[] = u"QUILLSTONE_0123";
inline constexpr char16_t STORES_FILE_NAME[] = u"stores.xml";

// The pages a store's own page names (its META elements).
enum class StorePage { support, forgot_password };

class StoreList : public FrameStoreList, public StoreAccounts {
public:
    // frame: the main frame whose web jobs use the list (none in tests).
    explicit StoreList(MainFrame* frame = nullptr);
    // Ends the frame's web jobs, then saves the stores into the settings.
    ~StoreList() override;

    bool load();
    void save();
    size_t count();
    bool record(size_t index, RetailerRecord& out);
    // Copies of every record in list order.
    std::vector<RetailerRecord> records();
    void set_current(size_t index);
    // The current store's support or forgotten-password page (nothing
    // without a current store).
    void set_current_page(StorePage page, const String& address);

    // ---- FrameStoreList ----
    std::vector<std::u16string> names() override;
    uint32_t selected() override;
    void select(uint32_t index) override;

    // ---- StoreAccounts ----
    bool current_account(RetailerRecord& out) override;
    void make_current(const RetailerRecord& account) override;
    void forget_current_password() override;
    bool download_list(WebJob& job, ProgressTask* progress) override;

private:
    void read_settings_entry(RetailerRecord& record);

    MainFrame* m_frame;
    std::recursive_mutex m_lock;
    std::vector<RetailerRecord> m_records;
    int32_t m_current = -1;
};

// The store service's base address and the built-in store's start page
// (settings of section General, the product's addresses by default).
String store_service_base();
String builtin_store_home();
// The folder the downloaded "stores.xml" goes to (the user's data folder).
String downloaded_stores_path();

} // namespace quil
