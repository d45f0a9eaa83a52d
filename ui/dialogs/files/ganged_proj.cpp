/*
 * Works out a project's folder and audio folder from its name and a remembered base folder, then
 * checks and creates them. While the dialog is open the edits hold the current values: the change
 * handlers read and write the windows, and of the members they alter only m_base. The saving
 * exchange copies the texts into the members and builds the file path from them. Commit works from
 * those members alone, so it has to follow an exchange that succeeded. Attach comes before the
 * handlers, because without an owner no edit is found and each text reads as empty.
 */
#include "ui/dialogs/files/ganged_proj.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/settings/user_paths.h"
#include "foundation/text/string_helpers.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/doc_view.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/message_box.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "platform/ui/cdialog.h"
#include "ui/dialogs/base/message_boxes.h"
#include "ui/framework/dialogs/folder_pickers.h"
#include "ui/shell/quorvane_app.h"

namespace {

namespace fs = std::filesystem;

// String resource ids. kReadOnly and kNotMade are formats that take the folder first, kNotMade
// also the reason; kExists is appended to the path as it stands.
constexpr UINT kAudioSubfolder = 17093, kBadName = 17477, kBadFolder = 17484, kNotMade = 17485, kExists = 17520,
               kAlreadyOpen = 17540, kReadOnly = 17541, kProjectExtension = 17460, kProjectFolderTitle = 18206,
               kAudioFolderTitle = 18207;

fs::path gangedPath(const CString& path) { return fs::path(platform::text::toUtf8(path.str())); }

bool gangedWildcard(const CString& text) { return text.FindOneOf(u"*?") >= 0; }

// The text without trailing separators (the root keeps its one).
CString gangedTrimmed(CString text) {
    while (text.GetLength() > 1 && text.Right(1) == u"/") text = text.Left(text.GetLength() - 1);
    return text;
}

// The last component: "/p/Song" and "/p/Song/" both give "Song"; "/" gives an empty text, since
// nothing follows its separator.
CString gangedLast(const CString& text) {
    const CString trimmed = gangedTrimmed(text);
    const int slash = trimmed.ReverseFind(u'/');
    return slash < 0 ? trimmed : trimmed.Mid(slash + 1);
}

// "/p/Song/" gives "/p", "/p" gives "/", and a text without a separator gives an empty one.
CString gangedParent(const CString& text) {
    const CString trimmed = gangedTrimmed(text);
    const int slash = trimmed.ReverseFind(u'/');
    if (slash < 0) return CString();
    return slash == 0 ? CString(u"/") : trimmed.Left(slash);
}

// Whether any open document of the application has this path (case folded).
bool gangedOpenAnywhere(const CString& path) {
    CWinApp* app = AfxGetApp();
    if (!app) return false;
    for (CDocTemplate* tmpl : app->GetDocTemplates()) {
        if (!tmpl) continue;
        for (CDocument* doc : tmpl->GetDocuments()) {
            if (doc && !doc->GetPathName().IsEmpty() && doc->GetPathName().CompareNoCase(path) == 0) return true;
        }
    }
    return false;
}

// Empty when the application is not a CQuorvaneApp; Attach then starts with an empty base.
CString gangedProjectsFolder() {
    auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp());
    return app ? app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetPath() : CString();
}

}  // namespace

// An empty folder gives `part` alone, since a '/' put before it would turn it into a path from the
// root. "/" and "a" give "/a", "/p" and "a" give "/p/a".
CString CGangedProj::Join(const CString& folder, const CString& part) {
    if (folder.IsEmpty() || folder.Right(1) == u"/") return folder + part;
    return folder + u"/" + part;
}

HWND CGangedProj::Edit(int id) const {
    return m_owner && m_owner->GetSafeHwnd() ? ::GetDlgItem(m_owner->GetSafeHwnd(), id) : nullptr;
}

CString CGangedProj::TextOf(int id) const {
    const HWND edit = Edit(id);
    return edit ? CString(platform::ui::windowText(edit)) : CString();
}

// Selects the whole text after setting it, so that typing in the edit replaces it. Does nothing
// when the edit is not found.
void CGangedProj::SetSelected(int id, const CString& text) {
    const HWND edit = Edit(id);
    if (!edit) return;
    ::SetWindowTextW(edit, text.GetString());
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
}

// An empty `start` matches any text, so with an empty base UpdatePath lets the audio folder follow
// wherever it lies.
bool CGangedProj::BeginsWith(const CString& text, const CString& start) const {
    if (text.GetLength() < start.GetLength()) return false;
    return text.Left(start.GetLength()).CompareNoCase(start) == 0;
}

