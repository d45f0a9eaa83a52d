/*
 * Runs the modal dialog that records MIDI step by step into a clip of its own on the current
 * track. OnInitDialog makes the clip and starts the recorder; each kStepAdvanceMessage then leads
 * to OnStepComplete, which advances position and pattern and notes which events the step added, so
 * that OnBack can delete them. Changes to the controls pass through UpdateData and DoDataExchange
 * to Feed, which hands the recorder position, duration and advance. OnOK stops the recorder and
 * passes the clip to an undo record, while OnCancel destroys it. The project's now time follows
 * the position meanwhile, and DoModal puts it back.
 */
#include "ui/views/midi/step_record_dlg.h"

#include <algorithm>

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/time_property_host_provider.h"
#include "midi/input/step_recorder.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/meter_map.h"
#include "model/undo/undo_history.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/commands/command_context.h"
#include "ui/commands/step_record.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/dialogs/single_prop_dlg.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr std::int32_t kMaxPosition = 2147483647;
constexpr std::int32_t kTrackHint = 15;
constexpr std::int32_t kStreamLeavesHint = 17;

CString StepRecordString(UINT id) {
    WCHAR buffer[256] = {};
    resources::LoadStringW(id, buffer, 256);
    return CString(buffer);
}

void ShowStepRecordMessage(UINT id) {
    if (CBaseApp* app = GetBaseApp())
        app->ShowMessageById(id, 0);
}

ITimePropertyHostProvider* StepRecordHost(CQuorvaneDoc* doc) {
    return dynamic_cast<ITimePropertyHostProvider*>(doc);
}

std::int32_t NowTicksOf(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? std::max(0, seq->GetNowWholeTicks()) : 0;
}

bool IsRestChar(char16_t c) {
    return c == u'.';
}

// The digit is the column counted from 1, last decimal place only: index 0 gives 1, index 8 gives
// 9, index 9 gives 0 and index 10 gives 1 again.
char16_t DigitOf(std::size_t index) {
    return static_cast<char16_t>(u'0' + (index + 1) % 10);
}

}  // namespace

// ---- the undo record ------------------------------------------------------------------------

CUndoStepRecording::CUndoStepRecording(CQuorvaneDoc* document, CStream* clip)
    : m_doc(document), m_clip(clip) {
    // The track is noted by id now, because Undo moves the clip under another parent and Redo must
    // still find the way back; -1 stands for no track.
    auto* track = clip ? dynamic_cast<CTrack*>(clip->GetParent()) : nullptr;
    m_trackId = track ? track->GetTrackId() : -1;
}

// After a Redo the private project still exists but no longer holds the clip, so destroying it
// leaves the clip in the document untouched.
CUndoStepRecording::~CUndoStepRecording() {
    if (m_private)
        CSeq::Destroy(m_private);  // with the clip when it waits there
}

CString CUndoStepRecording::GetName() {
    return StepRecordString(kNameId);
}

// Moves the clip into a private project instead of deleting it, so that Redo can bring back the
// same object and m_clip stays valid. m_state is 0 while the clip is in the document and 1 while
// it is out; a call in the wrong state returns FALSE and changes nothing.
BOOL CUndoStepRecording::Undo() {
    if (m_state != 0 || !m_doc || !m_clip)
        return FALSE;
    CSeq* seq = m_doc->GetSeq();
    if (!seq)
        return FALSE;
    if (!m_private) {
        m_private = CSeq::Create(seq, FALSE, 0);
        if (!m_private)
            return FALSE;
        if (!CTrack::CreateTrack(m_private, m_trackId, 0, 1)) {
            CSeq::Destroy(m_private);
            m_private = nullptr;
            return FALSE;
        }
    }
    CTrack* holder = nullptr;
    if (FAILED(m_private->GetTrackById(m_trackId, &holder)) || !holder)
        return FALSE;
    // Listeners hear of the clip while it is still in its track; the track hint follows once the
    // move is done and the edit guard has ended.
    m_doc->Notify(nullptr, kStreamLeavesHint, reinterpret_cast<std::intptr_t>(m_clip));
    {
        CSeqEditGuard guard(seq, 0);
        m_clip->MoveToTrack(holder, true);
    }
    m_doc->Notify(nullptr, kTrackHint, m_trackId);
    m_state = 1;
    return TRUE;
}

