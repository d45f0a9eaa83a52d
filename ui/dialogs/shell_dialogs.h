// The program's IShellDialogs: the set-up dialogs and reports that this library offers to the
// main window: the dropout report, File New (CFileNewDlg), unbundling (CUnBundleDlg), File Open
// (CFileOpenDlg), Save As (CFileSaveDlg), the global and audio options sheets, the meter options, the MIDI devices (CMidiPortsDlg), Window Layouts (CWindowLayoutsDlg), the statistics
// (CFileStatsDlg), the project's audio files (CProjectFilesDlg), the plug-ins a project could not
// create (CMissingPlugInsDlg) and the import choices of
// interchange files (CUnpackOMFDlg); every other dialog answers "not here", which leaves its
// command disabled or the shell on its own road. UI thread only.
#pragma once

#include "interfaces/shell_dialogs.h"
#include "platform/ui/win_types.h"

class CProgramShellDialogs final : public IShellDialogs {
public:
    BOOL HasDialog(Dialog which) override;
    // Never called for a dialog HasDialog refuses; answers -1 then.
    std::intptr_t RunDialog(Dialog which, CWnd* parent) override;
    std::intptr_t RunDropoutReport(BOOL* showAgain, CWnd* parent) override;
    // File New runs CFileNewDlg and File Open CFileOpenDlg; a dialog that is not built is refused
    // by HasDialog and answers IDCANCEL.
    LONG_PTR RunFileNew(HWND parent, const std::u16string& startFolder, FileNewChoice* choice) override;
    LONG_PTR RunFileOpen(HWND parent, UINT* fileType, std::u16string* path) override;
    LONG_PTR RunUnBundle(HWND parent, const std::u16string& bundlePath, UnBundleChoice* choice) override;
    LONG_PTR RunMissingPlugIns(HWND parent, const std::vector<std::u16string>& names) override;
    // CWindowLayoutsDlg with the program's two layout options.
    LONG_PTR RunWindowLayouts(HWND parent, CDocument* document, std::u16string* name, std::int32_t* kind) override;
    // CFileStatsDlg showing the text.
    LONG_PTR RunFileStats(HWND parent, const std::u16string& text) override;
    // CFileSaveDlg.
    LONG_PTR RunFileSaveAs(HWND parent, FileSaveAsChoice* choice) override;
    // CProjectFilesDlg over the project's audio files.
    LONG_PTR RunProjectFiles(HWND parent, const ProjectFilesInfo& info) override;
    // CUnpackOMFDlg for the project the file is imported into.
    LONG_PTR RunUnpackOmf(HWND parent, const std::u16string& path, CSeq* seq, UnpackOmfChoice* choice) override;
    // CAutomationRecordModeDlg without a parent.
    LONG_PTR RunAutomationRecordMode(ITimePropertyHostProvider* timeHost, AutomationRecordChoice* choice) override;
    void RunImportMidi(CDocument* document) override;
};
