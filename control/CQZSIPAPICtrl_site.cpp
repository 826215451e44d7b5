// What the control shows a container: its drawing, its saved state and its
// property page.
#include <charconv>

#include "control/CQZSIPAPICtrl.h"
#include "control/qzsipctrl_ids.h"

namespace QZAPI {
namespace {

constexpr const char* kVersionKey = "_Version";

} // namespace

void CQZSIPAPICtrl::OnDraw(QZDrawContext& context, const QZRect& bounds, bool designMode) {
    // Invisible at run time: only a container in design mode shows it.
    if (!designMode)
        return;
    context.FillRect(bounds, kWhite);
    context.Ellipse(bounds);
}

void CQZSIPAPICtrl::SaveProperties(QZPropertyBag& bag) const {
    bag[kVersionKey] = std::to_string(kPersistVersion);
}

void CQZSIPAPICtrl::LoadProperties(const QZPropertyBag& bag) {
    const auto version = bag.find(kVersionKey);
    // Without a version the bag is not ours: the defaults stay.
    if (version == bag.end())
        return;
    uint32_t value = 0;
    const std::string& text = version->second;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        m_nLoadedVersion = value;
}

std::vector<QZGuid> CQZSIPAPICtrl::GetPages() const { return {kCLSID_QZSIPAPIPropPage}; }

} // namespace QZAPI
