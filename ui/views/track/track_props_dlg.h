// CTrackPropsDlg: the track properties dialog. It shows a track's name, MIDI output port,
// channel, bank-select method, bank, patch, key, velocity and time offsets, its input and its
// event count. The MIDI settings take effect on the track while the dialog is open, so that
// the user hears them; Cancel puts every one of them back. After OK the runner
// (ApplyTrackSettingsDialog) writes the dialog's answer into the track.
// Colours, the owner-drawn lists and the patch browser button are not part of this dialog yet.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "model/seq/midi_input_filter.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"

class CQuorvaneDoc;
class CTrack;

// Reads a bank or patch field: the text must begin with a digit, else -1 (none); the number
// saturates at `maximum` however many digits it has.
std::int32_t ParseBankPatchField(const WCHAR* text, std::int32_t maximum);

class CTrackPropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 298;
    static constexpr int kTitle = 1021;
    static constexpr int kName = 1163;
    static constexpr int kOutput = 1425;
    static constexpr int kChannel = 1197;
    static constexpr int kMethod = 1431;
    static constexpr int kBank = 1432;
    static constexpr int kPatch = 1128;
    static constexpr int kKeyOffset = 1151;
    static constexpr int kVelocityOffset = 1146;
    static constexpr int kTimeOffset = 2006;
    static constexpr int kInput = 1045;
    static constexpr int kEventCount = 2054;

    CTrackPropsDlg(CQuorvaneDoc* doc, CTrack* track, CWnd* parent);

    // The fields the runner fills before the dialog opens and reads after OK.
    std::int32_t m_audioInput = -1;
    CMidiInputFilter m_filter;
    std::int32_t m_output = 0;
    std::int32_t m_channel = -1;
    std::int32_t m_method = -1;
    std::int32_t m_bank = -1;
    std::int32_t m_patch = -1;
    std::int32_t m_velocityOffset = 0;
    CPropPitchOfs m_keyOffset{0, -127, 127};
    CPropInt m_timeOffset{0, INT32_MIN, INT32_MAX};
    CPropText m_name{CString(), 0x7FFFFFFF};

    BOOL IsMidiTrack() const;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;

private:
    HWND Item(int id) const;
    CString ItemText(int id) const;
    void FillPatchList(std::int32_t patch);
    void FillBankList(std::int32_t bank);
    void OnOutputPicked();
    void OnBankTyped();
    void OnBankPicked();
    void OnPatchPicked();
    void OnKeyOffsetEdited();
    void OnVelocityOffsetEdited();
    void OnInputClicked();
    void RefreshStrip();

    CQuorvaneDoc* m_doc;
    CTrack* m_track;
    BOOL m_ready = FALSE;
    BOOL m_inBankEdit = FALSE;
    // The track's values when the dialog opened, put back on Cancel.
    struct Opening {
        std::int32_t port, channel, bank, patch, keyOffset, velocityOffset, method;
    } m_opening{};
};

// CTrackPortDlg: asks for a track's new output, a bus (the buses of topology lists 0 and 2) or a
// MIDI output port ("%d-%s", numbered from 1). After OK the bus value holds the chosen bus's id
// and the port value the chosen port, each 0x7FFFFFFF when nothing is chosen.
class CTrackPortDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 295;
    static constexpr int kBusList = 1928;
    static constexpr int kPortList = 2036;
    static constexpr std::int32_t kNothing = 0x7FFFFFFF;

    CTrackPortDlg(CQuorvaneDoc* doc, std::int32_t* bus, std::int32_t* port, BOOL busesEnabled, BOOL portsEnabled,
                  CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CQuorvaneDoc* m_doc;
    std::int32_t* m_busValue;
    std::int32_t* m_portValue;
    BOOL m_busesEnabled;
    BOOL m_portsEnabled;
};

// Runs the track properties dialog over a track and applies its answer after OK (output,
// channel, bank, patch, offsets, name, input), then tells the views. Answers 0.
int ApplyTrackSettingsDialog(CQuorvaneDoc* doc, CTrack* track, CWnd* parent);
