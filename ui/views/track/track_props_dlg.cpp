#include "ui/views/track/track_props_dlg.h"

#include <algorithm>
#include <vector>

#include "interfaces/audio_bus.h"
#include "interfaces/instrument_assignments.h"
#include "interfaces/topology_manager.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "midi/ports/port_enum.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "platform/com/task_mem.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_track_inputs.h"

namespace {

constexpr UINT kTitleString = 16683;
constexpr UINT kMethodStrings[4] = {16571, 16573, 16572, 16574};
constexpr std::int32_t kMaxBank = 16383;
constexpr std::int32_t kMaxPatch = 127;
// The hints the runner sends the views for a track whose settings changed.
constexpr int kSettingsHints[] = {6, 9, 10, 11, 12};

const WCHAR* NoneText() { return u"-none-"; }

CString PropsString(UINT id) { return CString(resources::loadString(id).c_str()); }

std::int32_t ComboCount(HWND combo) { return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETCOUNT, 0, 0)); }
std::int32_t ComboSelection(HWND combo) {
    return static_cast<std::int32_t>(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
}
std::intptr_t ComboData(HWND combo, std::int32_t i) {
    return static_cast<std::intptr_t>(::SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}
void ComboAdd(HWND combo, const CString& text, std::intptr_t data) {
    const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    ::SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(data));
}

}  // namespace

std::int32_t ParseBankPatchField(const WCHAR* text, std::int32_t maximum) {
    if (!text || *text < u'0' || *text > u'9')
        return -1;
    std::int64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + (*text - u'0');
        if (value > maximum)
            return maximum;  // saturates: more digits cannot make it smaller
    }
    return static_cast<std::int32_t>(value);
}

CTrackPropsDlg::CTrackPropsDlg(CQuorvaneDoc* doc, CTrack* track, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_doc(doc), m_track(track) {
    BindProperty(kTimeOffset, &m_timeOffset);
    BindProperty(kKeyOffset, &m_keyOffset);
    BindProperty(kName, &m_name);
}

BOOL CTrackPropsDlg::IsMidiTrack() const {
    return m_track && (m_track->GetStrip().GetOutputPort() >= 0 || m_track->IsSpecial());
}

HWND CTrackPropsDlg::Item(int id) const { return ::GetDlgItem(m_hWnd, id); }

CString CTrackPropsDlg::ItemText(int id) const {
    WCHAR buffer[256] = {};
    ::GetDlgItemTextW(m_hWnd, id, buffer, 256);
    return CString(buffer);
}

void CTrackPropsDlg::RefreshStrip() {
    if (m_doc && m_track)
        m_doc->RefreshCurrentTrackStrip(m_track->GetIndex());
}

BOOL CTrackPropsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (!m_track)
        return TRUE;
    CStrip& strip = m_track->GetStrip();
    m_opening = {strip.GetOutputPort(), strip.channel, strip.bank, strip.patch, strip.keyOffset,
                 strip.velocityOffset, strip.instrument};
    m_velocityOffset = strip.velocityOffset;
    CString count;
    count.Format(u"%d", m_track->GetTotalEventCount());
    ::SetDlgItemTextW(m_hWnd, kEventCount, count);
    CString title;
    title.Format(PropsString(kTitleString), (m_doc ? m_doc->GetTrackIndex(m_track->GetIndex()) : 0) + 1);
    title += m_track->GetName(FALSE);
    ::SetDlgItemTextW(m_hWnd, kTitle, title);

    const BOOL midi = IsMidiTrack();
    // Outputs: one entry per MIDI output port; a port beyond the list gets an empty entry.
    HWND output = Item(kOutput);
    const COutPortEnum ports(m_track->GetSeq());
    const std::int32_t count_ = ports.GetCount();
    std::int32_t selected = -1;
    if (midi) {
        for (std::int32_t p = 0; p < count_; ++p) {
            ComboAdd(output, CString(ports.GetName(p).c_str()), p);
            if (p == m_output)
                selected = p;
        }
        if (m_output >= count_) {
            ComboAdd(output, CString(), m_output);
            selected = ComboCount(output) - 1;
        }
    } else {
        ::EnableWindow(output, FALSE);
    }
    ::SendMessageW(output, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);

    HWND method = Item(kMethod);
    if (midi) {
        for (int i = 0; i < 4; ++i)
            ComboAdd(method, PropsString(kMethodStrings[i]), i);
        if (m_method != -1)
            ::SendMessageW(method, CB_SETCURSEL, static_cast<WPARAM>(m_method), 0);
    } else {
        for (int id : {kMethod, kKeyOffset, kTimeOffset, kVelocityOffset})
            ::EnableWindow(Item(id), FALSE);
    }
    FillPatchList(m_patch + 1);
    FillBankList(m_bank);

    HWND channel = Item(kChannel);
    if (midi) {
        ComboAdd(channel, NoneText(), -1);
        for (int n = 1; n <= 16; ++n) {
            CString text;
            text.Format(u"%d", n);
            ComboAdd(channel, text, n - 1);
        }
        ::SendMessageW(channel, CB_SETCURSEL, static_cast<WPARAM>(m_channel + 1), 0);
    } else {
        ::EnableWindow(channel, FALSE);
    }
    CString velocity;
    velocity.Format(u"%d", m_velocityOffset);
    ::SetDlgItemTextW(m_hWnd, kVelocityOffset, velocity);

    CString input;
    if (midi)
        input = track_inputs::MidiFilterText(m_filter);
    else
        input = m_audioInput == -1 ? PropsString(17317) : track_inputs::AudioInputText(m_track->GetSeq(), m_audioInput);
    ::SetDlgItemTextW(m_hWnd, kInput, input);
    m_ready = TRUE;
    if (HWND focus = Item(kInput))
        ::SetFocus(focus);
    return FALSE;
}

