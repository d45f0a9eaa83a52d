// Shared pieces of the key-bindings fuzz targets: a host that runs nothing and answers Yes,
// the check that every target a store holds is one it may hold, and a fresh registry.
#pragma once

#include "foundation/settings/reg_key.h"
#include "interfaces/user_prompt.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/shell/key_bindings.h"

namespace fuzz {

class YesPrompt : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR*, std::uint32_t, std::int32_t) override {}
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return true; }
    void Beep() override {}
};

class IdleBindingsHost : public shell::IKeyBindingsHost {
public:
    HWND MainWindow() override { return nullptr; }
    bool IsCommandEnabled(HWND, UINT) override { return false; }
    bool RunScript(const std::u16string&) override { return false; }
    bool HasActiveDocument() override { return false; }
    bool LoadLayoutFile(const std::u16string&, bool) override { return false; }
    std::u16string ScriptFolder() override { return u"S"; }
    std::u16string LayoutFolder() override { return u"L"; }
    std::u16string PanelFolder() override { return u"P"; }
    void EnableMidiKeyBindings(HWND, UINT, int) override {}
    void DisableMidiKeyBindings() override {}
    int TakeLastMidiInNote() override { return -1; }
    std::vector<ACCEL> StandardAccelerators() override { return {}; }
    std::u16string ControllerName(int) override { return {}; }
    IUserPrompt* Prompt() override { return &prompt; }
    void Beep() override {}
    YesPrompt prompt;
};

// Every slot is unbound, a command index that names a command, or a file target whose name
// reads back; a layout or panel name never leaves its folder.
inline void CheckTargets(shell::CKeyBindings& store) {
    using shell::CKeyBindings;
    for (const auto& context : shell::keys::BindingContexts()) {
        for (const std::uint32_t t : *store.SetOf(context.id)) {
            if (t == CKeyBindings::kUnbound) continue;
            const WORD low = static_cast<WORD>(t & 0xFFFF);
            if ((t >> 16) == 0) {
                FUZZ_CHECK(shell::keys::CommandIdFromIndex(low) >= 0);
                continue;
            }
            FUZZ_CHECK(low == CKeyBindings::kKindScript || low == CKeyBindings::kKindLayout ||
                       low == CKeyBindings::kKindPanel);
            const std::u16string text = CKeyBindings::FileTargetText(t);
            FUZZ_CHECK(!text.empty());
            if (low != CKeyBindings::kKindScript) {
                FUZZ_CHECK(text.find(u'\\') == std::u16string::npos);
                FUZZ_CHECK(text.find(u'/') == std::u16string::npos);
                FUZZ_CHECK(text.find(u"..") == std::u16string::npos);
            }
        }
    }
}

inline bool SameSets(shell::CKeyBindings& a, shell::CKeyBindings& b) {
    for (const auto& context : shell::keys::BindingContexts())
        if (*a.SetOf(context.id) != *b.SetOf(context.id)) return false;
    return true;
}

inline void ClearBindingsRegistry() {
    CAppRegKey app(nullptr, 0, kRegRootCurrentUser, FALSE);
    app.DeleteSubKeyTree(u"Bindings");
}

}  // namespace fuzz
