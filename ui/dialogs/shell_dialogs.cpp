/*
 * Bridges the shell's plain requests (window handles, UTF-16 strings, choice structures) to the
 * program's modal dialog classes. HasDialog tells which requests are served; RunDialog then runs
 * those that need nothing but a parent, while the dialogs that trade data have a method each. Such
 * a method builds its dialog on the stack, loads it before DoModal and reads the results from its
 * members before it goes out of scope. Choice structures are filled only after IDOK, so a
 * cancelled dialog leaves the caller's values as they were. A null window handle means a dialog
 * without a parent.
 */
#include "ui/dialogs/shell_dialogs.h"

#include "platform/ui/dialog.h"
#include "platform/ui/wnd.h"
#include "ui/dialogs/colours/screen_colors_dlg.h"
#include "ui/dialogs/dropout_dlg.h"
#include "ui/dialogs/files/file_new_dlg.h"
#include "ui/dialogs/files/file_open_dlg.h"
#include "ui/dialogs/files/file_save_dlg.h"
#include "ui/dialogs/files/project_files_dlg.h"
#include "ui/dialogs/files/small_file_dialogs.h"
#include "ui/dialogs/files/unbundle_dlg.h"
#include "ui/dialogs/files/unpack_omf_dlg.h"
#include "ui/dialogs/files/window_layouts_dlg.h"
#include "ui/dialogs/media/clean_audio_disk_dlg.h"
#include "ui/dialogs/media/plug_in_prompts.h"
#include "ui/dialogs/options/global_options_sheet.h"
#include "ui/dialogs/options/meter_options_dlg.h"
#include "ui/dialogs/options/audio_options_sheet.h"
#include "ui/dialogs/options/midi_ports_dlg.h"
#include "ui/dialogs/options/automation_record_mode_dlg.h"
#include "ui/dialogs/patches/ini_files_dlg.h"
#include "ui/framework/views/window_instances.h"
#include "ui/dialogs/files/import_midi_dlg.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/app_view.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/shell_state.h"

// Covers two groups: the dialogs RunDialog dispatches and those reached through a method of their
// own. TRUE therefore does not mean that RunDialog takes the value: kFileNew is answered TRUE
// here, yet RunDialog gives -1 for it. A dialog added to either group must be listed here as well.
BOOL CProgramShellDialogs::HasDialog(Dialog which) {
    return which == Dialog::kFileNew || which == Dialog::kUnBundle || which == Dialog::kFileOpen || which == Dialog::kFileSaveAs || which == Dialog::kWindowLayouts ||
                   which == Dialog::kFileStats || which == Dialog::kScreenColors || which == Dialog::kProjectFiles || which == Dialog::kUnpackOmf ||
                   which == Dialog::kMissingPlugIns || which == Dialog::kCleanAudioDisk ||
                   which == Dialog::kIniFiles || which == Dialog::kGlobalOptions || which == Dialog::kMeterOptions ||
                   which == Dialog::kAudioOptions || which == Dialog::kMidiPorts ||
                   which == Dialog::kAutomationRecordMode || which == Dialog::kImportMidi ||
                   which == Dialog::kMidiPortCheck
               ? TRUE
               : FALSE;
}

// The meaning of the result depends on the dialog: some branches pass on what DoModal answered,
// while the global options and the MIDI port check give 0 however they ended.
std::intptr_t CProgramShellDialogs::RunDialog(Dialog which, CWnd* parent) {
    if (which == Dialog::kScreenColors) return RunScreenColorsDialog(parent);
    // The audio options on the page they were left on; 0 after OK tells every project.
    if (which == Dialog::kAudioOptions) return RunAudioOptionsSheet(parent, -1);
    if (which == Dialog::kCleanAudioDisk) {
        // Run without a parent; the caller learns only whether it ended with OK.
        CCleanAudioDiskDlg dialog(nullptr);
        return dialog.DoModal();
    }
    if (which == Dialog::kIniFiles) {
        CIniFilesDlg dialog(parent);
        return dialog.DoModal();
    }
    if (which == Dialog::kGlobalOptions) {
        // The cast gives null for a null parent or one that is not the main frame, and the sheet
        // is then run with that null.
        global_options::RunGlobalOptionsSheet(dynamic_cast<CMainFrame*>(parent), global_options::kLastShownPage);
        return 0;
    }
    if (which == Dialog::kMeterOptions) return RunMeterOptionsDialog(parent);
    if (which == Dialog::kMidiPorts) {
        CMidiPortsDlg dialog(parent);
        return dialog.DoModal();
    }
    if (which == Dialog::kMidiPortCheck) {
        RunStartupMidiPortCheck(parent);
        return 0;
    }
    // Reached also by dialogs HasDialog accepts but which have their own method, such as
    // kFileOpen.
    return -1;
}