void CGangedProj::Attach(CDialog* owner, int nameId, int projectFolderId, int audioFolderId) {
    m_owner = owner;
    m_nameId = nameId;
    m_projectFolderId = projectFolderId;
    m_audioFolderId = audioFolderId;
    m_base = gangedProjectsFolder();
    m_audioSubfolder = CString(LoadResString(kAudioSubfolder));
    m_projectFolder = m_base;
    m_audioFolder = Join(m_base, m_audioSubfolder);
    m_projectFolderCreated = FALSE;
    m_audioFolderCreated = FALSE;
    // Comes last because the owner's exchange copies the members into the edits. m_name is left as
    // SetName gave it.
    if (m_owner) m_owner->UpdateData(FALSE);
}

// With base "/p" and name "Song" the project folder becomes "/p/Song" and the audio folder its
// subfolder. The name edit is only read here, so calling this from its change notice does not set
// off another change.
void CGangedProj::UpdatePath() {
    const CString name = TextOf(m_nameId);
    const CString project = Join(m_base, name);
    SetSelected(m_projectFolderId, project);
    if (BeginsWith(TextOf(m_audioFolderId), m_base)) SetSelected(m_audioFolderId, Join(project, m_audioSubfolder));
}

// Decides which part of the typed folder is the base for later names. With base "/p" and name
// "Song", "/q/Song" gives base "/q", "/q" gives "/q" as well, and "/p/Song" keeps "/p". The audio
// edit is not touched.
void CGangedProj::OnProjectFolderChanged() {
    const CString text = TextOf(m_projectFolderId);
    const CString name = TextOf(m_nameId);
    if (text.IsEmpty()) {
        SetSelected(m_projectFolderId, name.IsEmpty() ? m_base : Join(m_base, name));
        return;
    }
    if (!BeginsWith(text, m_base)) {
        // A folder elsewhere: it is the new base, or its parent when it ends in the name.
        m_base = !name.IsEmpty() && gangedLast(text).CompareNoCase(name) == 0 ? gangedParent(text)
                                                                                : gangedTrimmed(text);
        return;
    }
    // Inside the base, a text that begins with base and name is what UpdatePath wrote, so the base
    // stays. With any other text, or no name, the folder itself becomes the base: "/p/Other" does
    // so for the name "Song".
    if (name.IsEmpty() || !BeginsWith(text, Join(m_base, name))) m_base = gangedTrimmed(text);
}

void CGangedProj::OnAudioFolderChanged() {
    if (!TextOf(m_audioFolderId).IsEmpty()) return;
    SetSelected(m_audioFolderId, Join(TextOf(m_projectFolderId), m_audioSubfolder));
}

void CGangedProj::BrowseProjectFolder() {
    const HWND owner = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    CString folder = TextOf(m_projectFolderId);
    if (!BrowseForFolderWithTitleId(owner, kProjectFolderTitle, folder, 0, TRUE)) return;
    const CString name = TextOf(m_nameId);
    const CString project = name.IsEmpty() ? folder : Join(folder, name);
    SetSelected(m_projectFolderId, project);
    // Moves the base as if the folder had been typed. Picking "/q" for the name "Song" while the
    // base is "/p" writes "/q/Song", from which this call takes "/q". Unlike UpdatePath, the next
    // line resets the audio folder even if it lay elsewhere.
    OnProjectFolderChanged();
    SetSelected(m_audioFolderId, Join(project, m_audioSubfolder));
    SetSelected(m_projectFolderId, project);
}

void CGangedProj::BrowseAudioFolder() {
    const HWND owner = m_owner ? m_owner->GetSafeHwnd() : nullptr;
    CString folder = TextOf(m_audioFolderId);
    if (BrowseForFolderWithTitleId(owner, kAudioFolderTitle, folder, 0, TRUE)) SetSelected(m_audioFolderId, folder);
}

// Fail comes last: in MFC it throws, so nothing placed after it would run.
void CGangedProj::Refuse(int id, const CString& text, CDataExchange* pDX) {
    if (const HWND edit = Edit(id)) ::SetFocus(edit);
    dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, 0);
    pDX->PrepareEditCtrl(id);
    pDX->Fail();
}

