/*
 * Gives the audio option pages their engine configuration, along with helpers for combo boxes and
 * window text. ConfigRef holds one reference for its lifetime. It and DriverModel use the values
 * from SetEngineOverride while that configuration is not null, and otherwise ask the engine.
 */
#include "ui/dialogs/options/aud_cfg_common.h"

#include "audio/data/aud_layer.h"
#include "foundation/text/string_helpers.h"
#include "midi/engine/seq_engine.h"

namespace aud_cfg {

namespace {
IAudConfig* g_configOverride = nullptr;
std::int32_t g_modelOverride = 0;
}  // namespace

void SetEngineOverride(IAudConfig* config, std::int32_t driverModel) {
    // Stored without a reference, so the caller must keep the object alive while it is set. Null
    // also switches off the model override.
    g_configOverride = config;
    g_modelOverride = driverModel;
}

std::int32_t DriverModel() { return g_configOverride ? g_modelOverride : GetDriverModel(); }

ConfigRef::ConfigRef() {
    if (g_configOverride) {
        config_ = g_configOverride;
        // The destructor releases whichever pointer is held, so the borrowed override needs its
        // own reference.
        config_->AddRef();
    } else {
        config_ = GetEngineConfig();
    }
}

ConfigRef::~ConfigRef() {
    if (config_) config_->Release();
}

BOOL AppendItem(HWND combo, const std::u16string& text, std::int32_t data) {
    const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Covers both CB_ERR (-1) and CB_ERRSPACE (-2).
    if (at < 0) return FALSE;
    return ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data)) != CB_ERR;
}

// Selects the first item with this data; without a match it clears the selection and returns -1.
int SelectData(HWND combo, std::int32_t data) {
    const auto count = static_cast<int>(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (static_cast<std::int32_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == data) {
            ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return i;
        }
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    return -1;
}

BOOL FillComboFromTokens(HWND combo, UINT stringId) {
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    std::u16string text = LoadResString(stringId);
    if (text.size() > 1024) text.resize(1024);
    if (text.empty()) return FALSE;
    // The text names its own separator: "|A|B" adds A and B. A separator at the end adds an empty
    // item, as "|A|" gives A and an empty entry.
    const char16_t separator = text[0];
    std::size_t start = 1;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string token = text.substr(start, end - start);
        if (::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(token.c_str())) < 0) return FALSE;
        start = end + 1;
    }
    return TRUE;
}

std::u16string WindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    // One extra unit holds the terminator: a text of 3 needs 4, and the resize afterwards drops
    // it.
    std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
    ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

}  // namespace aud_cfg