// The document's track is looked up afresh by id rather than kept as a pointer. If the id is no
// longer found, the clip stays in the private project and m_state stays 1.
BOOL CUndoStepRecording::Redo() {
    if (m_state != 1 || !m_private || !m_doc || !m_doc->GetSeq())
        return FALSE;
    CTrack* track = nullptr;
    if (FAILED(m_doc->GetSeq()->GetTrackById(m_trackId, &track)) || !track)
        return FALSE;
    {
        CSeqEditGuard guard(m_doc->GetSeq(), 0);
        m_clip->MoveToTrack(track, true);
    }
    m_doc->Notify(nullptr, kTrackHint, m_trackId);
    m_state = 0;
    return TRUE;
}

// ---- the pattern field ----------------------------------------------------------------------

// Right button: the caret goes where the click is, and the character there toggles between
// step and rest; a double-click also cuts the pattern after it.
class CStepRecordDlg::CPatternEdit final : public CWnd {
public:
    explicit CPatternEdit(CStepRecordDlg* owner) : m_owner(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) {
            CWnd::WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, lParam);
            CWnd::WindowProc(WM_LBUTTONUP, 0, lParam);
            DWORD start = 0, end = 0;
            CWnd::WindowProc(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            m_owner->TogglePatternAt(static_cast<int>(start), message == WM_RBUTTONDBLCLK);
            return 0;
        }
        if (message == WM_KILLFOCUS) {
            const LRESULT r = CWnd::WindowProc(message, wParam, lParam);
            m_owner->m_patternStep = 0;
            m_owner->SelectPatternStep();
            return r;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    CStepRecordDlg* m_owner;
};

// ---- the dialog -----------------------------------------------------------------------------

CStepRecordDlg::CStepRecordDlg(CQuorvaneDoc* document, CWnd* parent)
    : CGenDialog(kTemplate, parent),
      m_doc(document),
      m_stepChoice(static_cast<ETimeValue>(2), kWhole, static_cast<ETimeValue>(10)),
      m_durChoice(static_cast<ETimeValue>(11), kWhole, kLast),
      m_dotted(FALSE),
      m_autoAdvance(TRUE),
      m_position(StepRecordHost(document), 0, 0, kMaxPosition) {
    m_position.SetTicks(NowTicksOf(document));
    m_lastPosition = m_position.GetTicks();
    BindProperty(kStepFirst, &m_stepChoice);
    BindProperty(kDurFirst, &m_durChoice);
    BindProperty(kDotted, &m_dotted);
    BindProperty(kAutoAdvance, &m_autoAdvance);
    BindProperty(kPosition, &m_position);
}

// Covers a dialog that ends without OnOK or OnCancel, which both leave m_started false and m_clip
// null. The recorder stops before the clip it was started on is destroyed.
CStepRecordDlg::~CStepRecordDlg() {
    if (m_started)
        StopStepRecording();
    if (m_clip)
        CStream::DestroyStream(m_clip);
    if (m_patternFont)
        ::DeleteObject(m_patternFont);
}

// OnPositionChanged moves the project's now time along with the step position, so the value from
// before the dialog is kept here and restored however the dialog ends. The track hint goes out
// after that and just for IDOK, since OnCancel sends its own.
LONG_PTR CStepRecordDlg::DoModal() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    m_savedNow = seq ? seq->GetNowWholeTicks() : 0;
    const LONG_PTR result = CGenDialog::DoModal();
    if (seq)
        seq->SetNowWholeTicks(static_cast<std::int32_t>(m_savedNow));
    if (result == IDOK && m_doc)
        m_doc->Notify(nullptr, kTrackHint, m_trackId);
    return result;
}