void CTrackPropsDlg::FillPatchList(std::int32_t selection) {
    HWND patch = Item(kPatch);
    if (!IsMidiTrack()) {
        ::EnableWindow(patch, FALSE);
        return;
    }
    ::EnableWindow(patch, TRUE);
    const std::int32_t keep = ComboSelection(patch);
    ::SendMessageW(patch, CB_RESETCONTENT, 0, 0);
    ComboAdd(patch, NoneText(), -1);
    IInstrument* instrument = track_inputs::InstrumentOf(m_track->GetStrip().GetOutputPort(), m_track->GetStrip().channel);
    CWComPtr<CNameList> names = instrument ? instrument->GetPatchNames(m_track->GetStrip().bank) : CWComPtr<CNameList>();
    for (std::int32_t p = 0; p < 128; ++p) {
        CString text;
        if (names)
            text = CString(names->GetName(p));
        else
            text.Format(u"%d", p);
        ComboAdd(patch, text, p);
    }
    // -1 (from a patch of none + 1 = 0 is "-none-") keeps what was selected before.
    const std::int32_t want = selection < 0 ? keep : selection;
    ::SendMessageW(patch, CB_SETCURSEL, static_cast<WPARAM>(std::clamp(want, 0, ComboCount(patch) - 1)), 0);
}

void CTrackPropsDlg::FillBankList(std::int32_t bank) {
    HWND combo = Item(kBank);
    if (!IsMidiTrack()) {
        ::EnableWindow(combo, FALSE);
        return;
    }
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    ComboAdd(combo, NoneText(), -1);
    std::int32_t selected = bank == -1 ? 0 : -1;
    IInstrument* instrument = track_inputs::InstrumentOf(m_track->GetStrip().GetOutputPort(), m_track->GetStrip().channel);
    std::int32_t* banks = nullptr;
    int count = 0;
    if (instrument)
        instrument->GetBanks(&banks, &count);
    std::vector<std::int32_t> sorted(banks, banks + (banks ? count : 0));
    CoTaskMemFree(banks);
    std::sort(sorted.begin(), sorted.end());
    for (std::int32_t b : sorted) {
        if (b < 0)
            continue;
        CWComPtr<CNameList> names = instrument->GetPatchNames(b);
        CString text;
        text.Format(u"%u-%s", static_cast<unsigned>(b), names ? names->GetListName().c_str() : u"");
        ComboAdd(combo, text, b);
        if (b == bank)
            selected = ComboCount(combo) - 1;
    }
    ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    if (selected < 0) {
        CString text = NoneText();
        if (bank != -1)
            text.Format(u"%u", static_cast<unsigned>(bank));
        ::SetWindowTextW(combo, text);
    }
}

