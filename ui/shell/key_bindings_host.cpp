#include "ui/shell/key_bindings_host.h"

#include "interfaces/project_document.h"
#include "interfaces/script_runner.h"
#include "midi/engine/engine_settings.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/system_info.h"
#include "platform/ui/wnd.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/quorvane_app.h"

namespace shell {

HWND AppKeyBindingsHost::MainWindow() { return m_app.m_pMainWnd ? m_app.m_pMainWnd->m_hWnd : nullptr; }

bool AppKeyBindingsHost::IsCommandEnabled(HWND window, UINT commandId) {
    CWnd* wnd = CWnd::FromHandle(window);
    if (!wnd) return false;
    auto* frame = dynamic_cast<CFrameWnd*>(wnd);
    return IsCommandEnabledFor(wnd, commandId, frame ? frame->m_bAutoMenuEnable : TRUE) != FALSE;
}

bool AppKeyBindingsHost::RunScript(const std::u16string& file) {
    if (!m_scripts) return false;
    return m_scripts->RunAutoexecScript(file, dynamic_cast<IProjectDocument*>(GetActiveBaseDocument()));
}

bool AppKeyBindingsHost::HasActiveDocument() { return GetActiveBaseDocument() != nullptr; }

bool AppKeyBindingsHost::LoadLayoutFile(const std::u16string& path, bool) {
    CBaseDocument* doc = GetActiveBaseDocument();
    if (!doc) return false;
    return LoadWindowLayout(doc, CString(path.c_str())) != FALSE;
}

std::u16string AppKeyBindingsHost::LayoutFolder() {
    return m_app.GetUserFolder(CQuorvaneApp::kLayoutFolder).GetPath().GetString();
}

std::u16string AppKeyBindingsHost::PanelFolder() {
    return m_app.GetUserFolder(CQuorvaneApp::kPanelFolder).GetPath().GetString();
}

void AppKeyBindingsHost::EnableMidiKeyBindings(HWND window, UINT, int shiftKey) {
    ::EnableMidiKeyBindings(reinterpret_cast<SeqWindow>(window), shiftKey);
}

void AppKeyBindingsHost::DisableMidiKeyBindings() { ::DisableMidiKeyBindings(); }

IUserPrompt* AppKeyBindingsHost::Prompt() { return m_app.GetPrompt(); }

void AppKeyBindingsHost::Beep() { MessageBeep(0); }

}  // namespace shell