BOOL CStepRecordDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTrack* track = nullptr;
    m_trackId = m_doc ? m_doc->GetCurrentTrack() : -1;
    // Without a project, a current track or an output port on it, the dialog closes with 0, which
    // DoModal does not treat as IDOK.
    if (!seq || FAILED(seq->GetTrackById(m_trackId, &track)) || !track ||
        track->GetStrip().GetOutputPort() < 0) {
        EndDialog(0);
        return TRUE;
    }
    BOOL created = FALSE;
    CStream* stream = commands::FindOrCreateTrackStream(seq, m_trackId, CStream::kClassMidi, FALSE,
                                                        FALSE, &created);
    // Recording always goes into a fresh clip.
    if (stream && !created)
        stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
    if (!stream) {
        ShowStepRecordMessage(kNoMemoryText);
        EndDialog(0);
        return TRUE;
    }
    m_clip = stream;
    if (!StartStepRecording(m_clip, reinterpret_cast<SeqWindow>(m_hWnd))) {
        CStream::DestroyStream(m_clip);
        m_clip = nullptr;
        ShowStepRecordMessage(kNoMemoryText);
        EndDialog(0);
        return TRUE;
    }
    // Must be set before the UpdateData below: Feed returns at once while m_started is false, and
    // the recorder would get no position or lengths until a later change.
    m_started = true;
    m_countAfterStep = m_countAtStepStart = m_clip->GetEventCount();
    m_lastStart = m_pendingStart = m_clip->FindEventIndexAfterTick(m_position.GetTicks());
    UpdateData(TRUE);

    m_patternEdit = std::make_unique<CPatternEdit>(this);
    m_patternEdit->SubclassDlgItem(kPattern, this);
    // A fixed-width font, so that the pattern's characters line up with the steps they stand for.
    LOGFONTW face{};
    face.lfHeight = -12;
    face.lfWeight = 400;
    face.lfPitchAndFamily = 1 | 0x30;  // fixed pitch, modern family
    const std::u16string faceName = u"DejaVu Sans Mono";
    std::copy(faceName.begin(), faceName.end(), face.lfFaceName);
    m_patternFont = ::CreateFontIndirectW(&face);
    if (m_patternFont)
        ::SendDlgItemMessageW(m_hWnd, kPattern, WM_SETFONT, reinterpret_cast<WPARAM>(m_patternFont), 0);
    ::SendDlgItemMessageW(m_hWnd, kPattern, EM_LIMITTEXT, 129, 0);
    UpdateDottedEnable();
    ::EnableWindow(::GetDlgItem(m_hWnd, kBack), FALSE);
    CString text;
    text.Format(u"%d", ToDisplay(m_customStep));
    ::SetDlgItemTextW(m_hWnd, kStepCustomText, text.GetString());
    text.Format(u"%d", ToDisplay(m_customDur));
    ::SetDlgItemTextW(m_hWnd, kDurCustomText, text.GetString());
    HWND ok = ::GetDlgItem(m_hWnd, IDOK);
    ::EnableWindow(ok, FALSE);
    ::SendMessageW(ok, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
    ::SetWindowTextW(cancel, StepRecordString(kCancelStartText).GetString());
    ::SendMessageW(cancel, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    SetDefID(IDCANCEL);
    UpdateScrollBar();
    CString name;
    name.Format(u"%d - ", seq->GetTrackIndex(m_trackId) + 1);
    name += track->GetName();
    ::SetDlgItemTextW(m_hWnd, kTrackName, name.GetString());
    return TRUE;
}

// Internal lengths count 960 ticks where the project counts its timebase, so at a timebase of 480
// a length of 960 shows as 480. The product is formed in 64 bits, and the division cuts: at
// timebase 120, 100 ticks show as 12.
std::int32_t CStepRecordDlg::ToDisplay(std::int32_t ticks) const {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    const std::int64_t tb = seq ? seq->GetTimebase() : 960;
    return static_cast<std::int32_t>(std::int64_t{ticks} * tb / 960);
}

// The inverse of ToDisplay up to rounding: at timebase 120 a shown 12 becomes 96 ticks. A timebase
// of 0 or less is replaced by 960, because here it is the divisor.
std::int32_t CStepRecordDlg::FromDisplay(std::int32_t shown) const {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    const std::int64_t tb = seq && seq->GetTimebase() > 0 ? seq->GetTimebase() : 960;
    return static_cast<std::int32_t>(std::int64_t{shown} * 960 / tb);
}

void CStepRecordDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    if (pDX && pDX->m_bSaveAndValidate) {
        const int step = m_stepChoice.Get();
        const int dur = m_durChoice.Get();
        // A dot adds half: 960 ticks become 1440. Custom lengths are taken as entered, and a
        // duration that equals the step uses m_stepLength, which has its dot already, so the step
        // must be computed first.
        auto dotted = [&](std::int32_t t) { return m_dotted.Get() ? t * 3 / 2 : t; };
        m_stepLength = step == kCustomChoice ? m_customStep : dotted(kNoteTicks[std::clamp(step, 0, 9)]);
        m_duration = dur == kCustomChoice ? m_customDur
                     : dur == kSameAsStep ? m_stepLength
                                          : dotted(kNoteTicks[std::clamp(dur, 0, 9)]);
    }
    Feed();
}

