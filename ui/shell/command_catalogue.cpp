#include "ui/shell/command_catalogue.h"

#include "interfaces/project_document.h"
#include "platform/ui/doc_view.h"
#include "resources/string_table.h"
#include "ui/framework/menus/cool_menu_manager.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/key_bindings.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"

namespace shell {
namespace {

// The project view that is active, with its context and frame; none outside a project.
struct ActiveView {
    UINT context = 0;
    HWND frame = nullptr;
};
ActiveView ActiveProjectView() {
    CBaseAppView* view = GetActiveAppView();
    if (!view || !dynamic_cast<IProjectDocument*>(GetActiveBaseDocument())) return {};
    CFrameWnd* frame = view->GetAppParentFrame();
    return {static_cast<UINT>(view->GetViewCommandId()), frame ? frame->m_hWnd : nullptr};
}

void AppendKeys(CKeyBindings& bindings, UINT commandId, std::vector<keys::BindableKey>& out) {
    keys::BindableKey key{};
    int position = 0;
    while (bindings.FindNextKeyForCommand(commandId, &key, &position)) out.push_back(key);
}

}  // namespace

std::u16string FormatKeyName(const keys::BindableKey& key) {
    ACCEL accel{};
    accel.fVirt = key.flags;
    accel.key = key.key;
    return CCoolMenuManager::KeyName(accel).GetString();
}

std::vector<keys::BindableKey> KeysBoundTo(CKeyBindings& bindings, UINT commandId, UINT viewContext, HWND frame) {
    std::vector<keys::BindableKey> out;
    if (bindings.SetActiveContext(0, nullptr)) AppendKeys(bindings, commandId, out);
    if (viewContext != 0 && frame && bindings.SetActiveContext(viewContext, frame)) AppendKeys(bindings, commandId, out);
    return out;
}

bool GetCommandTipWithKeys(CKeyBindings& bindings, std::u16string& out, UINT commandId, UINT textId, HWND frame,
                           UINT viewContext) {
    const std::u16string text = resources::loadString(textId >= 1 ? textId : commandId);
    if (text.empty()) return false;
    const auto newline = text.find(u'\n');
    out = newline == std::u16string::npos ? text : text.substr(newline + 1);
    if (commandId == 0) return true;
    for (const keys::BindableKey& k : KeysBoundTo(bindings, commandId, viewContext, frame))
        out += u", [" + FormatKeyName(k) + u"]";
    return true;
}

bool GetToolTipWithKeys(std::u16string& out, UINT id) {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (id == 0 || !app) return false;
    const ActiveView view = ActiveProjectView();
    return GetCommandTipWithKeys(app->GetKeyBindings(), out, id, 0, view.frame, view.context);
}

}  // namespace shell

std::vector<ACCEL> CMainFrame::GetBoundKeys(UINT command) {
    std::vector<ACCEL> out;
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app) return out;
    const shell::ActiveView view = shell::ActiveProjectView();
    for (const shell::keys::BindableKey& k : shell::KeysBoundTo(app->GetKeyBindings(), command, view.context, view.frame)) {
        ACCEL a{};
        a.fVirt = k.flags;
        a.key = k.key;
        a.cmd = static_cast<WORD>(command);
        out.push_back(a);
    }
    return out;
}
