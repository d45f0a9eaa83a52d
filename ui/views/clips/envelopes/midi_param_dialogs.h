// The two small dialogs that name one MIDI parameter of a track by kind (1 pitch wheel, 2
// channel aftertouch, 3 controller, 4 RPN, 5 NRPN), number and channel, over the three
// controller pickers that the MIDI editing views register. CMidiToShapesDialog chooses what the
// MIDI-to-shapes command converts (any channel allowed); CMidiEnvelopeDialog the parameter that
// a MIDI envelope or a strip's controller knob drives (always a real channel). Callers may
// preset m_nKind, m_nNumber and m_nChannel and read them after IDOK. Without a registered picker
// creator DoModal answers IDCANCEL at once. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "interfaces/controller_picker_creator.h"
#include "interfaces/midi_to_shapes_dialog.h"
#include "platform/ui/cdialog.h"

class CTrack;

class CMidiParamDialogBase : public CDialog {
public:
    static constexpr int kTypeBox = 2008;
    static constexpr int kNumberBox = 1221;
    static constexpr int kChannelBox = 1197;

    LONG_PTR DoModal() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    std::int32_t m_nKind = 3;
    std::int32_t m_nNumber = 0;
    std::int32_t m_nChannel;

protected:
    // `anyChannel`: the channel list offers its all-channels entry.
    CMidiParamDialogBase(UINT templateId, CWnd* parent, IProjectDocument* document, CTrack* track,
                         BOOL anyChannel, std::int32_t channel);
    void OnKindChange();
    void OnChannelChange();
    HWND Control(int id) const;

    std::unique_ptr<IControllerTypePicker> m_typeBox;
    std::unique_ptr<IControllerNumberPicker> m_controllerBox;
    std::unique_ptr<IControllerChannelPicker> m_channelBox;

private:
    BOOL m_bound = FALSE;
};

class CMidiToShapesDialog : public CMidiParamDialogBase {
public:
    static constexpr UINT kTemplate = 854;
    // The parent may be null; the track names the instrument of the number list.
    CMidiToShapesDialog(CWnd* parent, IProjectDocument* document, CTrack* track);
    BOOL OnInitDialog() override;
    void OnOK() override;
};

class CMidiEnvelopeDialog : public CMidiParamDialogBase {
public:
    static constexpr UINT kTemplate = 710;
    CMidiEnvelopeDialog(CWnd* parent, IProjectDocument* document, CTrack* track);
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// Runs CMidiToShapesDialog for the MIDI-to-shapes command, starting from the caller's choice.
class CMidiToShapesDialogService final : public IMidiToShapesDialog {
public:
    bool Run(IProjectDocument* document, std::int32_t trackId, MidiToShapesChoice* choice) override;
};