void CStepRecordDlg::Feed() {
    if (!m_started)
        return;
    // The recorder keeps the velocity played (0) and takes the duration in 16 bits.
    const auto duration = static_cast<std::uint32_t>(std::clamp(m_duration, 0, kMaxDuration));
    FeedStepRecorder(static_cast<std::uint32_t>(m_position.GetTicks()), duration, 0,
                     m_autoAdvance.Get() ? static_cast<std::uint32_t>(m_stepLength) : 0);
}

// Writes the members out to the controls. Filling the position field can raise EN_CHANGE and so
// run OnPositionChanged; m_showing keeps that from reading the controls back while they are half
// written.
void CStepRecordDlg::ShowValues() {
    m_showing = true;
    UpdateData(FALSE);
    m_showing = false;
    UpdateScrollBar();
    SelectPatternStep();
}

// An index outside the pattern counts as a step, so with an empty pattern the loops that pass over
// rests stop after one pass.
bool CStepRecordDlg::IsRest(int step) const {
    return step >= 0 && step < static_cast<int>(m_pattern.size()) && IsRestChar(m_pattern[step]);
}

void CStepRecordDlg::SelectPatternStep() {
    if (m_hWnd && !m_pattern.empty())
        ::SendDlgItemMessageW(m_hWnd, kPattern, EM_SETSEL, m_patternStep, m_patternStep + 1);
}

void CStepRecordDlg::UpdateDottedEnable() {
    const bool custom = m_stepChoice.Get() == kCustomChoice || m_durChoice.Get() == kCustomChoice;
    ::EnableWindow(::GetDlgItem(m_hWnd, kDotted), custom ? FALSE : TRUE);
}

void CStepRecordDlg::UpdateScrollBar() {
    HWND bar = ::GetDlgItem(m_hWnd, kScroll);
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!bar || !seq || !seq->GetMeterMap())
        return;
    const CMeterMap* meter = seq->GetMeterMap();
    const std::int32_t measure = meter->TicksToMeasure(m_position.GetTicks());
    const std::int32_t endMeasure = meter->TicksToMeasure(std::max(0, seq->GetMaxTrackEnd()));
    // The range covers the position and the end of the tracks, with one measure to spare: a
    // position in measure 9 and an end in measure 5 give 1..10 with the thumb at 9. The cap keeps
    // the maximum within a signed 16-bit value.
    const std::int32_t m = std::min(std::max({2, measure, endMeasure}), 32766);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS;
    info.nMin = 1;
    info.nMax = m + 1;
    info.nPos = std::clamp(measure, 1, m);
    ::SetScrollInfo(bar, SB_CTL, &info, TRUE);
}

