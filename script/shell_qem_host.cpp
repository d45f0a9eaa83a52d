/*
 * Answers the interpreter by looking up the application, main window or document anew on each
 * call, so nothing is cached between calls. Document requests pass through small helpers that
 * yield null when the wanted object is absent; getters then return a fallback and setters do
 * nothing. Prompts are modal and write the caller's variable only after OK. Script file picking
 * and template loading build their paths from the application's user folders.
 */
#include "script/shell_qem_host.h"

#include <string>

#include "model/seq/seq.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/input.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/selection.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_time.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/shell/splash_window.h"

namespace qem {

namespace {

// The filter text uses ^ where the file dialog expects zero characters; PickScriptFile converts
// it.
constexpr std::uint32_t kStrScriptFilter = 16701;
constexpr std::uint32_t kStrScriptExtension = 16721;
// The default template's name and the template extension.
constexpr std::uint32_t kStrDefaultTemplate = 16643;
constexpr std::uint32_t kStrTemplateExtension = 17457;

// The cast gives null both for a null document and for one of another class, so callers need a
// single check.
CQuorvaneDoc* DocOf(IProjectDocument* doc) { return dynamic_cast<CQuorvaneDoc*>(doc); }
CSeq* SeqOf(IProjectDocument* doc) { return doc ? doc->GetSeq() : nullptr; }
CSelection* SelectionOf(IProjectDocument* doc) { return doc ? doc->GetSelection() : nullptr; }

HWND MainWindow() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app ? app->m_hMainWnd : nullptr;
}

// Points at the application's own folder entry, not a copy, so SetCurrentScriptFolder acts on that
// entry.
CUserPath* ScriptFolder() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app ? &app->GetUserFolder(CQuorvaneApp::kQemFolder) : nullptr;
}

}  // namespace

void ShellQemHost::ShowMessage(const std::u16string& text) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->ShowMessage(text.c_str(), 0);
}

void ShellQemHost::SetStatusText(const std::u16string& text) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->SetStatusLine(CString(text));
}

void ShellQemHost::ResetStatusText() {
    if (CMainFrame* frame = GetMainFrame()) frame->ShowStatusLine(nullptr);
}

// The high bit means the key is down at this moment. The low bit is masked out, so a tap that
// ended before the poll is not reported.
bool ShellQemHost::IsEscapeDown() { return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0; }

void ShellQemHost::ShowStopBox() { MessageBoxW(MainWindow(), u"", u"", MB_OKCANCEL); }

bool ShellQemHost::AskOkCancel(const std::u16string& text) {
    const std::u16string caption = resources::loadString(1);
    // Closing the box counts as Cancel: anything but IDOK gives false.
    return MessageBoxW(MainWindow(), text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION) == IDOK;
}

void ShellQemHost::SetWaitCursor(bool on) {
    // The cursor shown before is not remembered; turning the wait cursor off selects the plain
    // arrow.
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(on ? IDC_WAIT : IDC_ARROW)));
}

namespace {

constexpr DWORD kPromptHelpId = 522;

// The one-value dialog over the property; true after OK.
bool AskProperty(CProperty* property, const std::u16string& prompt) {
    // The dialog edits the caller's property object, so the caller reads the answer from it after
    // OK. After a cancel the caller returns before copying anything back.
    CSinglePropDlg dialog(property, CString(u"QEM"), CString(prompt), kPromptHelpId, CWnd::FromHandle(MainWindow()));
    return dialog.DoModal() == IDOK;
}

}  // namespace

bool ShellQemHost::AskInt(const std::u16string& prompt, std::int32_t* value, std::int32_t min, std::int32_t max) {
    CPropInt property(*value, min, max);
    if (!AskProperty(&property, prompt)) return false;
    *value = property.Get();
    return true;
}

bool ShellQemHost::AskWord(const std::u16string& prompt, std::uint16_t* value) {
    CPropWord property(*value, 0, 65535);
    if (!AskProperty(&property, prompt)) return false;
    *value = property.Get();
    return true;
}

bool ShellQemHost::AskTime(IProjectDocument* doc, const std::u16string& prompt, std::uint32_t* ticks) {
    // Clearing the top bit keeps the starting value inside the property's range of 0 to
    // 2147483647: 0x80000010 starts the dialog at 16, where a plain cast would give a negative
    // number.
    CPropMBT property(DocOf(doc), static_cast<std::int32_t>(*ticks & 0x7FFFFFFF), 0, 2147483647);
    if (!AskProperty(&property, prompt)) return false;
    *ticks = static_cast<std::uint32_t>(property.GetTicks());
    return true;
}

