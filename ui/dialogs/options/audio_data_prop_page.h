// CAudioDataPropPage: the audio data page of the global options sheet: the folder new project
// audio is written to and the waveform-picture folder, each with a browse button, and five
// switches about importing audio and broadcast-wave files. The page holds the values and makes
// sure both folders exist before it lets go (offering to create a missing one); the sheet fills
// it and applies the values after OK. UI thread only.
#pragma once

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

class CAudioDataPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 645;
    static constexpr int kAudioFolder = 1018;
    static constexpr int kPictureFolder = 1067;
    static constexpr int kBrowseAudio = 1058;
    static constexpr int kBrowsePicture = 1059;
    static constexpr int kAlwaysCopyAudio = 2095;
    static constexpr int kAllowPerProjectAudio = 2092;
    static constexpr int kUseBwfTimestamps = 2096;
    static constexpr int kExportBwf = 2097;
    static constexpr int kAddOfsToBwfTimestamps = 2186;
    static constexpr UINT kAudioPickerTitle = 17072;
    static constexpr UINT kPicturePickerTitle = 17073;
    static constexpr UINT kCannotHaveFolder = 17653;
    static constexpr UINT kAskMakeFolder = 18090;

    explicit CAudioDataPropPage(CWnd* parent = nullptr);

    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnBrowseAudioFolder();
    void OnBrowsePictureFolder();

    CPropText m_audioFolder{CString(), 2147483647};
    CPropText m_pictureFolder{CString(), 2147483647};
    CPropBool m_alwaysCopyAudio{FALSE};
    CPropBool m_allowPerProjectAudio{FALSE};
    CPropBool m_useBwfTimestamps{FALSE};
    CPropBool m_exportBwf{FALSE};
    CPropBool m_addOfsToBwfTimestamps{FALSE};

private:
    void browse(CPropText& value, int edit, UINT title);
    // Creates a missing folder (asking first); false with the message shown when it cannot be had.
    bool haveFolder(const CString& folder);
};