// Dots, spaces and R become rests, and other characters become the digit of their column: "x.r5"
// turns into "1..4". Text without a step gets one appended if there is room, so ".." becomes "..3"
// and an empty field becomes "1"; a full-length row of rests stays as it is.
std::u16string CStepRecordDlg::NormalisePattern(const std::u16string& text) {
    std::u16string out = text.substr(0, kMaxPattern);
    bool anyStep = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c == u'.' || c == u' ' || c == u'R' || c == u'r') {
            out[i] = u'.';
        } else {
            out[i] = DigitOf(i);
            anyStep = true;
        }
    }
    if (!anyStep && out.size() < kMaxPattern)
        out.push_back(DigitOf(out.size()));
    return out;
}

// Replacing the text loses the selection, so it is read first and put back. m_writingPattern makes
// OnPatternChanged ignore an EN_CHANGE raised by the replacement.
void CStepRecordDlg::WritePattern(const std::u16string& text) {
    DWORD start = 0, end = 0;
    ::SendDlgItemMessageW(m_hWnd, kPattern, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                          reinterpret_cast<LPARAM>(&end));
    m_writingPattern = true;
    ::SetDlgItemTextW(m_hWnd, kPattern, text.c_str());
    m_writingPattern = false;
    ::SendDlgItemMessageW(m_hWnd, kPattern, EM_SETSEL, start, end);
}

void CStepRecordDlg::OnPatternChanged() {
    if (m_writingPattern)
        return;
    WCHAR buffer[160] = {};
    ::GetDlgItemTextW(m_hWnd, kPattern, buffer, 160);
    const std::u16string typed(buffer);
    const std::u16string normal = NormalisePattern(typed);
    m_pattern = normal;
    m_patternStep = 0;
    if (normal != typed)
        WritePattern(normal);
}

void CStepRecordDlg::TogglePatternAt(int caret, bool cut) {
    WCHAR buffer[160] = {};
    ::GetDlgItemTextW(m_hWnd, kPattern, buffer, 160);
    std::u16string text(buffer);
    const auto at = static_cast<std::size_t>(std::clamp(caret, 0, static_cast<int>(kMaxPattern) - 1));
    // A caret behind the last character extends the pattern: at 2 in "12" a rest is appended and
    // then toggled, giving "123".
    if (at >= text.size())
        text.append(at + 1 - text.size(), u'.');
    text[at] = text[at] == u'.' ? DigitOf(at) : u'.';
    if (cut)
        text.resize(at + 1);
    m_writingPattern = true;
    ::SetDlgItemTextW(m_hWnd, kPattern, text.c_str());
    m_writingPattern = false;
    OnPatternChanged();
    WritePattern(m_pattern);
    ::SendDlgItemMessageW(m_hWnd, kPattern, EM_SETSEL, at, at);
}

