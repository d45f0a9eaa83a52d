/*
 * Connects the key-binding code to the running application, the active document and view, and the
 * MIDI engine. The methods look up the active objects anew at each call and keep none of them, so
 * their answers follow the user's focus. Where a needed window, document or script runner is
 * absent, they return false or null. Apart from the class, ConnectEngineNotices installs or
 * removes a hook through which the engine posts notices to windows.
 */
#include "ui/shell/key_bindings_host.h"

#include <string>

#include "interfaces/project_document.h"
#include "interfaces/script_runner.h"
#include "midi/core/seq_core.h"
#include "midi/engine/engine_settings.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "platform/system/text.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/wnd.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/window_instances.h"
#include "ui/shell/app_view.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace shell {
namespace {

// Runs on the engine's threads: posting is safe from any thread.
void PostEngineNotice(SeqWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Posting returns without waiting for the window to handle the message, so an engine thread is
    // not held up by the user interface.
    PostMessageW(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

}  // namespace

// A null hook disconnects the notices.
void ConnectEngineNotices(bool connect) { SetSeqPostHook(connect ? &PostEngineNotice : nullptr); }

HWND AppKeyBindingsHost::MainWindow() { return m_app.m_pMainWnd ? m_app.m_pMainWnd->m_hWnd : nullptr; }

// A frame window brings its own m_bAutoMenuEnable setting to the check; other windows use TRUE. A
// handle without a window object counts as disabled.
bool AppKeyBindingsHost::IsCommandEnabled(HWND window, UINT commandId) {
    CWnd* wnd = CWnd::FromHandle(window);
    if (!wnd) return false;
    auto* frame = dynamic_cast<CFrameWnd*>(wnd);
    return IsCommandEnabledFor(wnd, commandId, frame ? frame->m_bAutoMenuEnable : TRUE) != FALSE;
}

// The script can run without a project: with no active document, or one of another type, the cast
// gives null and that is passed on.
bool AppKeyBindingsHost::RunScript(const std::u16string& file) {
    if (!m_scripts) return false;
    return m_scripts->RunAutoexecScript(file, dynamic_cast<IProjectDocument*>(GetActiveBaseDocument()));
}

bool AppKeyBindingsHost::HasActiveDocument() { return GetActiveBaseDocument() != nullptr; }

// The leading :: below is needed because this method hides the free function of the same name.
bool AppKeyBindingsHost::LoadLayoutFile(const std::u16string& path, bool keepViews) {
    auto* doc = dynamic_cast<CDocument*>(GetActiveBaseDocument());
    if (!doc) return false;
    // A layout closes the open views first when "OnLoadCloseOld" is on; a panel keeps them.
    return ::LoadLayoutFile(doc, CString(path.c_str()), keepViews ? TRUE : FALSE) != FALSE;
}

std::u16string AppKeyBindingsHost::ScriptFolder() {
    return m_app.GetUserFolder(CQuorvaneApp::kQemFolder).GetPath().GetString();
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

int AppKeyBindingsHost::TakeLastMidiInNote() {
    // Starting at -1 means no note is reported if the call leaves the value alone. Anything
    // outside 0 to 127 is reported as -1 too.
    std::int32_t note = -1;
    ::GetLastMidiInNote(&note, nullptr);
    return note >= 0 && note <= 127 ? note : -1;
}

// Without a default instrument or a list of controller names, the name is built from the number,
// so 7 gives "CC 7".
std::u16string AppKeyBindingsHost::ControllerName(int controller) {
    CInstrument* instrument = GetDefaultInstrument();
    CWComPtr<CNameList> names = instrument ? instrument->GetControllerNames() : CWComPtr<CNameList>();
    if (!names) return std::u16string(u"CC ") + platform::text::fromUtf8(std::to_string(controller));
    return names->GetName(controller);
}

// Gathers the tables in a fixed order: the main frame's first table, the application's, then the
// one of the active view's document template. Entries found in more than one table are kept each
// time.
std::vector<ACCEL> AppKeyBindingsHost::StandardAccelerators() {
    std::vector<ACCEL> out;
    auto append = [&out](HACCEL table) {
        // With a null buffer the function only returns the number of entries, which sizes the
        // vector for the second call. Null and empty tables add nothing.
        const int count = table ? CopyAcceleratorTableW(table, nullptr, 0) : 0;
        if (count <= 0) return;
        // The old size is taken before the vector grows, so new entries go behind those already
        // gathered. The pointer is formed after the resize, which may move the storage.
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(count));
        CopyAcceleratorTableW(table, out.data() + at, count);
    };
    if (auto* frame = dynamic_cast<CMainFrame*>(m_app.m_pMainWnd)) {
        HACCEL tables[3] = {};
        frame->GetAcceleratorTables(tables);  // the active document's, or the main window's
        append(tables[0]);
    }
    append(m_app.m_hAccelApp);
    if (CBaseAppView* view = GetActiveAppView(); view && view->GetMainView()) {
        CDocument* doc = view->GetMainView()->GetDocument();
        // Only documents made by a CMultiDocTemplate add a table here; with another template, or
        // none, this step is passed over.
        if (auto* type = doc ? dynamic_cast<CMultiDocTemplate*>(doc->GetDocTemplate()) : nullptr) append(type->m_hAccelTable);
    }
    return out;
}

IUserPrompt* AppKeyBindingsHost::Prompt() { return m_app.GetPrompt(); }

void AppKeyBindingsHost::Beep() { MessageBeep(0); }

}  // namespace shell