BOOL CTrackPropsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (m_ready && m_track) {
        if (id == kOutput && code == CBN_SELCHANGE) {
            OnOutputPicked();
            return TRUE;
        }
        if (id == kMethod && code == CBN_SELCHANGE) {
            const std::int32_t i = ComboSelection(Item(kMethod));
            if (i >= 0)
                m_track->GetStrip().SetBankSelectMethod(static_cast<std::int32_t>(ComboData(Item(kMethod), i)));
            return TRUE;
        }
        if (id == kBank && code == CBN_EDITCHANGE) {
            OnBankTyped();
            return TRUE;
        }
        if (id == kBank && code == CBN_SELCHANGE) {
            OnBankPicked();
            return TRUE;
        }
        if (id == kPatch && code == CBN_SELCHANGE) {
            OnPatchPicked();
            return TRUE;
        }
        if (id == kKeyOffset && code == EN_CHANGE) {
            OnKeyOffsetEdited();
            return TRUE;
        }
        if (id == kVelocityOffset && code == EN_CHANGE) {
            OnVelocityOffsetEdited();
            return TRUE;
        }
        if (id == kInput && code == BN_CLICKED) {
            OnInputClicked();
            return TRUE;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CTrackPropsDlg::OnOutputPicked() {
    HWND output = Item(kOutput);
    const std::int32_t i = ComboSelection(output);
    if (i < 0)
        return;
    CStrip& strip = m_track->GetStrip();
    if (IsMidiTrack())
        m_track->SetOutputPort(static_cast<std::int32_t>(ComboData(output, i)));
    strip.SetBank(ParseBankPatchField(ItemText(kBank), kMaxBank));
    RefreshStrip();
    FillPatchList(-1);
    FillBankList(strip.bank);
    if (strip.instrument >= 0 && strip.instrument < 4)
        ::SendMessageW(Item(kMethod), CB_SETCURSEL, static_cast<WPARAM>(strip.instrument), 0);
}

void CTrackPropsDlg::OnBankTyped() {
    // Rewriting the field below sends another change notification.
    if (m_inBankEdit)
        return;
    m_inBankEdit = TRUE;
    const CString text = ItemText(kBank);
    const std::int32_t bank = ParseBankPatchField(text, kMaxBank);
    if (bank == -1 && text != CString(NoneText())) {
        ::SetWindowTextW(Item(kBank), NoneText());
        ::SendMessageW(Item(kBank), CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    }
    m_track->GetStrip().SetBank(bank);
    FillPatchList(-1);
    m_inBankEdit = FALSE;
}

void CTrackPropsDlg::OnBankPicked() {
    HWND combo = Item(kBank);
    const std::int32_t i = ComboSelection(combo);
    if (i < 0)
        return;
    WCHAR text[256] = {};
    ::SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    m_inBankEdit = TRUE;
    ::SetWindowTextW(combo, text);
    m_inBankEdit = FALSE;
    m_track->GetStrip().SetBank(ParseBankPatchField(text, kMaxBank));
    FillPatchList(-1);
}

void CTrackPropsDlg::OnPatchPicked() {
    const std::int32_t i = ComboSelection(Item(kPatch));
    if (i >= 0)
        m_track->GetStrip().SetPatch(i - 1);
}

void CTrackPropsDlg::OnKeyOffsetEdited() {
    CPropPitchOfs value(0, -127, 127);
    if (value.Parse(ItemText(kKeyOffset))) {
        m_track->GetStrip().SetKeyOffset(value.Get());
        RefreshStrip();
    }
}

void CTrackPropsDlg::OnVelocityOffsetEdited() {
    // The velocity field edits the velocity offset from its own value (not the key offset's).
    CPropInt value(0, -127, 127);
    if (value.Parse(ItemText(kVelocityOffset))) {
        m_velocityOffset = value.Get();
        m_track->GetStrip().SetVelocityOffset(m_velocityOffset);
        RefreshStrip();
    }
}

void CTrackPropsDlg::OnInputClicked() {
    RECT r{};
    ::GetWindowRect(Item(kInput), &r);
    CMenu menu;
    menu.CreatePopupMenu();
    const BOOL midi = IsMidiTrack();
    if (midi)
        track_inputs::BuildMidiSourceMenu(&menu, m_track, m_track->GetSeq());
    else
        track_inputs::BuildAudioInputMenu(&menu, m_track);
    const UINT id =
        static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RETURNCMD, r.left, r.bottom, m_hWnd));
    menu.DestroyMenu();
    if (id == 0)
        return;
    if (midi) {
        // The choice edits a copy; the runner applies it at OK.
        CMidiInputFilter edited = m_filter;
        if (track_inputs::ApplyMidiSourceFilterChoice(id, &edited, m_track->GetSeq()) == 0) {
            m_filter = edited;
            ::SetDlgItemTextW(m_hWnd, kInput, track_inputs::MidiFilterText(m_filter));
        }
    } else {
        std::int32_t input = -1;
        if (track_inputs::ApplyAudioInputMenuChoice(id, &input, m_track->GetSeq()) == 0) {
            m_audioInput = input;
            ::SetDlgItemTextW(m_hWnd, kInput, input == -1 ? PropsString(17317)
                                                          : track_inputs::AudioInputText(m_track->GetSeq(), input));
        }
    }
}

void CTrackPropsDlg::OnOK() {
    if (m_track) {
        HWND output = Item(kOutput);
        const std::int32_t o = ComboSelection(output);
        if (o >= 0)
            m_output = static_cast<std::int32_t>(ComboData(output, o));
        if (IsMidiTrack())
            m_channel = ComboSelection(Item(kChannel)) - 1;
        m_bank = ParseBankPatchField(ItemText(kBank), kMaxBank);
        const std::int32_t p = ComboSelection(Item(kPatch));
        m_patch = p >= 0 ? p - 1 : ParseBankPatchField(ItemText(kPatch), kMaxPatch);
        const std::int32_t m = ComboSelection(Item(kMethod));
        if (m >= 0)
            m_method = static_cast<std::int32_t>(ComboData(Item(kMethod), m));
    }
    CGenDialog::OnOK();
}

void CTrackPropsDlg::OnCancel() {
    m_ready = FALSE;  // the restores below are not the user's edits
    if (m_track) {
        CStrip& strip = m_track->GetStrip();
        if (IsMidiTrack())
            m_track->SetOutputPort(m_opening.port);
        strip.SetChannel(m_opening.channel);
        strip.SetBank(m_opening.bank);
        strip.SetPatch(m_opening.patch);
        strip.SetKeyOffset(m_opening.keyOffset);
        strip.SetVelocityOffset(m_opening.velocityOffset);
        strip.SetBankSelectMethod(m_opening.method);
        RefreshStrip();
    }
    CGenDialog::OnCancel();
}

int ApplyTrackSettingsDialog(CQuorvaneDoc* doc, CTrack* track, CWnd* parent) {
    if (!doc || !track)
        return 0;
    CStrip& strip = track->GetStrip();
    CTrackPropsDlg dlg(doc, track, parent);
    dlg.m_output = strip.GetOutputPort();
    dlg.m_channel = strip.channel;
    dlg.m_bank = strip.bank;
    dlg.m_patch = strip.patch;
    dlg.m_method = strip.instrument;
    CString number;
    number.Format(u"%d", strip.keyOffset.load());
    dlg.m_keyOffset.Parse(number);
    number.Format(u"%d", strip.timeOffset);
    dlg.m_timeOffset.Parse(number);
    dlg.m_name.Parse(track->GetName(TRUE));
    dlg.m_audioInput = strip.input;
    dlg.m_filter = strip.inputFilter;
    if (dlg.DoModal() != IDOK)
        return 0;
    const bool audio = track->IsAudioTrack();
    if (!audio) {
        track->SetOutputPort(dlg.m_output);
        if (dlg.m_output >= 0) {
            strip.SetChannel(dlg.m_channel);
            strip.SetBank(dlg.m_bank);
            strip.SetPatch(dlg.m_patch);
        }
    }
    strip.SetKeyOffset(dlg.m_keyOffset.Get());
    strip.SetTimeOffset(dlg.m_timeOffset.Get());
    track->SetName(dlg.m_name.Get());
    ISeqEngineState* engine = GetSeqEngineState();
    if (!(engine && engine->IsPlaying())) {
        if (dlg.m_audioInput == -1) {
            strip.inputFilter = dlg.m_filter;
            track->SetInputSource(dlg.m_audioInput);
        } else {
            track->SetInputSource(dlg.m_audioInput);
            strip.inputFilter = dlg.m_filter;
        }
    }
    for (int hint : kSettingsHints)
        doc->UpdateAllViews(nullptr, hint, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(track->GetIndex())));
    doc->SetModifiedFlag(TRUE);
    return 0;
}

