// Passwords in the Secret Service through libsecret's synchronous calls.
// Each item carries the program's schema and one attribute, the reference;
// the reference is random, so it tells nothing about the password.
#include "platform/sys/secrets/secrets.h"

#include <libsecret/secret.h>
#include <sys/random.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quil::platform {

namespace {

constexpr char REFERENCE_PREFIX[] = "secret:";
constexpr size_t REFERENCE_PREFIX_LENGTH = sizeof(REFERENCE_PREFIX) - 1;
constexpr size_t REFERENCE_ID_LENGTH = 32; // hex digits of 16 random bytes
constexpr char REFERENCE_ATTRIBUTE[] = "reference";
// A keyring that must be unlocked may ask the user; past this the call is
// given up instead of blocking its thread without end.
constexpr std::chrono::seconds CALL_LIMIT {120};

const SecretSchema* schema()
{
    static const SecretSchema s = {"org.quillstone.Reader.Password", SECRET_SCHEMA_NONE,
        {
            {REFERENCE_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

bool new_reference(std::string& out)
{
    uint8_t bytes[REFERENCE_ID_LENGTH / 2];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    static const char HEX[] = "0123456789abcdef";
    out = REFERENCE_PREFIX;
    for (uint8_t b : bytes) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return true;
}

// Cancels a call still running when the limit has passed.
class CallGuard {
public:
    CallGuard()
        : m_cancellable(g_cancellable_new())
        , m_timer([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_done.wait_for(lock, CALL_LIMIT, [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        })
    {
    }
    ~CallGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_timer.join();
        g_object_unref(m_cancellable);
    }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_timer;
};

// The session bus or the service missing reads as no service; the service
// answering with a refusal (or the call given up) as a failure.
SecretResult result_of(GError* error)
{
    if (!error)
        return SecretResult::OK;
    SecretResult result = SecretResult::NO_SERVICE;
    if (error->domain == SECRET_ERROR
        || (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED))
        result = SecretResult::FAILED;
    g_error_free(error);
    return result;
}

} // namespace

bool is_secret_reference(const std::string& text)
{
    if (text.size() != REFERENCE_PREFIX_LENGTH + REFERENCE_ID_LENGTH
        || text.compare(0, REFERENCE_PREFIX_LENGTH, REFERENCE_PREFIX) != 0)
        return false;
    for (size_t i = REFERENCE_PREFIX_LENGTH; i < text.size(); ++i) {
        char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

SecretResult store_secret(
    const std::string& label, const std::string& secret, std::string& reference)
{
    std::string fresh;
    if (!new_reference(fresh))
        return SecretResult::FAILED;
    GError* error = nullptr;
    {
        CallGuard guard;
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
            secret.c_str(), guard.cancellable(), &error, REFERENCE_ATTRIBUTE, fresh.c_str(),
            nullptr);
    }
    SecretResult result = result_of(error);
    if (result == SecretResult::OK)
        reference = fresh;
    return result;
}

SecretResult lookup_secret(const std::string& reference, std::string& secret)
{
    if (!is_secret_reference(reference))
        return SecretResult::BAD_REFERENCE;
    GError* error = nullptr;
    gchar* found = nullptr;
    {
        CallGuard guard;
        found = secret_password_lookup_sync(
            schema(), guard.cancellable(), &error, REFERENCE_ATTRIBUTE, reference.c_str(), nullptr);
    }
    SecretResult result = result_of(error);
    if (result != SecretResult::OK)
        return result;
    if (!found)
        return SecretResult::NOT_FOUND;
    secret = found;
    secret_password_free(found);
    return SecretResult::OK;
}

SecretResult forget_secret(const std::string& reference)
{
    if (!is_secret_reference(reference))
        return SecretResult::BAD_REFERENCE;
    GError* error = nullptr;
    {
        CallGuard guard;
        (void)secret_password_clear_sync(
            schema(), guard.cancellable(), &error, REFERENCE_ATTRIBUTE, reference.c_str(), nullptr);
    }
    return result_of(error);
}

} // namespace quil::platform