std::intptr_t CProgramShellDialogs::RunDropoutReport(BOOL* showAgain, CWnd* parent) {
    CDropoutDlg dlg(parent);
    // A null pointer starts the box cleared, and a nonzero BOOL becomes exactly 1.
    dlg.m_bShowAgain = showAgain && *showAgain ? 1 : 0;
    const std::intptr_t answer = dlg.DoModal();
    // Written back whatever the answer, so a change to the box counts even when the report is not
    // closed with OK.
    if (showAgain) *showAgain = dlg.m_bShowAgain != 0 ? TRUE : FALSE;
    return answer;
}

LONG_PTR CProgramShellDialogs::RunFileNew(HWND parent, const std::u16string& startFolder, FileNewChoice* choice) {
    if (!choice) return IDCANCEL;
    CFileNewDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr, CString(startFolder.c_str()));
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    choice->name = dialog.m_selectedEntry.str();
    choice->perProjectFolder = dialog.m_perProjectAudio != 0;
    // The folder controls count only when the program allows audio folders per project and the
    // dialog left them enabled. Otherwise both paths are emptied and both created flags cleared,
    // so nothing the caller had in them survives an OK.
    const bool folders = shell::GetAllowPerProjectAudio() && dialog.m_ganged.IsEnabled();
    choice->projectPath = folders ? dialog.m_ganged.GetFullPath().str() : std::u16string();
    choice->audioFolder = folders ? dialog.m_ganged.GetAudioFolder().str() : std::u16string();
    choice->createdProjectFolder = folders && dialog.m_ganged.GetProjectFolderCreated();
    choice->createdAudioFolder = folders && dialog.m_ganged.GetAudioFolderCreated();
    return IDOK;
}

LONG_PTR CProgramShellDialogs::RunFileOpen(HWND parent, UINT* fileType, std::u16string* path) {
    // The dialog remembers the row chosen last itself, a cancelled dialog's choice included, so
    // the shell's kind is only answered, not taken.
    CFileOpenDlg dialog(nullptr, parent ? CWnd::FromHandle(parent) : nullptr);
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    if (path) *path = dialog.GetPathName().str();
    // The kind is a static of the dialog class, not a member of this dialog, so it is read
    // straight after the run, before another File Open can change it.
    if (fileType) *fileType = CFileOpenDlg::s_lastFolderKind;
    return IDOK;
}

LONG_PTR CProgramShellDialogs::RunUnBundle(HWND parent, const std::u16string& bundlePath, UnBundleChoice* choice) {
    if (!choice) return IDCANCEL;
    CUnBundleDlg dialog(CString(bundlePath.c_str()), parent ? CWnd::FromHandle(parent) : nullptr);
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    // The folders count only when the dialog checked and made them.
    const bool unpack = dialog.m_unpack != 0 && dialog.m_ganged.IsEnabled() && !dialog.m_ganged.GetFullPath().IsEmpty();
    choice->unpack = unpack;
    // Copying the audio depends on unpacking: with the copy box set but no usable folder, both
    // flags come out false.
    choice->copyAudio = unpack && dialog.m_copyAudio != 0;
    // Without unpacking, the names, folders and created flags keep what the caller had in them;
    // they mean something only when unpack is true.
    if (unpack) {
        choice->projectFolder = dialog.m_ganged.GetProjectFolder().str();
        choice->projectName = dialog.m_ganged.GetName().str();
        choice->audioFolder = dialog.m_ganged.GetAudioFolder().str();
        choice->createdProjectFolder = dialog.m_ganged.GetProjectFolderCreated() != FALSE;
        choice->createdAudioFolder = dialog.m_ganged.GetAudioFolderCreated() != FALSE;
    }
    return IDOK;
}

LONG_PTR CProgramShellDialogs::RunMissingPlugIns(HWND parent, const std::vector<std::u16string>& names) {
    CMissingPlugInsDlg dialog(names, parent ? CWnd::FromHandle(parent) : nullptr);
    return dialog.DoModal();
}

LONG_PTR CProgramShellDialogs::RunWindowLayouts(HWND parent, CDocument* document, std::u16string* name,
                                                std::int32_t* kind) {
    CWindowLayoutsDlg dialog(document, parent ? CWnd::FromHandle(parent) : nullptr);
    // The options start from the program's two global ones.
    dialog.m_closeOld.CopyFrom(CPropBool(GetOnLoadCloseOld()));
    dialog.m_workFiles.CopyFrom(CPropBool(GetLoadFromWrkFiles()));
    // The answer is returned as it came, and each output is optional: a caller may pass null for
    // the name, the kind or both.
    const LONG_PTR answer = dialog.DoModal();
    if (answer == IDOK && name) *name = dialog.m_chosenName.str();
    if (answer == IDOK && kind) *kind = dialog.m_chosenKind;
    return answer;
}

