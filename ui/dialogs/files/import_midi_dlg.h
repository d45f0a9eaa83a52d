// CImportMidiDlg: the open-file dialog of File > Import > MIDI. Below the file dialog's own
// controls it shows the chosen file's format, its number of tracks and its loop information
// (or why there is none); its preview button, enabled only for MIDI files, not for pattern
// files, plays the chosen file to the engine's first MIDI output and stops it again. The
// button shows "play" again only once the player's completion notice has come. The extra
// controls follow the dialog's size: the buttons in the OK button's column, the rest in the
// file-name label's. RunImportMidiDialog runs the whole command: after OK the file is read into
// the clipboard record and pasted at the now time on the current track as one undo step. UI
// thread.
#pragma once

#include <string>

#include "ui/dialogs/files/midi_file_info.h"
#include "ui/dialogs/files/midi_file_preview.h"
#include "ui/framework/dialogs/file_dialog_ex.h"

class CQuorvaneMFCDoc;

class CImportMidiDlg : public CFileDialogEx {
public:
    static constexpr UINT kTemplate = 990;
    static constexpr int kFormatText = 1259, kTrackCount = 2228, kLoopText = 2226, kPreview = 2227,
                         kHelp = 57670;
    static constexpr UINT kNotMidiPattern = 16249, kPreviewIdle = 16438, kPreviewPlaying = 16833,
                          kPreviewFailed = 16934, kDefaultExt = 16714, kFilterText = 17576,
                          kTitleText = 17578, kPatternExt = 17584, kLoopFormat = 18457,
                          kRootFormat = 18458, kNotMidi = 18459, kRootPresent = 18930, kNoRoot = 18931,
                          kFormatFormat = 18932;
    static constexpr UINT kHelpContext = 132062;

    CImportMidiDlg(CQuorvaneMFCDoc* document, LPCWSTR fileName, CWnd* parent);

    // 1 for a MIDI file, 2 for a pattern file (by its extension, in any case).
    static int FileKindOf(const std::u16string& path);
    int GetFileKind() const { return m_fileKind; }

    void OnInitDone() override;
    void OnFileNameChange() override;
    void OnTypeChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void ShowFileInfo(const std::u16string& path);
    static BOOL ReadFileInfo(const std::u16string& path, MidiFileInfo* info);
    // Starts the preview of the selected file, or asks the playing one to stop.
    void TogglePreview();
    // Ends the preview (on the player's completion notice, and when the dialog closes).
    void StopPreview();
    void LayoutControls();
    BOOL IsPreviewPlaying() const { return m_playing; }

private:
    std::u16string CurrentPath() const;
    void FocusFileName();

    CQuorvaneMFCDoc* m_document;
    BOOL m_playing = FALSE;
    int m_fileKind = 1;
    BOOL m_layingOut = FALSE;
    std::u16string m_filter;
    std::u16string m_title;
    std::u16string m_folder;
    CMidiFilePreview m_preview;
};

// Reads the file into the clipboard record (a pattern file through the pattern reader) and
// pastes it into the document's project at `ticks` from the track at `trackIndex`, as one
// step of the document's undo history. TRUE when the paste was done.
BOOL ImportMidiIntoProject(CQuorvaneMFCDoc* document, const std::u16string& path, std::int32_t ticks,
                           std::int32_t trackIndex, BOOL pattern);
// The whole command: the dialog, then the import at the now time on the current track.
void RunImportMidiDialog(CQuorvaneMFCDoc* document);
