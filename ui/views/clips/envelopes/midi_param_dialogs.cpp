/*
 * Both dialogs share a base that creates three picker objects before any window exists, binds them
 * to the combo boxes during the first data exchange and refills them when the kind or channel
 * changes. The derived classes fill the lists from the public members in OnInitDialog and read the
 * choice back into them in OnOK. The service finds the track, runs the shapes dialog and passes
 * the result to the caller only after OK.
 */
#include "ui/views/clips/envelopes/midi_param_dialogs.h"

#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"

// A missing creator leaves all three pickers null, which DoModal detects. Without a track the
// number picker is made for port 0 and channel 0.
CMidiParamDialogBase::CMidiParamDialogBase(UINT templateId, CWnd* parent, IProjectDocument* document,
                                           CTrack* track, BOOL anyChannel, std::int32_t channel)
    : CDialog(templateId, parent), m_nChannel(channel) {
    IControllerPickerCreator* creator = GetControllerPickerCreator();
    if (!creator)
        return;
    const std::int32_t port = track ? track->GetStrip().GetOutputPort() : 0;
    const std::int32_t trackChannel = track ? track->GetMidiChannel() : 0;
    // The kind list never offers velocity here.
    m_typeBox = creator->CreateTypePicker(FALSE);
    m_controllerBox = creator->CreateNumberPicker(document, port, trackChannel);
    m_channelBox = creator->CreateChannelPicker(anyChannel);
}

// This test is what lets the other methods use the pickers without null checks, so the dialogs
// must be opened through DoModal.
LONG_PTR CMidiParamDialogBase::DoModal() {
    if (!m_typeBox || !m_controllerBox || !m_channelBox)
        return IDCANCEL;
    return CDialog::DoModal();
}

HWND CMidiParamDialogBase::Control(int id) const { return ::GetDlgItem(m_hWnd, id); }

void CMidiParamDialogBase::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // Data exchange runs again when OK is pressed, but the pickers are to be attached once. If one
    // attachment fails, the later ones are skipped and m_bound stays false, so the next exchange
    // tries again.
    if (m_bound)
        return;
    m_bound = m_typeBox->AttachToDialog(m_hWnd, kTypeBox) && m_controllerBox->AttachToDialog(m_hWnd, kNumberBox) &&
              m_channelBox->AttachToDialog(m_hWnd, kChannelBox);
}

BOOL CMidiParamDialogBase::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == kTypeBox) {
        OnKindChange();
        return TRUE;
    }
    if (HIWORD(wParam) == CBN_SELCHANGE && LOWORD(wParam) == kChannelBox) {
        OnChannelChange();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Both dependent lists are rebuilt from the new kind; the number list gets -1 because the old
// number belonged to the former kind.
void CMidiParamDialogBase::OnKindChange() {
    const std::int32_t kind = m_typeBox->GetSelectedKind();
    m_controllerBox->Fill(kind, -1);
    m_channelBox->Fill(kind != 0 ? TRUE : FALSE);
}

// The box keeps its entries while the kind stays, so the new channel's names show from the
// next change of kind on.
void CMidiParamDialogBase::OnChannelChange() {
    // The channel goes in first, since Fill itself receives only the kind and a number.
    m_controllerBox->SetChannel(m_channelBox->GetSelectedChannel());
    m_controllerBox->Fill(m_typeBox->GetSelectedKind(), -1);
}

// ---- MIDI to shapes

CMidiToShapesDialog::CMidiToShapesDialog(CWnd* parent, IProjectDocument* document, CTrack* track)
    : CMidiParamDialogBase(kTemplate, parent, document, track, TRUE, -1) {}

BOOL CMidiToShapesDialog::OnInitDialog() {
    // Attaches the pickers through the data exchange, so it must precede the Fill calls.
    CDialog::OnInitDialog();
    m_typeBox->Fill();
    m_typeBox->SelectKind(m_nKind);
    // No number is passed here, because the preset is applied as a row just below. With 128 rows,
    // 127 selects the last one and 128 leaves the selection alone.
    m_controllerBox->Fill(m_nKind, -1);
    // The number is taken as a position in the list.
    if (HWND box = Control(kNumberBox); box && m_nNumber >= 0 &&
                                        m_nNumber < static_cast<std::int32_t>(::SendMessageW(box, CB_GETCOUNT, 0, 0)))
        ::SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(m_nNumber), 0);
    m_channelBox->Fill(m_nKind != 0 ? TRUE : FALSE);
    m_channelBox->SelectChannel(-1);
    // The focus is placed here, so the dialog must not move it to its first control.
    GotoDlgCtrl(CWnd::FromHandle(Control(kNumberBox)));
    return FALSE;
}

void CMidiToShapesDialog::OnOK() {
    m_nKind = m_typeBox->GetSelectedKind();
    // Only kinds 3 to 5 carry a number. Kind 1 therefore always returns 0, whatever number was
    // preset.
    m_nNumber = 0;
    if (m_nKind >= 3 && m_nKind <= 5)
        m_nNumber = m_controllerBox->ReadValue();
    m_nChannel = m_channelBox->GetSelectedChannel();
    CDialog::OnOK();
}

// ---- MIDI envelope

CMidiEnvelopeDialog::CMidiEnvelopeDialog(CWnd* parent, IProjectDocument* document, CTrack* track)
    : CMidiParamDialogBase(kTemplate, parent, document, track, FALSE, 0) {}

BOOL CMidiEnvelopeDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    m_typeBox->Fill();
    m_typeBox->SelectKind(m_nKind);
    // Unlike the shapes dialog, this one hands the preset number to the picker itself and selects
    // the preset channel.
    m_controllerBox->Fill(m_nKind, m_nNumber);
    m_channelBox->Fill(m_nKind != 0 ? TRUE : FALSE);
    m_channelBox->SelectChannel(m_nChannel);
    GotoDlgCtrl(CWnd::FromHandle(Control(kTypeBox)));
    return FALSE;
}

void CMidiEnvelopeDialog::OnOK() {
    m_nKind = m_typeBox->GetSelectedKind();
    // For other kinds m_nNumber keeps its earlier value: a preset of 7 is still 7 after choosing
    // kind 1.
    if (m_nKind >= 3 && m_nKind <= 5)
        m_nNumber = m_controllerBox->ReadValue();
    m_nChannel = m_channelBox->GetSelectedChannel();
    CDialog::OnOK();
}

// ---- The command's dialog

bool CMidiToShapesDialogService::Run(IProjectDocument* document, std::int32_t trackId, MidiToShapesChoice* choice) {
    // False covers bad arguments, an unknown track, missing pickers and a cancelled dialog alike;
    // the caller cannot tell them apart.
    if (!document || !choice)
        return false;
    CTrack* track = nullptr;
    CSeq* seq = document->GetSeq();
    // The negative id is rejected before the lookup, and the track pointer is tested even when the
    // lookup reports success.
    if (!seq || trackId < 0 || FAILED(seq->GetTrackById(trackId, &track)) || !track)
        return false;
    CMidiToShapesDialog dialog(nullptr, document, track);
    dialog.m_nKind = choice->source;
    dialog.m_nNumber = choice->number;
    dialog.m_nChannel = choice->channel;
    // The choice is written only past this point, so a false result leaves it untouched.
    if (dialog.DoModal() != IDOK)
        return false;
    choice->source = dialog.m_nKind;
    choice->number = dialog.m_nNumber;
    choice->channel = dialog.m_nChannel;
    return true;
}
