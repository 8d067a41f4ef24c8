// The volume slider's pop-up.
#include "shell/volume_popup.h"

#include "platform/ui/window_system.h"
#include "widgets/surface_windows.h"

#include <algorithm>

namespace quil {

using namespace platform;

// The gauge pop-up while it is shown, ending itself once it has closed.
class VolumePopup::Gauge final : private GaugePopupOwner, private GaugeChangeListener {
public:
    // GaugePopupOwner is a private base, so the conversion has to be made here; make_unique could
    // not make it itself.
    explicit Gauge(VolumePopup& owner)
        : m_owner(owner)
        , m_popup(std::make_unique<GaugePopup>(static_cast<GaugePopupOwner*>(this)))
    {
    }
    // Members are destroyed after this body, so the gauge is still there to be detached and cannot
    // report to a half-destroyed listener.
    ~Gauge() { m_popup->gauge().set_listener(nullptr); }

    bool create(WindowHandle owner, int32_t x, int32_t y)
    {
        return m_popup->create(owner, x, y, x + WIDTH, y + HEIGHT, false);
    }
    bool usable() const { return m_popup->window_handle() && !m_popup->is_closing(); }
    void show(int32_t x, int32_t y, uint32_t volume)
    {
        m_popup->move_to(x, y, x + WIDTH, y + HEIGHT);
        m_popup->show(true);
        (void)set_focus(m_popup->window_handle());
        // Set before the values, so that the starting volume reaches the listener too.
        m_popup->gauge().set_listener(this);
        // Only the low 16 bits count: 0x12345678 shows as 0x5678.
        m_popup->gauge().set_values(int32_t(volume & MAXIMUM), int32_t(MAXIMUM), true);
    }
    WindowHandle window() const { return usable() ? m_popup->window_handle() : nullptr; }
    uint32_t value() const { return uint32_t(std::max(0, m_popup->gauge().value())); }

private:
    void gauge_popup_closed(GaugePopup&) override
    {
        m_owner.m_gauge.reset(); // ends this object: nothing after it
    }
    void gauge_changed(ProgressGauge& gauge) override
    {
        if (m_owner.m_listener && gauge.maximum() > 0)
            m_owner.m_listener(uint32_t(std::max(0, gauge.value())), uint32_t(gauge.maximum()));
    }

    VolumePopup& m_owner;
    std::unique_ptr<GaugePopup> m_popup;
};

VolumePopup::VolumePopup(Listener listener)
    : m_listener(std::move(listener))
{
}

// Defaulted here, where Gauge is a complete type, as unique_ptr needs to delete it.
VolumePopup::~VolumePopup() = default;

// A usable pop-up is reused and only moved. One that is closing is replaced, but only after its
// successor has been created, so a failure leaves m_gauge as it was.
bool VolumePopup::show(WindowHandle owner, int32_t x, int32_t y, uint32_t volume)
{
    if (!m_gauge || !m_gauge->usable()) {
        auto gauge = std::make_unique<Gauge>(*this);
        if (!gauge->create(owner, x, y))
            return false;
        m_gauge = std::move(gauge);
    }
    m_gauge->show(x, y, volume);
    return true;
}

WindowHandle VolumePopup::window() const
{
    return m_gauge ? m_gauge->window() : nullptr;
}

uint32_t VolumePopup::value() const
{
    // Gauge::window is null while the pop-up is closing, so the value reads 0 from then on.
    return m_gauge && m_gauge->window() ? m_gauge->value() : 0;
}

} // namespace quil
