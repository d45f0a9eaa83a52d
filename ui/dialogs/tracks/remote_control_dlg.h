// CConsoleRemoteControlDlg: which MIDI message drives a console or panel control: the message
// kind (nine radio buttons), the controller, RPN or NRPN number, the note, the bytes before and
// after a system-exclusive value, and the channel. Learn takes all of these from the last
// message the project's MIDI input connection manager received. The caller's settings record
// is written only on OK. The manager learns while the dialog exists. UI thread only.
#pragma once

#include <cstdint>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"
#include "ui/views/midi/remote_control_props.h"

class CMidiInConnectionMgr;

class CConsoleRemoteControlDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 387;
    static constexpr int kNoteA = 1606;
    static constexpr int kNoteB = 1607;
    static constexpr int kControllerValue = 1608;
    static constexpr int kRpnValue = 1609;
    static constexpr int kNrpnValue = 1610;
    static constexpr int kBytesBefore = 1987;
    static constexpr int kBytesAfter = 1988;
    static constexpr int kChannel = 1611;
    static constexpr int kLearn = 1335;
    // The radio of each kind 0..8 and the value control it enables (0: none, -1: both byte
    // strings).
    static constexpr int kRadios[9] = {1152, 1195, 1194, 1984, 1985, 1986, 1605, 1603, 1604};
    static constexpr int kKindControls[9] = {kControllerValue, kNrpnValue, kRpnValue, -1, -1, -1, 0, kNoteA, kNoteB};
    static constexpr int kValueControls[7] = {kNoteA, kNoteB, kControllerValue, kRpnValue, kNrpnValue,
                                              kBytesBefore, kBytesAfter};

    // `learn` may be null (Learn then does nothing).
    CConsoleRemoteControlDlg(CRemoteControlProps* record, CMidiInConnectionMgr* learn);
    ~CConsoleRemoteControlDlg() override;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    // The kind's radio handler: the kind becomes the dialog's, only its value control and
    // (unless a system-exclusive kind) the channel are enabled.
    void SelectKind(std::int32_t kind);
    // Checks the dialog's kind and enables its controls; any other kind disables all values.
    void UpdateKindButtons();
    void OnLearn();

    std::int32_t GetKind() const { return m_kind; }
    std::int32_t GetChannel() const { return m_channel; }

    CPropPitch m_noteA{0, 0, 0, 127};
    CPropPitch m_noteB{0, 0, 0, 127};
    CPropInt m_controller{0, 0, 127};
    CPropInt m_rpn{0, 0, 16383};
    CPropInt m_nrpn{0, 0, 16383};
    CPropHexText m_before{0, nullptr};
    CPropHexText m_after{0, nullptr};

private:
    void EnableControl(int id, BOOL on);
    void RestartLearning();

    CRemoteControlProps* m_record;
    CMidiInConnectionMgr* m_learn;
    std::int32_t m_kind = CRemoteControlProps::kNoteToggle;
    std::int32_t m_channel = 0;
};
