// Exporting a looping clip as a groove clip: a Standard MIDI File of its own
// that carries the clip's loop (beats, follow-pitch flag, root note).
// CExportMGCDlg asks for the target and shows the clip's loop properties;
// ExportClipAsLoopFile writes the file through a temporary project by the
// safe save (a new file renamed over the target, so an older, longer file
// leaves nothing behind). User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/system/cstring.h"
#include "ui/framework/dialogs/file_dialog_ex.h"

class CQuorvaneMFCDoc;
class CSelection;
class CSeq;
class CStream;

// File > Export > Groove Clip.
inline constexpr UINT kCmdExportGrooveClip = 34991;

class CExportMGCDlg : public CFileDialogEx {
public:
    static constexpr UINT kTemplate = 991, kHelpId = 991;
    static constexpr int kBeats = 2232, kLoopFlag = 2233, kRootNote = 1130;
    static constexpr UINT kDefaultExt = 16714, kFilter = 17577, kTitle = 17579, kYes = 18791, kNo = 18792;

    CExportMGCDlg(LPCWSTR fileName, CWnd* parent);

    void OnInitDone() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The name shown for a root note (modulo 12, "A" first).
    static const WCHAR* RootNoteName(std::int32_t note);

    std::int32_t m_beats = 1;
    std::int32_t m_loopFlag = 0;
    std::int32_t m_rootNote = 0;
    CString m_text;

private:
    void LayOutPanel();

    WCHAR m_filter[128] = {};
    std::u16string m_folder;
    std::u16string m_title;
    std::u16string m_defExt;
};

// Writes the clip with its loop into `path`; true when the file was written.
bool ExportClipAsLoopFile(CStream* clip, const std::filesystem::path& path);

// The export command: the first selected clip of the last track holding a
// selected clip; nothing without one, and nothing past the dialog's
// construction when the clip does not loop. The dialog runs modally; after
// OK the file is written.
void ExportGrooveClip(CSeq* project, CSelection* selection);
// The clip the command exports (null when the selection holds none).
CStream* FindGrooveClip(CSeq* project, CSelection* selection);

// File > Export > Groove Clip on a project document: enabled while the
// selection holds a clip, runs ExportGrooveClip on the document's selection.
void InstallGrooveClipCommandRows(CQuorvaneMFCDoc& doc);
