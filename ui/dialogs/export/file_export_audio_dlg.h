// CFileExportAudioDlg: the file dialog of File > Export > Audio. The user
// picks the target folder, name and type (WAVE, broadcast WAVE, RealAudio,
// Windows Media, MP3, then every registered external encoder) and, in the
// panel beside it, the mixdown's sources, channel format, sample rate, bit
// depth and include flags. It edits the bounce settings in place; before it
// closes it checks the format against the type and asks before existing
// files are replaced. User-interface thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/ui/dialogs/file_dlg_edit_hook.h"
#include "interfaces/export_audio_dialog.h"
#include "platform/com/guid.h"
#include "ui/commands/mix_dlg_hlpr.h"

class BOUNCE_SETTINGS;
class CQuorvaneDoc;

class CFileExportAudioDlg : public CFileDlgWithEditHook, public CMixDlgHlpr {
public:
    static constexpr UINT kTemplate = 259, kHelpId = 618;
    static constexpr int kChannelFormat = 1454, kSampleRate = 1015, kBitDepth = 2031;
    static constexpr UINT kFilter = 17107, kTitle = 18038, kOkText = 18044, kSampleRates = 18793,
                          kChannelFormatText[4] = {18072, 18073, 18074, 18103};
    static constexpr UINT kRealAudioFormat = 17053, kMp3Format = 16954, kFilesList = 17050, kReplaceOne = 17051,
                          kSomeExist = 17052, kCannotWrite = 16433;
    // The five types of the program's own; external encoders follow from 6.
    static constexpr int kBuiltInTypes = 5;

    // The project is the document's unless given.
    CFileExportAudioDlg(CQuorvaneDoc* document, BOUNCE_SETTINGS* settings, CWnd* parent, CSeq* project = nullptr);

    BOOL OnInitDialog() override;
    void OnTypeChange() override;
    BOOL OnFileNameOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // The filter list as the dialog offers it (NUL-separated pairs).
    const std::u16string& Filter() const { return m_filter; }
    // Moves the settings into the controls (FALSE) or back (TRUE); FALSE when
    // a value was refused.
    BOOL UpdateData(BOOL save);
    void FillChannelFormatCombo();
    // A preset chosen in combo 2110: the channel format, source kind and include flags always,
    // type, rate and depth only when both the settings and the preset are a file export's.
    void ApplySelectedPreset();

    // The path of several outputs: "*" goes before the extension of the file
    // name (not before a dot of a folder), or at its end without one.
    static std::u16string MultiFilePattern(const std::u16string& path);

private:
    DWORD FilterIndex() const;

    std::u16string m_filter;
    std::u16string m_title;
    std::u16string m_folder;
};

// The dialog as the program registers it for the bounce-to-file command.
class CProgramExportAudioDialog final : public IExportAudioDialog {
public:
    static constexpr UINT kRealAudioMissing = 17111, kRealAudioNotReady = 16960;
    // The Windows Media options cannot list the runtime's profiles.
    static constexpr UINT kWmaNoProfiles = 17713;
    int RunExportAudio(CSeq* project, BOUNCE_SETTINGS* settings) override;
    BOOL AskMp3Options(CSeq* project, IUnknown* rendererProperties) override;
    // The choice of a confirmed export is kept for the next: its list kind always, its codec
    // and format indexes when the next is of the same channel count and opens on the same
    // list kind. A kind offering no pair gives way to the other when that one offers pairs;
    // no list at all shows 17713 and stops the export.
    BOOL AskWmaOptions(CSeq* project, IUnknown* rendererProperties, int channels) override;
    // Without the encoder library 17111 and FALSE; the settings sheet cancelled: TRUE, nothing
    // written; else the encode's outcome (16960 when it could not start and the audio layer
    // reported an error other than an abort).
    BOOL ExportRealAudio(const WCHAR* input, const WCHAR* output, const WAVEFORMATEX* format,
                         CSeq* project) override;

    // The encoder library to bind; empty: the one in the program's folder.
    std::filesystem::path realAudioLibrary;

    // The last confirmed Windows Media choice: codec and format indexes (-1: none), the list
    // kind and the channel count it was made for.
    struct WmaChoice {
        int codecIndex = -1, formatIndex = -1, listFlag = 1, channels = 0;
    };
    WmaChoice lastWma;
};
