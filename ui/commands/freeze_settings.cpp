/*
 * Keeps the freeze options in memory, moves them to and from the registry and shows them on a
 * property page. GetFreezeSettings builds the shared instance and loads it once; the page binds
 * its controls to the properties of the instance it is given. A successful apply therefore changes
 * the values later readers get and then writes them out. Loading goes through the properties'
 * SetValue, so a stored tail has to meet the property's own range.
 */
#include "ui/commands/freeze_settings.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/settings/reg_key.h"
#include "platform/com/variant.h"
#include "ui/commands/command_context.h"
#include "ui/commands/remove_silence_page.h"
#include "ui/framework/dialogs/gen_property_sheet.h"

namespace {

constexpr WCHAR kFreezeKey[] = u"FreezeSettings";
constexpr WCHAR kFastBounceValue[] = u"FastBounce";
constexpr WCHAR kTailValue[] = u"FreezeTailDuration";
constexpr WCHAR kHideMidiValue[] = u"HideMidiTracks";
constexpr WCHAR kSingleBounceValue[] = u"SingleBouncePerTrack";
// The value is a DWORD like the other flags despite its prefix; with another name, settings
// already stored under this one would no longer be found.
constexpr WCHAR kRemoveSilenceValue[] = u"szRemoveSilence";

// Folds any nonzero number to TRUE, so a stored 7 arrives in the property as 1.
void SetFreezeBool(CPropBool& property, std::uint32_t value) {
    property.SetValue(COleVariant(static_cast<std::int32_t>(value != 0 ? TRUE : FALSE), VT_I4));
}

// The property's present value is the fallback, so a missing registry value changes nothing.
void ReadFreezeBool(CRegKeyBase& key, const WCHAR* name, CPropBool& property) {
    SetFreezeBool(property, key.GetDWord(name, static_cast<std::uint32_t>(property.Get())));
}

}  // namespace

FREEZE_SETTINGS::FREEZE_SETTINGS() : RemoveSilenceSettings(std::make_unique<RemoveSilenceOptions>()) {
    RemoveSilenceSettings->EnsureDefaults();
}

// The flags repeat the member initialisers in the struct, so a changed default must be changed in
// both places. Only memory is touched; the registry keeps its values until the next save.
void FREEZE_SETTINGS::Reset() {
    SetFreezeBool(FastBounce, TRUE);
    FreezeTailDuration.SetValue(COleVariant(kDefaultTail));
    SetFreezeBool(HideMidiTracks, FALSE);
    SetFreezeBool(SingleBouncePerTrack, TRUE);
    SetFreezeBool(RemoveSilence, FALSE);
}

FREEZE_SETTINGS& GetFreezeSettings() {
    // Constructed on the first call and destroyed at process exit.
    static FREEZE_SETTINGS settings;
    // A second static makes the load run once, after the settings are constructed. The load gets
    // the instance as an argument and must not call GetFreezeSettings, which would re-enter this
    // initialisation.
    static const bool loaded = (LoadSaveFreezeSettings(settings, FALSE), true);
    (void)loaded;
    return settings;
}

void LoadSaveFreezeSettings(FREEZE_SETTINGS& settings, BOOL save) {
    CAppRegKey key(kFreezeKey, save ? 1 : 0, kRegRootCurrentUser, FALSE);
    if (save) {
        key.SetDWord(kFastBounceValue, static_cast<std::uint32_t>(settings.FastBounce.Get()));
        const double tail = settings.FreezeTailDuration.Get();
        // The tail is stored as the raw bytes of the double, so a fraction of a second survives
        // exactly.
        key.SetBinary(kTailValue, &tail, sizeof(tail));
        key.SetDWord(kHideMidiValue, static_cast<std::uint32_t>(settings.HideMidiTracks.Get()));
        key.SetDWord(kSingleBounceValue, static_cast<std::uint32_t>(settings.SingleBouncePerTrack.Get()));
        key.SetDWord(kRemoveSilenceValue, static_cast<std::uint32_t>(settings.RemoveSilence.Get()));
        return;
    }
    ReadFreezeBool(key, kFastBounceValue, settings.FastBounce);
    double tail = 0.0;
    // A value of another size is not a tail; a stored number that is not
    // finite or lies outside the range keeps what was there.
    if (key.GetBinary(kTailValue, &tail, sizeof(tail)) == sizeof(tail) && std::isfinite(tail))
        settings.FreezeTailDuration.SetValue(COleVariant(tail));
    ReadFreezeBool(key, kHideMidiValue, settings.HideMidiTracks);
    ReadFreezeBool(key, kSingleBounceValue, settings.SingleBouncePerTrack);
    ReadFreezeBool(key, kRemoveSilenceValue, settings.RemoveSilence);
}

// The page keeps pointers into the settings, so they must not be null and must outlive it.
CFreezeOptionsDlg::CFreezeOptionsDlg(FREEZE_SETTINGS* settings)
    : CGenPropertyPage(kTemplate, 0), m_settings(settings) {
    BindProperty(kFastBounce, &settings->FastBounce);
    BindProperty(kTailDuration, &settings->FreezeTailDuration);
    BindProperty(kHideMidiTracks, &settings->HideMidiTracks);
    BindProperty(kSingleBounce, &settings->SingleBouncePerTrack);
    BindProperty(kRemoveSilence, &settings->RemoveSilence);
}

// The base's apply reads the controls into the settings first, so that the
// registry never gets values a control still holds back, and nothing is
// written when a value was refused.
BOOL CFreezeOptionsDlg::OnApply() {
    if (!CGenPropertyPage::OnApply())
        return FALSE;
    LoadSaveFreezeSettings(*m_settings, TRUE);
    return TRUE;
}

BOOL CFreezeOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kRemoveSilenceOptions && HIWORD(wParam) == BN_CLICKED) {
        m_settings->RemoveSilenceSettings->EnsureDefaults();
        CRemoveSilenceDlg page(m_settings->RemoveSilenceSettings.get());
        // Declared after the page, so the sheet is destroyed first and does not outlive the page
        // added to it.
        CGenPropertySheet sheet(nullptr, this, 0);
        sheet.AddPage(&page);
        sheet.DoModal();
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

void RunFreezeOptionsCommand() {
    CFreezeOptionsDlg page(&GetFreezeSettings());
    CGenPropertySheet sheet(nullptr, commands::GetMainFrame(), 0);
    sheet.AddPage(&page);
    sheet.DoModal();
}