// ---------------------------------------------------------------- the port dialog

CTrackPortDlg::CTrackPortDlg(CQuorvaneDoc* doc, std::int32_t* bus, std::int32_t* port, BOOL busesEnabled,
                             BOOL portsEnabled, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_doc(doc),
      m_busValue(bus),
      m_portValue(port),
      m_busesEnabled(busesEnabled),
      m_portsEnabled(portsEnabled) {}

BOOL CTrackPortDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    HWND buses = ::GetDlgItem(m_hWnd, kBusList);
    HWND ports = ::GetDlgItem(m_hWnd, kPortList);
    ::EnableWindow(buses, m_busesEnabled);
    ::EnableWindow(ports, m_portsEnabled);
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    const COutPortEnum outputs(seq);
    for (std::int32_t p = 0; p < outputs.GetCount(); ++p) {
        CString text;
        text.Format(u"%d-%s", p + 1, outputs.GetName(p).c_str());
        ::SendMessageW(ports, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
    ITopologyManager* topology = seq ? seq->GetTopology() : nullptr;
    if (!topology)
        return FALSE;
    for (std::int32_t list : {0, 2}) {
        std::uint32_t count = 0;
        if (FAILED(topology->GetBusCount(&count, list)))
            return FALSE;
        for (std::uint32_t i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (FAILED(topology->GetBusByIndex(i, list, &bus)) || !bus)
                return FALSE;
            std::u16string name;
            topology->GetBusName(bus->GetId(), &name);
            const LRESULT at = ::SendMessageW(buses, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
            ::SendMessageW(buses, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(bus->GetId()));
        }
    }
    return TRUE;
}

void CTrackPortDlg::OnOK() {
    HWND buses = ::GetDlgItem(m_hWnd, kBusList);
    const LRESULT bus = ::SendMessageW(buses, LB_GETCURSEL, 0, 0);
    const LRESULT port = ::SendMessageW(::GetDlgItem(m_hWnd, kPortList), LB_GETCURSEL, 0, 0);
    if (m_busValue)
        *m_busValue = bus >= 0 ? static_cast<std::int32_t>(::SendMessageW(buses, LB_GETITEMDATA,
                                                                          static_cast<WPARAM>(bus), 0))
                               : kNothing;
    if (m_portValue)
        *m_portValue = port >= 0 ? static_cast<std::int32_t>(port) : kNothing;
    CGenDialog::OnOK();
}
