// The book reader's context over the session's main reader controller.
#include "readerctl/controller_context.h"

#include "core/chars/shared_wstring.h"
#include "core/files/path_text.h"
#include "readerctl/reader_controller.h"

namespace quil {

namespace {

// How long a notice stays over the page.
constexpr uint32_t NOTICE_MILLISECONDS = 3000;

int32_t style_of(bool question)
{
    return question ? MESSAGE_QUESTION : MESSAGE_ERROR;
}

} // namespace

void ControllerContext::attach(ReaderController* controller)
{
    // Done while m_controller is still the old one, so that the wait is closed in the window that
    // shows it. After the assignment that window could no longer be reached from here.
    hide_wait();
    m_controller = controller;
}

bool ControllerContext::message_box(int32_t string_id, bool question)
{
    // The sign is tested before the cast, which would turn -1 into the string number 4294967295. A
    // negative number and a detached context both answer false.
    return m_controller && string_id >= 0
        && m_controller->message_box(NO_CAPTION, uint32_t(string_id), style_of(question));
}

bool ControllerContext::show_message(const String& text, bool question)
{
    return m_controller
        && m_controller->show_message(
            NO_CAPTION, utf16_from_utf8(path_to_utf8(text)), style_of(question));
}

bool ControllerContext::message_box_with_text(int32_t string_id, const String& text)
{
    if (!m_controller || string_id < 0)
        return false;
    const std::u16string units = utf16_from_utf8(path_to_utf8(text));
    const SharedWString argument(units.data(), uint32_t(units.size()));
    // The one text passed takes the place of "%1" in the string.
    return m_controller->message_box_with_text(
        NO_CAPTION, uint32_t(string_id), MESSAGE_ERROR, &argument, 1);
}

void ControllerContext::show_notice(int32_t string_id)
{
    if (!m_controller || string_id < 0)
        return;
    m_controller->flash_string_for(uint32_t(string_id), NOTICE_MILLISECONDS);
}

void ControllerContext::show_wait(int32_t string_id)
{
    if (!m_controller || string_id < 0)
        return;
    // One wait at a time: a second replaces the first.
    m_controller->close_flash();
    m_controller->flash_string(uint32_t(string_id));
    // Lets hide_wait tell its own wait from a flash shown by others: without the flag set it
    // closes nothing.
    m_waiting = true;
}

void ControllerContext::hide_wait()
{
    if (m_controller && m_waiting)
        m_controller->close_flash();
    // Cleared even when detached, so that no wait is carried over to the next controller.
    m_waiting = false;
}

} // namespace quil