// Runs when the recorder reports a finished step. The first one makes OK available and the default
// button. With auto-advance the position then moves on, and in either case the event indexes and
// counts are noted for OnBack.
void CStepRecordDlg::OnStepComplete() {
    HWND ok = ::GetDlgItem(m_hWnd, IDOK);
    if (!::IsWindowEnabled(ok)) {
        ::EnableWindow(ok, TRUE);
        SetDefID(IDOK);
        ::SendMessageW(ok, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
        ::SetWindowTextW(cancel, StepRecordString(kCancelAfterText).GetString());
        ::SendMessageW(cancel, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
    // Both are copied first, because ShowValues below can run OnPositionChanged, which overwrites
    // m_pendingStart with the index for the new position.
    const std::int32_t stepStart = m_pendingStart;
    const std::int32_t previousCount = m_countAfterStep;
    if (m_autoAdvance.Get()) {
        const int n = static_cast<int>(m_pattern.size());
        std::int64_t position = m_position.GetTicks();
        // Each pass moves on by one pattern step and one step length until it lands on a step.
        // With the pattern "1.3" and a length of 960, step 0 at tick 0 goes over the rest at 960
        // to step 2 at 1920. The bound of n + 1 passes ends the loop for a pattern made of rests
        // alone.
        for (int guard = 0; guard <= std::max(n, 1); ++guard) {
            if (n > 0)
                m_patternStep = (m_patternStep + 1) % n;
            position = std::min<std::int64_t>(position + m_stepLength, kMaxPosition);
            if (!IsRest(m_patternStep))
                break;
        }
        m_position.SetTicks(static_cast<std::int32_t>(position));
        ShowValues();
        m_countAtStepStart = previousCount;
    }
    ::SetFocus(::GetDlgItem(m_hWnd, kStepFirst + std::clamp<int>(m_stepChoice.Get(), 0, 10)));
    m_lastStart = stepStart;
    m_countAfterStep = m_clip ? m_clip->GetEventCount() : 0;
    // The next step's events go after everything at or before its position.
    if (m_clip)
        m_pendingStart = m_clip->FindEventIndexAfterTick(m_position.GetTicks());
    ::EnableWindow(::GetDlgItem(m_hWnd, kBack), TRUE);
}

// Takes back one step: its events first, then position and pattern. The two counts are made equal
// and the button is disabled, so a second call has nothing to delete until another step completes.
void CStepRecordDlg::OnBack() {
    // Exactly the events the last step added: the recorder put them, in time order, after
    // every event at or before the step's position, so they form one run from the index noted
    // when the step began, even when later events of the clip follow them.
    const std::int32_t count = m_countAfterStep - m_countAtStepStart;
    if (m_clip && count > 0 && m_lastStart + count <= m_clip->GetEventCount())
        m_clip->DeleteEvents(m_lastStart, count);
    m_countAfterStep = m_countAtStepStart;
    m_pendingStart = m_lastStart;
    HWND back = ::GetDlgItem(m_hWnd, kBack);
    // A disabled window that keeps the focus would leave the keyboard without a working target, so
    // the focus moves to the chosen step length first.
    if (::GetFocus() == back)
        ::SetFocus(::GetDlgItem(m_hWnd, kStepFirst + std::clamp<int>(m_stepChoice.Get(), 0, 10)));
    ::EnableWindow(back, FALSE);
    if (m_autoAdvance.Get()) {
        const int n = static_cast<int>(m_pattern.size());
        std::int32_t position = m_position.GetTicks();
        // Mirrors the walk in OnStepComplete: in "1.3" with a length of 960, step 2 at 1920 goes
        // back over the rest at 960 to step 0 at 0. A position smaller than one step length stays
        // put, so it does not fall below 0.
        for (int guard = 0; guard <= std::max(n, 1); ++guard) {
            if (n > 0)
                m_patternStep = m_patternStep == 0 ? n - 1 : m_patternStep - 1;
            if (position >= m_stepLength)
                position -= m_stepLength;
            if (!IsRest(m_patternStep))
                break;
        }
        m_position.SetTicks(position);
        const std::int32_t keepStart = m_lastStart;
        ShowValues();
        m_pendingStart = m_clip ? m_clip->FindEventIndexAfterTick(position) : keepStart;
    }
}

void CStepRecordDlg::OnSkip() {
    ::SetFocus(::GetDlgItem(m_hWnd, kStepFirst + std::clamp<int>(m_stepChoice.Get(), 0, 10)));
    m_position.SetTicks(static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{m_position.GetTicks()} + m_stepLength, kMaxPosition)));
    ShowValues();
}

// Runs for typing in the field as well as for moves shown by ShowValues. A moved position breaks
// the link to the last step, so the counts are made equal and Back is disabled; OnStepComplete
// enables the button again after its own move.
void CStepRecordDlg::OnPositionChanged() {
    if (!m_started)
        return;
    // While the dialog shows its own values the position is already the one shown.
    if (!m_showing)
        UpdateData(TRUE);
    if (CSeq* seq = m_doc->GetSeq())
        seq->SetNowWholeTicks(m_position.GetTicks());
    UpdateScrollBar();
    const std::int32_t position = m_position.GetTicks();
    // Remembered for OnOK: events recorded after a move back may lie earlier than ones already in
    // the clip, which is then sorted again.
    if (position < m_lastPosition)
        m_movedBack = true;
    m_lastPosition = position;
    Feed();
    m_countAtStepStart = m_countAfterStep;
    if (m_clip)
        m_pendingStart = m_clip->FindEventIndexAfterTick(position);
    ::EnableWindow(::GetDlgItem(m_hWnd, kBack), FALSE);
}

// Serves the scroll bar and the Ctrl keys alike: lines move by the step length, pages by a
// measure. Codes without a case, thumb dragging among them, leave the position as it is.
void CStepRecordDlg::OnHScroll(int code) {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    if (!seq)
        return;
    const CMeterMap* meter = seq->GetMeterMap();
    std::int32_t position = m_position.GetTicks();
    switch (code) {
        case SB_LINELEFT:
            if (position >= m_stepLength)
                position -= m_stepLength;
            break;
        case SB_LINERIGHT:
            if (position < kMaxPosition)
                position = static_cast<std::int32_t>(
                    std::min<std::int64_t>(std::int64_t{position} + m_stepLength, kMaxPosition));
            break;
        case SB_PAGELEFT:
            if (meter)
                meter->PrevMeasureStart(&position, position);
            break;
        case SB_PAGERIGHT:
            if (meter)
                meter->NextMeasureStart(&position, position);
            break;
        case SB_LEFT:
            position = 0;
            break;
        case SB_RIGHT:
            position = std::max(0, seq->GetMaxTrackEnd());
            break;
        default:
            return;
    }
    m_position.SetTicks(std::max(0, position));
    ShowValues();
}

// Choosing a step value starts undotted: the box is cleared before UpdateData reads it, so the
// length computed there has no dot.
void CStepRecordDlg::OnStepRadio() {
    ::CheckDlgButton(m_hWnd, kDotted, BST_UNCHECKED);
    UpdateData(TRUE);
    UpdateDottedEnable();
}

void CStepRecordDlg::OnDurationRadio() {
    // The choice has to be read before it can be tested. A custom duration clears the dot and then
    // needs a second read; another duration keeps it.
    UpdateData(TRUE);
    if (m_durChoice.Get() == kCustomChoice) {
        ::CheckDlgButton(m_hWnd, kDotted, BST_UNCHECKED);
        UpdateData(TRUE);
    }
    UpdateDottedEnable();
}

void CStepRecordDlg::EditCustom(bool step) {
    const int radio = step ? kStepCustomRadio : kDurCustomRadio;
    const bool wasOther = (step ? m_stepChoice.Get() : m_durChoice.Get()) != kCustomChoice;
    ::SetFocus(::GetDlgItem(m_hWnd, radio));
    if (wasOther) {
        ::CheckRadioButton(m_hWnd, step ? kStepFirst : kDurFirst, step ? kStepCustomRadio : kDurSameAsStep,
                           radio);
        // CheckRadioButton changes the marks without sending a click notification, so one is sent
        // by hand to make OnStepRadio or OnDurationRadio run.
        SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(radio, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, radio)));
    }
    const std::int32_t max = 32767;
    // A reference, so the result goes straight into the member that the UpdateData at the end
    // uses. The prompt works in display units, where a step must be at least 1 and a duration may
    // be 0; at timebase 480 an entry of 240 is stored as 480.
    std::int32_t& value = step ? m_customStep : m_customDur;
    CPropInt shown(std::min(ToDisplay(value), max), step ? 1 : 0, max);
    CSinglePropDlg prompt(&shown, step ? kCustomStepText : kCustomDurText,
                          step ? kCustomStepText : kCustomDurText, 0, this);
    if (prompt.DoModal() != IDOK)
        return;
    // A duration reaches the recorder as 16 bits: a custom duration stops at what fits, which
    // at a coarse timebase is less than the largest value shown.
    value = std::min(FromDisplay(shown.Get()), step ? kMaxPosition : kMaxDuration);
    CString text;
    text.Format(u"%d", shown.Get());
    ::SetDlgItemTextW(m_hWnd, step ? kStepCustomText : kDurCustomText, text.GetString());
    UpdateData(TRUE);
}