LONG_PTR CProgramShellDialogs::RunFileStats(HWND parent, const std::u16string& text) {
    CFileStatsDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr);
    // Only the first 512 UTF-16 units are shown: a text of 600 loses its last 88, while a shorter
    // one is taken whole, since substr stops at the end.
    dialog.m_text.Parse(text.substr(0, 512).c_str());
    return dialog.DoModal();
}

LONG_PTR CProgramShellDialogs::RunFileSaveAs(HWND parent, FileSaveAsChoice* choice) {
    if (!choice) return IDCANCEL;
    // The choice is input as well as output: its type and path preset the dialog, an empty path
    // being passed as null. The type picked goes to chosenType, so fileType still holds what was
    // asked for.
    CFileSaveDlg dialog(choice->fileType, choice->path.empty() ? nullptr : choice->path.c_str(),
                        parent ? CWnd::FromHandle(parent) : nullptr);
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    choice->path = dialog.GetPathName().str();
    choice->chosenType = dialog.m_chosenType;
    choice->copyAudio = dialog.m_copyAudio != FALSE;
    choice->clipPerFile = dialog.m_clipPerFile != FALSE;
    choice->audioFolder = dialog.m_audioFolder.str();
    return IDOK;
}

LONG_PTR CProgramShellDialogs::RunProjectFiles(HWND parent, const ProjectFilesInfo& info) {
    CProjectFilesDlg dialog(info, parent ? CWnd::FromHandle(parent) : nullptr);
    return dialog.DoModal();
}

LONG_PTR CProgramShellDialogs::RunUnpackOmf(HWND parent, const std::u16string& path, CSeq* seq, UnpackOmfChoice* choice) {
    if (!choice) return IDCANCEL;
    CUnpackOMFDlg dialog(seq, CString(path.c_str()), parent ? CWnd::FromHandle(parent) : nullptr);
    // The formats must be set before DoModal. The results go to sampleRate and bitDepth, apart
    // from the file's own values passed in here.
    dialog.SetFormats(choice->fileRateNumerator, choice->fileRateDenominator, choice->fileBitDepth, choice->driverRate,
                      choice->offeredRates);
    if (dialog.DoModal() != IDOK) return IDCANCEL;
    choice->sampleRate = dialog.m_options.sampleRate;
    choice->bitDepth = dialog.m_options.bitDepth;
    choice->tempo = dialog.m_options.tempo;
    // Folders count only if the dialog uses them at all, the per-project box is set and the
    // controls are enabled. When one of these fails, only perProjectFolder is written, as false,
    // and the paths keep their old contents.
    const bool folders = dialog.m_useFolders && dialog.m_perProject != 0 && dialog.m_ganged.IsEnabled();
    choice->perProjectFolder = folders;
    if (folders) {
        choice->projectPath = dialog.m_ganged.GetFullPath().str();
        choice->audioFolder = dialog.m_ganged.GetAudioFolder().str();
        choice->createdProjectFolder = dialog.m_ganged.GetProjectFolderCreated() != FALSE;
        choice->createdAudioFolder = dialog.m_ganged.GetAudioFolderCreated() != FALSE;
    }
    return IDOK;
}

LONG_PTR CProgramShellDialogs::RunAutomationRecordMode(ITimePropertyHostProvider* timeHost, AutomationRecordChoice* choice) {
    if (!timeHost || !choice)
        return IDCANCEL;
    CAutomationRecordModeDlg dialog(timeHost, nullptr);
    // The mode arrives as a plain number, so it is checked before the cast: a value outside TOUCH
    // to AUTOPUNCH starts the dialog at TOUCH instead of the nearest limit.
    dialog.m_mode = CPropEnum<AUTOMATION_RECORDMODE>(
        choice->mode >= AUTOMATION_RECORDMODE_TOUCH && choice->mode <= AUTOMATION_RECORDMODE_AUTOPUNCH
            ? static_cast<AUTOMATION_RECORDMODE>(choice->mode)
            : AUTOMATION_RECORDMODE_TOUCH,
        AUTOMATION_RECORDMODE_TOUCH, AUTOMATION_RECORDMODE_AUTOPUNCH);
    // Both punch times are tied to the caller's time host, which is why a null host is refused
    // above. 0x7FFFFFFF is the largest signed 32-bit number.
    dialog.m_punchIn = CPropTime(timeHost, choice->punchIn, 0, 0x7FFFFFFF, FALSE);
    dialog.m_punchOut = CPropTime(timeHost, choice->punchOut, 0, 0x7FFFFFFF, FALSE);
    const LONG_PTR answer = dialog.DoModal();
    if (answer != IDOK)
        return answer;
    choice->mode = dialog.m_mode.Get();
    choice->punchIn = dialog.m_punchIn.Get();
    choice->punchOut = dialog.m_punchOut.Get();
    return answer;
}

void CProgramShellDialogs::RunImportMidi(CDocument* document) {
    // A null document, or one of another class, reaches the import dialog as null.
    RunImportMidiDialog(dynamic_cast<CQuorvaneMFCDoc*>(document));
}
