// Small helpers the audio options pages share: control access by id on a page's window, the
// engine configuration held for a page's life, and combo boxes filled from a resource text.
#pragma once

#include <cstdint>
#include <string>

#include "interfaces/aud_config.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "ui/framework/props/prop_numeric.h"

namespace aud_cfg {

// The engine configuration with a reference of its own (none when the engine did not start).
class ConfigRef {
public:
    ConfigRef();
    ~ConfigRef();
    ConfigRef(const ConfigRef&) = delete;
    ConfigRef& operator=(const ConfigRef&) = delete;
    IAudConfig* get() const { return config_; }
    IAudConfig* operator->() const { return config_; }
    explicit operator bool() const { return config_ != nullptr; }

private:
    IAudConfig* config_;
};

// The configuration a page takes when it is built and the driver model the pages assume; tests
// hand in their own. Null (and any model): the engine's configuration and the sequencer's model.
void SetEngineOverride(IAudConfig* config, std::int32_t driverModel);
// The driver model the engine started with (666 ASIO, 2000 kernel streaming, 32 the wave API).
std::int32_t DriverModel();
inline constexpr std::int32_t kModelAsio = 666;

inline void Enable(HWND page, int id, BOOL on) {
    if (const HWND control = ::GetDlgItem(page, id)) ::EnableWindow(control, on);
}
inline LRESULT ComboSelection(HWND page, int id) {
    const HWND combo = ::GetDlgItem(page, id);
    return combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
}
// The item data of the combo's selection, `none` without one.
inline std::int32_t SelectedData(HWND page, int id, std::int32_t none = -1) {
    const LRESULT sel = ComboSelection(page, id);
    if (sel == CB_ERR) return none;
    return static_cast<std::int32_t>(::SendDlgItemMessageW(page, id, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
}
// Appends a text with its item data; FALSE when either step fails.
BOOL AppendItem(HWND combo, const std::u16string& text, std::int32_t data);
// Selects the entry whose item data is `data`; -1 when none has it (nothing is selected then).
int SelectData(HWND combo, std::int32_t data);
// Empties the combo and appends the tokens of the resource text, whose first character separates
// them (at most 1024 characters are read); FALSE for an empty text or a failed append.
BOOL FillComboFromTokens(HWND combo, UINT stringId);
std::u16string WindowText(HWND window);
// A CPropInt keeps its range when its value is set.
inline void SetValue(CPropInt& prop, std::int32_t value) {
    std::int32_t lo = 0, hi = 0;
    prop.GetMinMax(&lo, &hi);
    prop = CPropInt(value, lo, hi);
}
inline void SetRange(CPropInt& prop, std::int32_t lo, std::int32_t hi) {
    const std::int32_t v = prop.Get();
    prop = CPropInt(v, lo, hi);
}
inline void SetValue(CPropBool& prop, BOOL value) { prop = CPropBool(value); }

}  // namespace aud_cfg
