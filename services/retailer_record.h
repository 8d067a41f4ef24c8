// RetailerRecord: one online store of the list of stores, with the account
// the user keeps there, and the paths of the store service's endpoints.
// The shell's store list holds the records; the web-service client reads
// the current one through StoreAccounts.
#pragma once

#include "core/text/string.h"

#include <cstdint>
#include <string>

namespace quil {

class ProgressTask;
class WebJob;

// The store service's endpoints, on its host (a setting).
inline constexpr char16_t LOGON_PATH[] = u"/webservices/users/logon.asp";
inline constexpr char16_t BOOK_LIST_PATH[] = u"/webservices/users/getbooklist.asp";
inline constexpr char16_t BOOK_DETAILS_PATH[] = u"/webservices/ebooks/details.asp";
inline constexpr char16_t STORE_LIST_PATH[] = u"/webservices/retailers/getlist.asp";

struct RetailerRecord {
    String name;
    String commerce_id;
    String home_url;
    String support_url;
    String forgot_password_url;
    String username;
    String password; // in clear, in memory only
    bool selected = false;
    int32_t settings_node = -1;

    // The service's sign-in address on service_base ("https://host[:port]")
    // with the three values percent-encoded; false when one of them is
    // empty or the base is not an https address (the password and the
    // token travel only encrypted).
    bool logon_address(const String& service_base, String& out) const;
    // The two CommerceIDs are equal, ASCII case ignored.
    bool same_store(const RetailerRecord& other) const;
};

// The address of a path of the store service on its base ("https://host"),
// followed by query (which starts with '?').
String service_address(
    const String& service_base, const char16_t* path, const std::u16string& query);

// Whether the address is an https one (the only kind a login goes to).
bool is_https_address(const String& address);

// What the web-service client uses of the list of stores. Each call takes
// the list's own lock; any thread.
class StoreAccounts {
public:
    virtual ~StoreAccounts() = default;
    // A copy of the current store's record; false when there is none.
    virtual bool current_account(RetailerRecord& out) = 0;
    // The record of that store (by CommerceID) takes the account's user
    // name and password and becomes the current store.
    virtual void make_current(const RetailerRecord& account) = 0;
    // The current store's password is forgotten (in memory and where it
    // is kept).
    virtual void forget_current_password() = 0;
    // Fetches the list of stores through the job and reloads it; false
    // when the fetch or the copy failed (the list stays as it was).
    virtual bool download_list(WebJob& job, ProgressTask* progress) = 0;
};

} // namespace quil