BOOL CStepRecordDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == kPattern && code == EN_CHANGE) {
        OnPatternChanged();
        return TRUE;
    }
    if (id == kPosition && code == EN_CHANGE) {
        OnPositionChanged();
        return TRUE;
    }
    if (code == BN_CLICKED) {
        if (id >= kStepFirst && id <= kStepCustomRadio) {
            OnStepRadio();
            return TRUE;
        }
        if ((id >= kDurFirst && id <= kDurCustomRadio) || id == kDurSameAsStep) {
            OnDurationRadio();
            return TRUE;
        }
        switch (id) {
            case kDotted:
            case kAutoAdvance:
                UpdateData(TRUE);
                return TRUE;
            case kBack:
                OnBack();
                return TRUE;
            case kSkip:
                OnSkip();
                return TRUE;
            case kStepCustomButton:
                EditCustom(true);
                return TRUE;
            case kDurCustomButton:
                EditCustom(false);
                return TRUE;
            default:
                break;
        }
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

// Catches Ctrl with Page Up, Page Down, Home or End ahead of the focused control, so the position
// can be moved while another field has the focus. With Shift also held, the key goes its normal
// way.
BOOL CStepRecordDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg && pMsg->message == WM_KEYDOWN && (::GetKeyState(VK_CONTROL) & 0x8000) &&
        !(::GetKeyState(VK_SHIFT) & 0x8000)) {
        int code = -1;
        switch (pMsg->wParam) {
            case VK_PRIOR: code = SB_PAGELEFT; break;
            case VK_NEXT: code = SB_PAGERIGHT; break;
            case VK_HOME: code = SB_LEFT; break;
            case VK_END: code = SB_RIGHT; break;
            default: break;
        }
        if (code >= 0) {
            OnHScroll(code);
            return TRUE;
        }
    }
    return CGenDialog::PreTranslateMessage(pMsg);
}

