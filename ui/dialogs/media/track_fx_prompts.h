// The questions asked when a track is inserted without a current track to copy its kind from
// (CInsertTrackTypeDlg: 0 audio, 1 MIDI) and when a track's audio or MIDI effects are applied
// (CApplyAudioFxDlg, CApplyMidiFxDlg: the apply command's one switch, on at first). The edit
// commands and the track view reach them through IEditCommandPrompts. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CInsertTrackTypeDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 765;
    static constexpr int kFirstKind = 1701;
    static constexpr std::int32_t kAudio = 0, kMidi = 1;

    explicit CInsertTrackTypeDlg(CWnd* pParent);

    std::int32_t GetKind() const { return m_kind.Get(); }

private:
    CPropInt m_kind{kAudio, kAudio, kMidi};
};

// The two apply dialogs differ only in their template.
class CApplyFxDlg : public CGenDialog {
public:
    static constexpr int kOption = 1750;

    BOOL GetOption() const { return m_option.Get(); }

protected:
    CApplyFxDlg(UINT nIDTemplate, CWnd* pParent);

private:
    CPropBool m_option{TRUE};
};

class CApplyAudioFxDlg : public CApplyFxDlg {
public:
    static constexpr UINT kTemplate = 607;
    explicit CApplyAudioFxDlg(CWnd* pParent) : CApplyFxDlg(kTemplate, pParent) {}
};

class CApplyMidiFxDlg : public CApplyFxDlg {
public:
    static constexpr UINT kTemplate = 557;
    explicit CApplyMidiFxDlg(CWnd* pParent) : CApplyFxDlg(kTemplate, pParent) {}
};