void ShellQemHost::Beep() { MessageBeep(0); }

bool ShellQemHost::RunMenuCommand(std::uint32_t commandId) {
    const HWND main = MainWindow();
    // A modal dialog disables its owner, so this refuses to start a menu command underneath an
    // open dialog.
    if (!main || !IsWindowEnabled(main)) return false;
    CWnd* wnd = CWnd::FromHandle(main);
    if (!wnd) return false;
    auto* frame = dynamic_cast<CFrameWnd*>(wnd);
    // The command's enabled state is checked before sending, because a WM_COMMAND sent directly
    // would bypass the greyed menu item. A main window that is not a frame is treated as having
    // automatic menu enabling on.
    if (!IsCommandEnabledFor(wnd, commandId, frame ? frame->m_bAutoMenuEnable : TRUE)) return false;
    // Sent rather than posted, so the handler has finished when this returns. The zero high word
    // marks a menu command, and the id must fit in the low 16 bits. The true that follows says the
    // command was sent, not that it succeeded.
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(commandId, 0), 0);
    return true;
}

bool ShellQemHost::IsTransportRunning() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bPlaying != 0;
}

int ShellQemHost::GetIniInt(const char16_t* section, const char16_t* key, int defaultValue) {
    CQuorvaneApp* app = GetQuorvaneApp();
    // The application takes the key first and the section last, the reverse of this method's
    // order.
    return app ? app->GetIniInt(key, defaultValue, section) : defaultValue;
}

std::uint32_t ShellQemHost::GetNowTicks(IProjectDocument* doc) {
    CSeq* seq = SeqOf(doc);
    return seq ? static_cast<std::uint32_t>(seq->GetNowWholeTicks()) : 0;
}

void ShellQemHost::SetNowTicks(IProjectDocument* doc, std::uint32_t ticks) {
    CQuorvaneDoc* qdoc = DocOf(doc);
    CSelection* selection = SelectionOf(doc);
    if (!qdoc || !selection) return;
    // A CXTime needs a converter, and the selection's start supplies it; that is why a selection
    // is required although only the now time is being set.
    qdoc->SetNowTime(CXTime(selection->GetFrom().GetConverter(), static_cast<std::int32_t>(ticks)));
}

std::int32_t ShellQemHost::GetFromTicks(IProjectDocument* doc) {
    CSelection* selection = SelectionOf(doc);
    return selection ? selection->GetFrom().GetTick() : 0;
}

std::int32_t ShellQemHost::GetThruTicks(IProjectDocument* doc) {
    CSelection* selection = SelectionOf(doc);
    return selection ? selection->GetThru().GetTick() : 0;
}

void ShellQemHost::SetTimeRange(IProjectDocument* doc, std::int32_t from, std::int32_t thru) {
    CSelection* selection = SelectionOf(doc);
    if (!selection) return;
    // Both ends use the converter of the current start, so from and thru are measured alike. They
    // are passed on in the order given, without being sorted.
    ITimeConvert* converter = selection->GetFrom().GetConverter();
    const CXTime fromTime(converter, from);
    const CXTime thruTime(converter, thru);
    selection->SetTimeRange(&fromTime, &thruTime, 0);
}

std::uint32_t ShellQemHost::GetEndTicks(IProjectDocument* doc) {
    CSeq* seq = SeqOf(doc);
    return seq ? static_cast<std::uint32_t>(seq->GetMaxTrackEnd()) : 0;
}

std::int32_t ShellQemHost::GetCurrentTrack(IProjectDocument* doc) {
    CQuorvaneDoc* qdoc = DocOf(doc);
    return qdoc ? qdoc->GetCurrentTrack() : -1;
}

void ShellQemHost::SetCurrentTrack(IProjectDocument* doc, std::int32_t trackId) {
    if (CQuorvaneDoc* qdoc = DocOf(doc)) qdoc->SetCurrentTrack(trackId, FALSE);
}

std::int32_t ShellQemHost::GetTimebase(IProjectDocument* doc) {
    CSeq* seq = SeqOf(doc);
    // The fallback is not zero, so a division by the timebase still works without a sequence.
    return seq ? seq->GetTimebase() : 960;
}

void ShellQemHost::TicksToMbt(IProjectDocument* doc, std::int32_t ticks, std::int32_t* measure, std::int32_t* beat,
                              std::int32_t* tick) {
    CSeq* seq = SeqOf(doc);
    CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr;
    if (meter) meter->TicksToMbt(ticks, measure, beat, tick);
}