void CGangedProj::DoDataExchange(CDataExchange* pDX) {
    if (!pDX->m_bSaveAndValidate) {
        for (const auto& [id, value] : {std::pair<int, const CString*>{m_nameId, &m_name},
                                        {m_projectFolderId, &m_projectFolder},
                                        {m_audioFolderId, &m_audioFolder}}) {
            if (const HWND edit = Edit(id)) ::SetWindowTextW(edit, value->GetString());
        }
        return;
    }
    // The checks run from the name to the folders and then to the file, because the path can only
    // be built from parts that have passed.
    m_name = TextOf(m_nameId);
    // "." and ".." would place the project beside or above its folder: no more a name than one
    // holding a separator.
    if (m_name.IsEmpty() || m_name.FindOneOf(u"*?/\\") >= 0 || m_name == u"." || m_name == u"..")
        Refuse(m_nameId, CString(LoadResString(kBadName)), pDX);
    m_projectFolder = TextOf(m_projectFolderId);
    if (m_projectFolder.IsEmpty() || gangedWildcard(m_projectFolder))
        Refuse(m_projectFolderId, CString(LoadResString(kBadFolder)), pDX);
    m_audioFolder = TextOf(m_audioFolderId);
    if (m_audioFolder.IsEmpty() || gangedWildcard(m_audioFolder)) Refuse(m_audioFolderId, CString(LoadResString(kBadFolder)), pDX);
    const CString path = BuildPath();
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as not existing
    // here.
    if (fs::exists(gangedPath(path), ec)) {
        CString text;
        text.Format(u"%s%s", path.GetString(), LoadResString(kExists));
        Refuse(m_nameId, text, pDX);
    }
    // Asked separately from the test on disk, because a document can keep a path whose file is no
    // longer there.
    if (gangedOpenAnywhere(path)) Refuse(m_nameId, CString(LoadResString(kAlreadyOpen)), pDX);
}

// Adds the extension only when the last component has no dot: "Song" gets it, "Song.v2" stays as
// it is. Dots in the folders above do not count. The result is kept for GetFullPath, which returns
// the path of the latest call.
CString CGangedProj::BuildPath() {
    CString path = Join(m_projectFolder, m_name);
    if (gangedLast(path).Find(u'.') < 0) path += CString(LoadResString(kProjectExtension));
    m_fullPath = path;
    return m_fullPath;
}

// Sets `*created` only when it makes the folder and never clears it. A second Commit that finds
// the folder made by the first one therefore still reports it as created.
BOOL CGangedProj::MakeUsable(const CString& folder, BOOL* created) {
    std::error_code ec;
    const fs::path where = gangedPath(folder);
    if (fs::is_directory(where, ec)) {
        if ((fs::status(where, ec).permissions() & fs::perms::owner_write) != fs::perms::none) return TRUE;
        CString text;
        text.Format(LoadResString(kReadOnly), folder.GetString());
        dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, 0);
        return FALSE;
    }
    // create_directories also makes missing parents. It returns false when there was nothing to
    // make, so the second test accepts a folder that has appeared in the meantime.
    if (fs::create_directories(where, ec) || fs::is_directory(where)) {
        *created = TRUE;
        return TRUE;
    }
    const std::u16string reason = platform::text::fromUtf8(ec ? ec.message() : std::string());
    CString text;
    text.Format(LoadResString(kNotMade), folder.GetString(), (u"\n" + reason).c_str());
    dialogs::MessageBoxWithHelp(text.GetString(), MB_ICONEXCLAMATION, 0);
    return FALSE;
}

// Handles the project folder first and stops at the first failure. If the audio folder fails, a
// project folder made just before stays on disk, and GetProjectFolderCreated tells the caller so.
BOOL CGangedProj::Commit() {
    if (!MakeUsable(m_projectFolder, &m_projectFolderCreated)) {
        if (const HWND edit = Edit(m_projectFolderId)) ::SetFocus(edit);
        return FALSE;
    }
    // Remembers the folder above the project as the current one: "/p" for "/p/Song". This happens
    // once the project folder is usable, even if the audio folder fails afterwards.
    if (auto* app = dynamic_cast<CQuorvaneApp*>(AfxGetApp()))
        app->GetUserFolder(CQuorvaneApp::kWrkFolder).SetCurrentPath(gangedParent(m_projectFolder).GetString());
    if (!MakeUsable(m_audioFolder, &m_audioFolderCreated)) {
        if (const HWND edit = Edit(m_audioFolderId)) ::SetFocus(edit);
        return FALSE;
    }
    return TRUE;
}

// The flag is kept for IsEnabled; DoDataExchange and Commit do not read it, so the owner asks
// before calling them.
void CGangedProj::EnableControls(BOOL enable) {
    for (int id : {m_nameId, m_projectFolderId, m_audioFolderId})
        if (const HWND edit = Edit(id)) ::EnableWindow(edit, enable ? TRUE : FALSE);
    m_enabled = enable ? TRUE : FALSE;
}
