#include "ui/views/clips/clip_props_dlg.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_layer.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/aud_config.h"
#include "interfaces/project_document.h"
#include "interfaces/time_property_host_provider.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "platform/ui/color_dialog.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/system_info.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/views/clips/clip_props.h"

int g_nClipPropPage = 0;

namespace {

constexpr std::uint32_t CpkTrackColour = CClipProperties::kUseTrackColor;
constexpr int CpkCustomColours = 16;

HWND CpItem(HWND dialog, int id) { return dialog ? ::GetDlgItem(dialog, id) : nullptr; }

CString CpTextOf(HWND dialog, int id) {
    const HWND item = CpItem(dialog, id);
    return item ? CString(platform::ui::windowText(item).c_str()) : CString();
}

// The choice list of the loop page: the root notes.
constexpr const char16_t* CpkRootNotes[] = {u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};

// The full paths of the audio files the stream's audio events read, each once, in order.
std::vector<CString> CpAudioFilesOf(CStream* stream) {
    std::vector<CString> paths;
    std::set<std::u16string> seen;
    if (!stream)
        return paths;
    for (std::int32_t i = 0; i < stream->GetEventCount(); ++i) {
        const CEvent* event = stream->ReadEvent(i);
        auto* audio = event ? dynamic_cast<CAudEvent*>(event->GetAudioEvent()) : nullptr;
        if (!audio)
            continue;
        for (std::int32_t b = 0; b < audio->GetBlockCount(); ++b) {
            const WCHAR* file = audio->GetBlockSourceFile(b);
            if (file && *file && seen.insert(file).second)
                paths.emplace_back(file);
        }
    }
    return paths;
}

// The folder part of a path (without its last separator) and its file name.
CString CpFolderOf(const CString& path) {
    const std::u16string p = path.str();
    const std::size_t at = p.find_last_of(u"/\\");
    return at == std::u16string::npos ? CString() : CString(p.substr(0, at).c_str());
}
CString CpFileNameOf(const CString& path) {
    const std::u16string p = path.str();
    const std::size_t at = p.find_last_of(u"/\\");
    return CString((at == std::u16string::npos ? p : p.substr(at + 1)).c_str());
}
// Folders compare without case and without a trailing separator.
bool CpSameFolder(const CString& a, const CString& b) {
    auto trimmed = [](const CString& s) {
        std::u16string t = s.str();
        while (t.size() > 1 && (t.back() == u'/' || t.back() == u'\\'))
            t.pop_back();
        return CString(t.c_str());
    };
    return trimmed(a).CompareNoCase(trimmed(b)) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------- first page

CClipPropPageInTrack::CClipPropPageInTrack(ITimePropertyHostProvider* timeHost)
    : CGenPropertyPage(kTemplate, 0),
      m_propName(CString(), 0x7FFFFFFF),
      m_propStart(timeHost, 0, 0, 0x7FFFFFFF, FALSE),
      m_propLength(timeHost, 0, 0, 0x7FFFFFFF, TRUE) {
    BindProperty(kName, &m_propName);
    BindProperty(kStart, &m_propStart);
    BindProperty(kLength, &m_propLength);
    BindProperty(kMute, &m_propMute);
    BindProperty(kOffset, &m_propAudioOffset);
}

CClipProperties* CClipPropPageInTrack::Props() const { return m_pSheet ? m_pSheet->m_pProps : nullptr; }

void CClipPropPageInTrack::DoDataExchange(CDataExchange* pDX) {
    // Fields emptied for several clips read back as the values they stand for.
    if (pDX->m_bSaveAndValidate) {
        for (auto [id, property] : {std::pair<int, CProperty*>{kName, &m_propName}, {kStart, &m_propStart},
                                    {kLength, &m_propLength}, {kOffset, &m_propAudioOffset}})
            if (HWND field = CpItem(m_hWnd, id); field && platform::ui::windowText(field).empty() && id != kName)
                ::SetWindowTextW(field, property->Format());
    }
    CGenPropertyPage::DoDataExchange(pDX);
    if (!pDX->m_bSaveAndValidate)
        m_nStartShown = m_propStart.Get();
}

BOOL CClipPropPageInTrack::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    CClipProperties* m = Props();
    CStream* stream = m ? m->m_pFirstStream : nullptr;
    if (m && m->m_bSingleClip && stream && stream->IsStreamClass(CStream::kClassAudio) && stream->GetLoopValue() == 0) {
        std::int32_t start = 0, end = 0;
        stream->GetEventSamples(0, &start, &end);
        m_propAudioOffset.SetRange(0, end - start);
        std::int32_t offset = 0;
        if (CClip* clip = stream->GetClipPtr(); !clip || FAILED(clip->GetStartOffsetSamples(&offset)))
            offset = 0;
        if (offset < 0)
            offset = 0;
        VARIANT v;
        VariantInit(&v);
        vexil_props::PutI4(&v, offset);
        m_propAudioOffset.SetValue(v);
        m_nInitialAudioOffset = offset;
        UpdateData(FALSE);
    } else {
        ::EnableWindow(CpItem(m_hWnd, kOffset), FALSE);
    }
    return TRUE;
}

BOOL CClipPropPageInTrack::OnSetActive() {
    CPropertyPage::OnSetActive();
    CClipProperties* m = Props();
    if (!m)
        return TRUE;
    CString linked;
    linked.Format(u"%d", m->m_nLinkedClips);
    ::SetWindowTextW(CpItem(m_hWnd, kLinked), linked);
    ::EnableWindow(CpItem(m_hWnd, kLinked), m->m_bSingleClip);
    if (!m_swatch1.m_hWnd)
        m_swatch1.SubclassDlgItem(kSwatch1, this);
    if (!m_swatch2.m_hWnd)
        m_swatch2.SubclassDlgItem(kSwatch2, this);
    UpdateData(FALSE);
    const HWND useTrack = CpItem(m_hWnd, kUseTrackColors);
    ::SendMessageW(useTrack, BM_SETCHECK, BST_UNCHECKED, 0);
    if (!m->m_bSingleClip) {
        if (!m_bApplyName)
            ::SetWindowTextW(CpItem(m_hWnd, kName), u"");
        if (!m->m_bSameStart)
            ::SetWindowTextW(CpItem(m_hWnd, kStart), u"");
        if (!m->m_bSameLength)
            ::SetWindowTextW(CpItem(m_hWnd, kLength), u"");
        ::SetWindowTextW(CpItem(m_hWnd, kOffset), u"");
        ::EnableWindow(CpItem(m_hWnd, kStart), m->m_bSameStart);
        m_bSeveralClips = TRUE;
        ::SendMessageW(useTrack, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
        ::SendMessageW(useTrack, BM_SETCHECK, BST_INDETERMINATE, 0);
    } else {
        m_bSeveralClips = FALSE;
    }
    const HWND mute = CpItem(m_hWnd, kMute);
    if (m->m_bMuteMixed) {
        ::SendMessageW(mute, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
        ::SendMessageW(mute, BM_SETCHECK, BST_INDETERMINATE, 0);
    } else {
        ::SendMessageW(mute, BM_SETCHECK, m->m_bMute ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ::EnableWindow(CpItem(m_hWnd, kLength), FALSE);
    RefreshSwatches();
    return TRUE;
}

void CClipPropPageInTrack::RefreshSwatches() {
    CClipProperties* m = Props();
    const HWND useTrack = CpItem(m_hWnd, kUseTrackColors);
    if (m_bSeveralClips && ::SendMessageW(useTrack, BM_GETCHECK, 0, 0) == BST_INDETERMINATE) {
        m_swatch1.SetColor(::GetSysColor(COLOR_BTNFACE));
        m_swatch2.SetColor(::GetSysColor(COLOR_BTNFACE));
    } else {
        const bool both = m_nColor1 == CpkTrackColour && m_nColor2 == CpkTrackColour;
        ::SendMessageW(useTrack, BM_SETCHECK, both ? BST_CHECKED : BST_UNCHECKED, 0);
        m_swatch1.SetColor(m_nColor1 != CpkTrackColour ? m_nColor1 : m ? m->m_nTrackColor1 : 0);
        m_swatch2.SetColor(m_nColor2 != CpkTrackColour ? m_nColor2 : m ? m->m_nTrackColor2 : 0);
    }
    if (m_swatch1.m_hWnd)
        m_swatch1.InvalidateRect(nullptr, TRUE);
    if (m_swatch2.m_hWnd)
        m_swatch2.InvalidateRect(nullptr, TRUE);
}

void CClipPropPageInTrack::OnUseTrackColors() {
    CClipProperties* m = Props();
    if (!m)
        return;
    const LRESULT state = ::SendMessageW(CpItem(m_hWnd, kUseTrackColors), BM_GETCHECK, 0, 0);
    if (state == BST_CHECKED) {
        m_nSavedColor1 = m_nColor1;
        m_nColor1 = CpkTrackColour;
        m_nSavedColor2 = m_nColor2;
        m_nColor2 = CpkTrackColour;
        m_bApplyColors = TRUE;
        RefreshSwatches();
    } else if (state == BST_UNCHECKED) {
        m_nColor1 = m_nSavedColor1 != CpkTrackColour ? m_nSavedColor1 : m->m_nTrackColor1;
        m_nColor2 = m_nSavedColor2 != CpkTrackColour ? m_nSavedColor2 : m->m_nTrackColor2;
        m_bApplyColors = TRUE;
        RefreshSwatches();
    } else if (m_bSeveralClips) {
        m_bApplyColors = FALSE;
    }
}

void CClipPropPageInTrack::OnChooseColor(int which) {
    CClipProperties* m = Props();
    std::uint32_t& colour = which == 1 ? m_nColor1 : m_nColor2;
    const std::uint32_t track = m ? (which == 1 ? m->m_nTrackColor1 : m->m_nTrackColor2) : 0;
    COLORREF custom[CpkCustomColours] = {};
    LoadCustomColors(custom, sizeof custom);
    CHOOSECOLORW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = m_hWnd;
    request.rgbResult = colour != CpkTrackColour ? colour : track;
    request.lpCustColors = custom;
    request.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (ChooseColorW(&request)) {
        colour = request.rgbResult;
        CColorSwatch& swatch = which == 1 ? m_swatch1 : m_swatch2;
        swatch.SetColor(colour);
        if (swatch.m_hWnd)
            swatch.InvalidateRect(nullptr, TRUE);
        m_bApplyColors = TRUE;
        const HWND useTrack = CpItem(m_hWnd, kUseTrackColors);
        ::SendMessageW(useTrack, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
        ::SendMessageW(useTrack, BM_SETCHECK, BST_UNCHECKED, 0);
        RefreshSwatches();
    }
    SaveCustomColors(custom, sizeof custom);
}

void CClipPropPageInTrack::OnNameKillFocus() {
    CClipProperties* m = Props();
    if (m && !m->m_bSingleClip && !CpTextOf(m_hWnd, kName).IsEmpty())
        m_bApplyName = TRUE;
}

void CClipPropPageInTrack::OnMuteClicked() {
    m_bApplyMute = TRUE;
    ::SendMessageW(CpItem(m_hWnd, kMute), BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
}

void CClipPropPageInTrack::OnCancel() {
    m_bApplyName = m_bApplyStart = m_bApplyLength = m_bApplyColors = m_bApplyMute = FALSE;
    CGenPropertyPage::OnCancel();
}

BOOL CClipPropPageInTrack::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
            case kUseTrackColors: OnUseTrackColors(); return TRUE;
            case kChoose1: OnChooseColor(1); return TRUE;
            case kChoose2: OnChooseColor(2); return TRUE;
            case kMute: OnMuteClicked(); return TRUE;
            default: break;
        }
    }
    if (code == EN_KILLFOCUS && id == kName) {
        OnNameKillFocus();
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// ----------------------------------------------------------------------------- loop page

CClipPropPageAction::CClipPropPageAction() : CGenPropertyPage(kTemplate, 0) {
    BindProperty(kBeatsMode, &m_propBeatsMode);
    BindProperty(kLooping, &m_propLooping);
    BindProperty(kChoiceEnabled, &m_propChoiceEnabled);
    BindProperty(kBeats, &m_propBeats);
    BindProperty(kTempo, &m_propTempo);
    BindProperty(kSemitones, &m_propSemitones);
    BindProperty(kCents, &m_propCents);
}

namespace {

void CpPutBool(CPropBool& p, BOOL on) {
    VARIANT v;
    VariantInit(&v);
    vexil_props::PutI4(&v, on ? 1 : 0);
    p.SetValue(v);
}
void CpPutInt(CPropInt& p, std::int32_t value) {
    VARIANT v;
    VariantInit(&v);
    vexil_props::PutI4(&v, value);
    p.SetValue(v);
}
void CpPutDouble(CPropDouble& p, double value) {
    VARIANT v;
    VariantInit(&v);
    vexil_props::PutR8(&v, value);
    p.SetValue(v);
}

}  // namespace

void CClipPropPageAction::Load(const CClipProperties& m) {
    m_bChanged = m.m_bApplyLoop;
    m_llLengthSamples = m.m_llLengthSamples;
    m_dSampleRate = m.m_dSampleRate;
    if (m.m_bLooping) {
        CpPutBool(m_propBeatsMode, m.m_bBeatsMode);
        CpPutBool(m_propLooping, m.m_bLooping);
        CpPutBool(m_propChoiceEnabled, m.m_bChoiceEnabled);
        CpPutInt(m_propBeats, m.m_nBeats);
        CpPutDouble(m_propTempo, m.m_dTempo);
        m_nChoiceIndex = m.m_nChoiceIndex;
        const double x = 12.0 * std::log(m.m_dPitchRatio) / std::log(2.0);
        auto semitones = static_cast<std::int32_t>(std::floor(x + 0.5));
        double cents = std::floor((x - semitones) * 10000.0 + 0.5) * 0.01;
        if (semitones < -24) {
            semitones = -24;
            cents = -50.0;
        } else if (semitones > 24) {
            semitones = 24;
            cents = 50.0;
        }
        CpPutInt(m_propSemitones, semitones);
        CpPutDouble(m_propCents, cents);
    } else {
        CpPutBool(m_propBeatsMode, FALSE);
        CpPutBool(m_propLooping, FALSE);
        CpPutBool(m_propChoiceEnabled, FALSE);
        m_nChoiceIndex = 0;
        std::int32_t beats = 1;
        double tempo = 0.0;
        if (m_dSampleRate > 0.0)
            CClipProperties::EstimateBeats(m_llLengthSamples, m_dSampleRate, &beats, &tempo);
        CpPutInt(m_propBeats, beats);
        CpPutDouble(m_propTempo, tempo);
    }
}

void CClipPropPageAction::Store(CClipProperties& m) const {
    m.m_bApplyLoop = m_bChanged;
    if (!m_bChanged)
        return;
    m.m_bBeatsMode = m_propBeatsMode.Get();
    m.m_bLooping = m_propLooping.Get();
    m.m_bChoiceEnabled = m_propChoiceEnabled.Get();
    m.m_nBeats = m_propBeats.Get();
    m.m_dTempo = m_propTempo.Get();
    m.m_nChoiceIndex = m_nChoiceIndex;
    m.m_dPitchRatio = CClipProperties::PitchRatio(m_propSemitones.Get(), m_propCents.Get());
}

void CClipPropPageAction::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    DDX_CBIndex(pDX, kChoice, m_nChoiceIndex);
}

BOOL CClipPropPageAction::OnInitDialog() {
    // The list's entries go in before the first exchange selects one.
    if (HWND list = CpItem(m_hWnd, kChoice))
        for (const char16_t* note : CpkRootNotes)
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(note));
    return CGenPropertyPage::OnInitDialog();
}

void CClipPropPageAction::Enable(int id, bool on) { ::EnableWindow(CpItem(m_hWnd, id), on ? TRUE : FALSE); }
void CClipPropPageAction::Show(int id, bool on) { ::ShowWindow(CpItem(m_hWnd, id), on ? SW_SHOW : SW_HIDE); }
BOOL CClipPropPageAction::Checked(int id) const {
    return ::SendMessageW(CpItem(m_hWnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED ? TRUE : FALSE;
}
void CClipPropPageAction::SetCheck(int id, BOOL on) {
    ::SendMessageW(CpItem(m_hWnd, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}
CString CClipPropPageAction::ItemText(int id) const { return CpTextOf(m_hWnd, id); }
void CClipPropPageAction::Message(const CString& text) {
    const bool outer = !m_bShowingRefusal;
    m_bShowingRefusal = true;
    ::MessageBoxW(m_hWnd, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    if (outer)
        m_bShowingRefusal = false;
}

BOOL CClipPropPageAction::OnSetActive() {
    CPropertyPage::OnSetActive();
    if (!m_pSheet || !m_pSheet->m_pProps)
        return TRUE;
    UpdateData(FALSE);
    const bool b1990 = Checked(kBeatsMode), b1991 = Checked(kLooping), b1994 = Checked(kChoiceEnabled);
    Enable(kChoiceLabel, b1994);
    Enable(kChoice, b1994);
    Enable(kBeatsMode, b1990 || !b1991);
    Enable(kBeatsLabel, b1990);
    Enable(kBeats, b1990);
    for (int id : {kChoiceEnabled, kSemitonesLabel, kSemitones})
        Enable(id, b1991);
    const int hideable[] = {kLooping, kTempo, kTempoLabel, kCents, kCentsLabel};
    if (m_bDisabled) {
        for (int id : hideable) {
            Enable(id, false);
            Show(id, false);
        }
    } else {
        for (int id : hideable)
            Show(id, true);
        Enable(kLooping, !b1990);
        Enable(kTempo, !b1990 && b1991);
        Enable(kTempoLabel, true);
        Enable(kCents, b1991);
        Enable(kCentsLabel, true);
    }
    return TRUE;
}

void CClipPropPageAction::OnBeatsModeClicked() {
    const LRESULT state = ::SendMessageW(CpItem(m_hWnd, kBeatsMode), BM_GETCHECK, 0, 0);
    CStream* stream = m_pSheet && m_pSheet->m_pProps ? m_pSheet->m_pProps->m_pFirstStream : nullptr;
    if (state == BST_CHECKED) {
        std::int32_t beats = m_propBeats.Get();
        double tempo = m_propTempo.Get();
        if (stream)
            stream->RenderLoopedEvents(&beats, &tempo, 0);
        if (beats == 0 || beats > kMaxBeats) {
            CString text;
            text.Format(LoadResString(kBeatsRangeText), beats, kMinBeats, kMaxBeats);
            Message(text);
            Refill();
            return;
        }
        if (TempoOutside(tempo)) {
            Message(CString(LoadResString(kTempoText)));
            Refill();
            return;
        }
        SetCheck(kLooping, TRUE);
        Enable(kLooping, false);
        Enable(kTempo, false);
        for (int id : {kBeatsLabel, kBeats, kChoiceEnabled, kSemitonesLabel, kSemitones})
            Enable(id, true);
        const bool choice = Checked(kChoiceEnabled);
        Enable(kChoiceLabel, choice);
        Enable(kChoice, choice);
        Enable(kCents, !m_bDisabled);
        CpPutInt(m_propBeats, beats);
        CpPutDouble(m_propTempo, tempo);
        CpPutBool(m_propLooping, TRUE);
        CpPutBool(m_propBeatsMode, TRUE);
        m_bChanged = TRUE;
        Refill();
    } else if (state == BST_UNCHECKED) {
        SetCheck(kLooping, FALSE);
        SetCheck(kChoiceEnabled, FALSE);
        Enable(kLooping, !m_bDisabled);
        for (int id : {kTempo, kBeatsLabel, kBeats, kChoiceEnabled, kSemitonesLabel, kSemitones, kCents, kChoiceLabel,
                       kChoice})
            Enable(id, false);
        m_bChanged = TRUE;
    }
}

void CClipPropPageAction::OnLoopingClicked() {
    const LRESULT state = ::SendMessageW(CpItem(m_hWnd, kLooping), BM_GETCHECK, 0, 0);
    CStream* stream = m_pSheet && m_pSheet->m_pProps ? m_pSheet->m_pProps->m_pFirstStream : nullptr;
    if (state == BST_CHECKED) {
        std::int32_t beats = m_propBeats.Get();
        double tempo = m_propTempo.Get();
        if (stream)
            stream->RenderLoopedEvents(&beats, &tempo, 1);
        const std::int64_t rate = static_cast<std::int64_t>(m_dSampleRate);
        const std::int64_t seconds = rate > 0 ? m_llLengthSamples / rate : 0;
        if (seconds >= 65 &&
            ::MessageBoxW(m_hWnd, LoadResString(kLongClipText), nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            Refill();
            return;
        }
        if (TempoOutside(tempo)) {
            CString text;
            text.Format(LoadResString(kTempoRangeText), tempo, kMinTempo, kMaxTempo);
            Message(text);
            Refill();
            return;
        }
        Enable(kBeatsMode, false);
        Enable(kTempo, !m_bDisabled);
        Enable(kChoiceEnabled, true);
        const bool choice = Checked(kChoiceEnabled);
        Enable(kChoiceLabel, choice);
        Enable(kChoice, choice);
        Enable(kSemitonesLabel, true);
        Enable(kSemitones, true);
        Enable(kCents, !m_bDisabled);
        CpPutInt(m_propBeats, beats);
        CpPutDouble(m_propTempo, tempo);
        CpPutBool(m_propLooping, TRUE);
        CpPutBool(m_propBeatsMode, FALSE);
        m_bChanged = TRUE;
        Refill();
    } else if (state == BST_UNCHECKED) {
        Enable(kBeatsMode, true);
        for (int id : {kTempo, kChoiceEnabled, kSemitonesLabel, kSemitones, kCents, kChoiceLabel, kChoice})
            Enable(id, false);
        m_bChanged = TRUE;
    }
}

void CClipPropPageAction::OnChoiceEnabledClicked() {
    const bool on = Checked(kChoiceEnabled);
    Enable(kChoiceLabel, on);
    Enable(kChoice, on);
    m_bChanged = TRUE;
}

void CClipPropPageAction::OnBeatsKillFocus() {
    CString shown;
    shown.Format(u"%d", m_propBeats.Get());
    const CString text = ItemText(kBeats);
    if (text == shown)
        return;
    const std::int32_t n = static_cast<std::int32_t>(std::strtol(platform::text::toUtf8(text.str()).c_str(), nullptr, 10));
    const double seconds = m_dSampleRate > 0.0 ? static_cast<double>(m_llLengthSamples) / m_dSampleRate : 0.0;
    const double tempo = n / (seconds * (1.0 / 60.0));
    if (n < kMinBeats || n > kMaxBeats) {
        CString message;
        message.Format(LoadResString(kBeatsRangeText), n, kMinBeats, kMaxBeats);
        Message(message);
    } else if (TempoOutside(tempo)) {
        Message(CString(LoadResString(kTempoText)));
    } else {
        CpPutInt(m_propBeats, n);
        CpPutDouble(m_propTempo, tempo);
        m_bChanged = TRUE;
    }
    Refill();
}

void CClipPropPageAction::OnTempoKillFocus() {
    CString shown;
    shown.Format(u"%.3f", m_propTempo.Get());
    const CString text = ItemText(kTempo);
    if (text == shown)
        return;
    double value = 0.0;
    if (std::sscanf(platform::text::toUtf8(text.str()).c_str(), "%lf", &value) != 1)
        value = 0.0;
    if (TempoOutside(value)) {
        CString message;
        message.Format(LoadResString(kTempoRangeText), value, kMinTempo, kMaxTempo);
        Message(message);
        Refill();
        return;
    }
    m_bChanged = TRUE;
}

void CClipPropPageAction::OnChoiceKillFocus() {
    const HWND list = CpItem(m_hWnd, kChoice);
    const CString text = CpTextOf(m_hWnd, kChoice);
    const LRESULT found = ::SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(text.GetString()));
    if (found != m_nChoiceIndex)
        m_bChanged = TRUE;
}

void CClipPropPageAction::OnChoiceCloseUp() {
    if (::SendMessageW(CpItem(m_hWnd, kChoice), CB_GETCURSEL, 0, 0) != m_nChoiceIndex)
        m_bChanged = TRUE;
}

void CClipPropPageAction::OnSemitonesKillFocus() {
    CString shown;
    shown.Format(u"%d", m_propSemitones.Get());
    if (ItemText(kSemitones) != shown)
        m_bChanged = TRUE;
}

void CClipPropPageAction::OnCentsKillFocus() {
    CString shown;
    shown.Format(u"%.3f", m_propCents.Get());
    if (ItemText(kCents) != shown)
        m_bChanged = TRUE;
}

BOOL CClipPropPageAction::PreTranslateMessage(MSG* pMsg) {
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        OnBeatsKillFocus();
        OnTempoKillFocus();
        OnChoiceKillFocus();
        OnSemitonesKillFocus();
        OnCentsKillFocus();
    }
    return CGenPropertyPage::PreTranslateMessage(pMsg);
}

BOOL CClipPropPageAction::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (code == BN_CLICKED) {
        switch (id) {
            case kBeatsMode: OnBeatsModeClicked(); return TRUE;
            case kLooping: OnLoopingClicked(); return TRUE;
            case kChoiceEnabled: OnChoiceEnabledClicked(); return TRUE;
            default: break;
        }
    }
    if (code == EN_KILLFOCUS && m_bShowingRefusal)
        return TRUE;
    if (code == EN_KILLFOCUS) {
        switch (id) {
            case kBeats: OnBeatsKillFocus(); return TRUE;
            case kTempo: OnTempoKillFocus(); return TRUE;
            case kSemitones: OnSemitonesKillFocus(); return TRUE;
            case kCents: OnCentsKillFocus(); return TRUE;
            default: break;
        }
    }
    if (id == kChoice && code == CBN_KILLFOCUS) {
        OnChoiceKillFocus();
        return TRUE;
    }
    if (id == kChoice && code == CBN_CLOSEUP) {
        OnChoiceCloseUp();
        return TRUE;
    }
    return CGenPropertyPage::OnCommand(wParam, lParam);
}

// ----------------------------------------------------------------------- audio files page

CClipPropPageAudioFiles::CClipPropPageAudioFiles() : CGenPropertyPage(kTemplate, 0) {}

void CClipPropPageAudioFiles::DoDataExchange(CDataExchange* pDX) {
    CGenPropertyPage::DoDataExchange(pDX);
    DDX_Text(pDX, kFolder, m_strFolder);
}

int CClipPropPageAudioFiles::StatusOf(const CString& path, const CString& projectFolder, const CString& dataFolder) {
    struct stat info {};
    int status = kStatFailed;
    if (::stat(platform::text::toUtf8(path.str()).c_str(), &info) == 0)
        status = kInAudioFolder;
    else if (errno == ENOENT)
        status = kMissing;
    if (status == kMissing)
        return status;
    const CString folder = CpFolderOf(path);
    if (!CpSameFolder(projectFolder, dataFolder) && CpSameFolder(folder, projectFolder))
        status = kInProjectFolder;
    else if (!CpSameFolder(folder, dataFolder))
        status = kElsewhere;
    return status;
}

BOOL CClipPropPageAudioFiles::OnInitDialog() {
    CGenPropertyPage::OnInitDialog();
    const HWND list = List();
    RECT client{0, 0, 200, 100};
    if (list)
        ::GetClientRect(list, &client);
    const int width = ((client.right - client.left) - ::GetSystemMetrics(SM_CXVSCROLL)) / 2;
    const std::uint32_t headings[] = {kFileHeading, kFolderHeading};
    for (int column = 0; column < 2; ++column) {
        CString heading(LoadResString(headings[column]));
        LVCOLUMNW col{};
        col.cx = width;
        col.pszText = heading.GetBuffer();
        col.iSubItem = column;
        ::SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
        heading.ReleaseBuffer();
    }
    CClipProperties* m = m_pSheet ? m_pSheet->m_pProps : nullptr;
    if (!m_bHaveFolders || !m || !list) {
        UpdateData(FALSE);
        return TRUE;
    }
    for (const CString& path : CpAudioFilesOf(m->m_pFirstStream)) {
        const int status = StatusOf(path, m_strFolder, m_strDataFolder);
        CString name = CpFileNameOf(path);
        CString folder = CpFolderOf(path);
        LVITEMW item{};
        // The list keeps the status picture's index as the row's data.
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        item.pszText = name.GetBuffer();
        item.iImage = status;
        item.lParam = status;
        const LRESULT row = ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        name.ReleaseBuffer();
        LVITEMW sub{};
        sub.iSubItem = 1;
        sub.pszText = folder.GetBuffer();
        ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
        folder.ReleaseBuffer();
    }
    UpdateData(FALSE);
    return TRUE;
}

// ---------------------------------------------------------------------------------- sheet

CClipPropSheet::CClipPropSheet(LPCWSTR caption, CClipProperties* props, ITimePropertyHostProvider* timeHost,
                               BOOL loopPageForSeveral, UINT startPage, std::uint32_t reserved)
    : CGenPropertySheet(caption, nullptr, startPage),
      m_pageInTrack(timeHost),
      m_bLoopPageForSeveral(loopPageForSeveral),
      m_pProps(props) {
    (void)reserved;
    if (props)
        props->m_pSheet = this;
    m_pageInTrack.m_pSheet = this;
    m_pageAction.m_pSheet = this;
    m_pageAudioFiles.m_pSheet = this;
}

void CClipPropSheet::AddPresentPages() {
    const BOOL single = m_pProps && m_pProps->m_bSingleClip;
    m_pActivePages = {&m_pageInTrack, &m_pageAction, &m_pageAudioFiles};
    if (!single && !m_bLoopPageForSeveral)
        m_pActivePages[1] = nullptr;
    else
        m_pageAction.m_bDisabled = single && !m_bLoopEligible ? TRUE : FALSE;
    if (!single || !m_bLoopEligible)
        m_pActivePages[2] = nullptr;
    int start = 0;
    int index = 0;
    for (std::size_t i = 0; i < m_pActivePages.size(); ++i) {
        if (!m_pActivePages[i])
            continue;
        AddPage(m_pActivePages[i]);
        if (static_cast<int>(i) == g_nClipPropPage)
            start = index;
        ++index;
    }
    m_psh.nStartPage = static_cast<UINT>(start);
}

BOOL CClipPropSheet::OnInitDialog() {
    CGenPropertySheet::OnInitDialog();
    ::SetWindowLongW(m_hWnd, GWL_STYLE, ::GetWindowLongW(m_hWnd, GWL_STYLE) | WS_CLIPCHILDREN);
    return TRUE;
}

BOOL CClipPropSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
        if (CPropertyPage* active = GetActivePage()) {
            for (std::size_t i = 0; i < 3; ++i) {
                const CPropertyPage* page = i == 0 ? static_cast<CPropertyPage*>(&m_pageInTrack)
                                          : i == 1 ? static_cast<CPropertyPage*>(&m_pageAction)
                                                   : static_cast<CPropertyPage*>(&m_pageAudioFiles);
                if (page == active)
                    g_nClipPropPage = static_cast<int>(i);
            }
        }
    }
    return CGenPropertySheet::OnCommand(wParam, lParam);
}

void LoadClipPropertiesDialog(CClipProperties& m, CClipPropSheet& sheet, CSelection* selection, BOOL withLoop) {
    m.Gather(selection);
    sheet.m_bLoopEligible = m.m_bLoopEligible;
    CClipPropPageInTrack& page = sheet.m_pageInTrack;
    page.m_propName.Parse(m.m_strName);
    VARIANT v;
    VariantInit(&v);
    vexil_props::PutI4(&v, CClipProperties::WholeTick(m.m_llStart));
    page.m_propStart.SetValue(v);
    vexil_props::PutI4(&v, CClipProperties::WholeTick(m.m_llLength));
    page.m_propLength.SetValue(v);
    page.m_nColor1 = m.m_nColor1;
    page.m_nColor2 = m.m_nColor2;
    page.m_bApplyName = m.m_bApplyName;
    page.m_bApplyStart = m.m_bApplyStart;
    page.m_bApplyLength = m.m_bApplyLength;
    page.m_bApplyColors = m.m_bApplyColors;
    page.m_bApplyMute = m.m_bApplyMute;
    CClipPropPageAudioFiles& files = sheet.m_pageAudioFiles;
    files.m_pDoc = selection ? selection->GetDocument() : nullptr;
    if (!files.m_bHaveFolders && files.m_pDoc) {
        CSeq* seq = files.m_pDoc->GetSeq();
        auto* audio = seq ? dynamic_cast<CAudDocument*>(seq->GetAudioDocument()) : nullptr;
        if (audio) {
            files.m_strFolder = CString(audio->GetAudioFolder().c_str());
            if (IAudConfig* config = GetEngineConfig()) {
                WCHAR buffer[260] = {};
                if (SUCCEEDED(config->GetDataFolder(buffer, 260))) {
                    files.m_strDataFolder = CString(buffer);
                    files.m_bHaveFolders = TRUE;
                }
                config->Release();
            }
        }
    }
    if (withLoop)
        sheet.m_pageAction.Load(m);
}

int RunClipPropertiesDialog(CSelection* selection) {
    CClipProperties master(nullptr, nullptr, CpkTrackColour, 0, 0, 0, FALSE, CpkTrackColour);
    auto* host = selection ? dynamic_cast<ITimePropertyHostProvider*>(selection->GetDocument()) : nullptr;
    CClipPropSheet sheet(LoadResString(CClipPropSheet::kCaption), &master, host, FALSE, 0, 0);
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    LoadClipPropertiesDialog(master, sheet, selection, TRUE);
    sheet.AddPresentPages();
    if (sheet.DoModal() != IDOK)
        return 0;
    const CClipPropPageInTrack& page = sheet.m_pageInTrack;
    master.m_bApplyName = page.m_bApplyName;
    if (master.m_bApplyName)
        master.m_strName = page.m_propName.Get();
    master.m_bApplyStart = page.m_bApplyStart && page.m_propStart.Get() != page.m_nStartShown ? TRUE : FALSE;
    if (master.m_bApplyStart)
        master.m_llStart = CClipProperties::FixedTick(page.m_propStart.Get());
    master.m_bApplyLength = page.m_bApplyLength;
    if (master.m_bApplyLength)
        master.m_llLength = CClipProperties::FixedTick(page.m_propLength.Get());
    master.m_bApplyAudioOffset = page.m_propAudioOffset.Get() != page.m_nInitialAudioOffset ? TRUE : FALSE;
    if (master.m_bApplyAudioOffset)
        master.m_nAudioOffset = page.m_propAudioOffset.Get();
    master.m_bApplyColors = page.m_bApplyColors;
    if (master.m_bApplyColors) {
        master.m_nColor1 = page.m_nColor1;
        master.m_nColor2 = page.m_nColor2;
    }
    sheet.m_pageAction.Store(master);
    master.m_bApplyMute = page.m_bApplyMute && page.m_propMute.Get() != 2 ? TRUE : FALSE;
    if (master.m_bApplyMute)
        master.m_bMute = page.m_propMute.Get() == 1 ? TRUE : FALSE;
    return master.Apply(selection);
}

int CClipPropertiesDialogService::RunClipPropertiesDialog(CSelection* selection) {
    return ::RunClipPropertiesDialog(selection);
}