std::int32_t ShellQemHost::MbtToTicks(IProjectDocument* doc, std::int32_t measure, std::int32_t beat,
                                      std::int32_t tick) {
    CSeq* seq = SeqOf(doc);
    CMeterMap* meter = seq ? seq->GetMeterMap() : nullptr;
    // Stays 0 when there is no meter map, which the caller cannot tell from the first tick of the
    // project.
    std::int32_t ticks = 0;
    if (meter) meter->MbtToTicks(&ticks, measure, beat, tick);
    return ticks;
}

void ShellQemHost::NotifySelectionChanged(IProjectDocument* doc) {
    if (doc) doc->NotifySelectionChanged(nullptr);
}

std::u16string ShellQemHost::GetScriptFolder() {
    CUserPath* folder = ScriptFolder();
    return folder ? folder->GetPath().str() : std::u16string();
}

std::u16string ShellQemHost::GetCurrentScriptFolder() {
    CUserPath* folder = ScriptFolder();
    return folder ? folder->GetCurrentPath().str() : std::u16string();
}

void ShellQemHost::SetCurrentScriptFolder(const std::u16string& path) {
    if (CUserPath* folder = ScriptFolder()) folder->SetCurrentPath(path.c_str());
}

bool ShellQemHost::PickScriptFile(std::u16string* path) {
    std::u16string filter = resources::loadString(kStrScriptFilter);
    for (char16_t& c : filter) {
        // The string keeps its size with zeros inside it, so the dialog can read every part:
        // "A^*.a" becomes "A", zero, "*.a".
        if (c == u'^') c = 0;
    }
    // The dialog's list must end in two zeros. This one and the terminator of c_str() supply them
    // even when the text does not end in ^.
    filter.push_back(0);
    const std::u16string extension = resources::loadString(kStrScriptExtension);
    const std::u16string start = GetCurrentScriptFolder();
    // An empty first character means no suggested name. The size includes the terminator and must
    // agree with nMaxFile below.
    char16_t file[260] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = MainWindow();
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = start.c_str();
    ofn.lpstrDefExt = extension.c_str();
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    // Cancel and failure, such as a path too long for the buffer, both give false and leave the
    // caller's path alone.
    if (!GetOpenFileNameW(&ofn)) return false;
    *path = file;
    return true;
}

void ShellQemHost::HideSplashScreen() { shell::HideSplashScreen(FALSE); }

IProjectDocument* ShellQemHost::OpenProject(const std::u16string& path) {
    CQuorvaneDocTemplate* projects = GetProjectDocTemplate();
    // An empty path is refused here because a null path means a new document to the template, as
    // NewProjectFromTemplate uses it.
    if (!projects || path.empty()) return nullptr;
    return dynamic_cast<CQuorvaneMFCDoc*>(projects->OpenDocumentFile(path.c_str(), TRUE));
}

IProjectDocument* ShellQemHost::NewProjectFromTemplate(const std::u16string& name) {
    CQuorvaneApp* app = GetQuorvaneApp();
    CQuorvaneDocTemplate* projects = GetProjectDocTemplate();
    if (!app || !projects) return nullptr;
    CString path = app->GetUserFolder(CQuorvaneApp::kTplFolder).GetPath();
    // The separator is added only to a folder that lacks one: "T" and "Band" join as "T/Band". An
    // empty folder gets none, which would otherwise turn the name into a path at the root.
    if (!path.IsEmpty() && path.Right(1) != CString(u"/")) path += CString(u"/");
    path += name.empty() ? CString(resources::loadString(kStrDefaultTemplate)) : CString(name);
    EnsureKnownExtension(path, CString(resources::loadString(kStrTemplateExtension)), FALSE);
    // The document is created first without a path, then pointed at the template file. The result
    // of OpenPathOrNew is not looked at, so the new document is returned either way.
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(projects->OpenDocumentFile(nullptr, TRUE));
    if (!doc) return nullptr;
    doc->OpenPathOrNew(path);
    return doc;
}

bool ShellQemHost::SaveProjectAs(IProjectDocument* doc, const std::u16string& path) {
    auto* project = dynamic_cast<CQuorvaneDoc*>(doc);
    // The tests run left to right, so DoSave is reached only with a project and a name. MFC's own
    // DoSave asks the user for a name when given an empty one.
    return project && !path.empty() && project->DoSave(path.c_str(), TRUE) != FALSE;
}

}  // namespace qem
