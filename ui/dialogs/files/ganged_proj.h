// CGangedProj: three edits of a dialog kept in step for a project that gets a folder of its own:
// the project's name, its folder and its audio folder. Typing the name moves both folders under
// a common base folder (which starts at the projects folder); a folder typed elsewhere moves the
// base; browse buttons pick folders. The owner's data exchange checks the three texts and refuses
// a project file that exists or is open already; Commit makes the two folders. Embedded in the
// dialog that owns the edits (File New, unbundling, the import of interchange files). Folders are
// joined with '/'. UI thread only.
#pragma once

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

class CDataExchange;
class CDialog;

class CGangedProj {
public:
    static constexpr int kNameEdit = 2096, kProjectFolderEdit = 2093, kAudioFolderEdit = 2097;

    CGangedProj() = default;
    virtual ~CGangedProj() = default;

    // Takes the owner's three edits, starts the base and both folders at the projects folder
    // (the audio folder inside it), clears the created flags and loads the owner's controls.
    void Attach(CDialog* owner, int nameId, int projectFolderId, int audioFolderId);
    // The name the owner proposes before it loads its controls.
    void SetName(const CString& name) { m_name = name; }

    // The name edit's text changed: both folders follow it unless the audio folder lies elsewhere.
    void UpdatePath();
    // The project folder edit was left: an empty one is refilled, another text moves the base.
    void OnProjectFolderChanged();
    // The audio folder edit was left: an empty one is refilled from the project folder.
    void OnAudioFolderChanged();
    // The folder pickers of the two folders.
    void BrowseProjectFolder();
    void BrowseAudioFolder();

    // Loads the edits, or reads and checks them (a refusal shows its message, focuses the edit
    // and fails the exchange).
    void DoDataExchange(CDataExchange* pDX);
    // The project file's path: project folder, name and the project extension.
    CString BuildPath();
    // Makes the project folder and the audio folder; TRUE when both can be written to.
    BOOL Commit();
    // Enables or disables the three edits; a disabled path is neither checked nor committed.
    void EnableControls(BOOL enable);
    BOOL IsEnabled() const { return m_enabled; }

    const CString& GetName() const { return m_name; }
    const CString& GetProjectFolder() const { return m_projectFolder; }
    const CString& GetAudioFolder() const { return m_audioFolder; }
    const CString& GetBase() const { return m_base; }
    const CString& GetFullPath() const { return m_fullPath; }
    BOOL GetProjectFolderCreated() const { return m_projectFolderCreated; }
    BOOL GetAudioFolderCreated() const { return m_audioFolderCreated; }

    // `folder`, a '/' only when it does not end with one, and `part`.
    static CString Join(const CString& folder, const CString& part);

private:
    HWND Edit(int id) const;
    CString TextOf(int id) const;
    void SetSelected(int id, const CString& text);
    // Whether `text` begins with the base, case folded, over the base's length.
    bool BeginsWith(const CString& text, const CString& start) const;
    // Makes the folder usable; FALSE (after the message) when it cannot be written to or made.
    BOOL MakeUsable(const CString& folder, BOOL* created);
    void Refuse(int id, const CString& text, CDataExchange* pDX);

    CDialog* m_owner = nullptr;
    int m_nameId = kNameEdit, m_projectFolderId = kProjectFolderEdit, m_audioFolderId = kAudioFolderEdit;
    CString m_name;
    CString m_projectFolder;
    CString m_audioFolder;
    CString m_base;
    CString m_audioSubfolder;
    CString m_fullPath;
    BOOL m_projectFolderCreated = FALSE;
    BOOL m_audioFolderCreated = FALSE;
    BOOL m_enabled = TRUE;
};