LRESULT CStepRecordDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kStepAdvanceMessage) {
        OnStepComplete();
        return 0;
    }
    if (message == WM_HSCROLL && reinterpret_cast<HWND>(lParam) == ::GetDlgItem(m_hWnd, kScroll)) {
        OnHScroll(LOWORD(wParam));
        return 0;
    }
    return CGenDialog::WindowProc(message, wParam, lParam);
}

// Stops the recorder before the clip changes hands. A clip with events goes to the undo history;
// an empty one is destroyed as if cancelled.
void CStepRecordDlg::OnOK() {
    StopStepRecording();
    m_started = false;
    if (m_clip && m_clip->GetEventCount() > 0) {
        if (m_movedBack)
            m_clip->Resort();
        auto* record = new CUndoStepRecording(m_doc, m_clip);
        CUndoHistory* history = m_doc ? m_doc->GetUndoHistory() : nullptr;
        if (history && history->Push(record)) {
            m_clip = nullptr;  // the record owns it now
        } else {
            // Undone, the clip waits in the record's private project and goes with it.
            if (record->Undo())
                m_clip = nullptr;
            // If Undo failed, the record holds no clip, and m_clip, still set, is destroyed below.
            delete record;
            ShowStepRecordMessage(kNoMemoryText);
        }
    }
    if (m_clip) {
        CStream::DestroyStream(m_clip);
        m_clip = nullptr;
    }
    CGenDialog::OnOK();
}

// Discards the clip and then sends the track hint itself, because DoModal sends it just for IDOK.
void CStepRecordDlg::OnCancel() {
    StopStepRecording();
    m_started = false;
    if (m_clip) {
        CStream::DestroyStream(m_clip);
        m_clip = nullptr;
    }
    if (m_doc)
        m_doc->Notify(nullptr, kTrackHint, m_trackId);
    CGenDialog::OnCancel();
}

namespace {

class CStepRecordSession final : public IStepRecordDialog {
public:
    LONG_PTR RunStepRecord(IProjectDocument* document) override {
        CStepRecordDlg dialog(dynamic_cast<CQuorvaneDoc*>(document), commands::GetMainFrame());
        return dialog.DoModal();
    }
};

}  // namespace

void RegisterStepRecordDialog() {
    // Static, because the registration takes a pointer that must stay valid after this function
    // returns.
    static CStepRecordSession session;
    commands::SetStepRecordDialog(&session);
}
