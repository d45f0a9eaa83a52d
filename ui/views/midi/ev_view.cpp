/*
 * Shows the events of a set of tracks as a scrolling table and keeps it in step with the document,
 * the now time and the saved view state. The track map feeds a cursor that numbers the events as
 * rows, so after a change of the map the cursor is rebuilt before the current row, top row and
 * scroll bars are worked out. Painting, printing and single-cell queries take their text from one
 * formatting method. The caret is drawn by inversion: code that moves it or scrolls either hides
 * it first and shows it afterwards, or repaints the whole window.
 */
#include "ui/views/midi/ev_view.h"
#include "ui/views/midi/ev_scroll_codes.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "foundation/text/colour.h"
#include "foundation/text/string_helpers.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/name_list.h"
#include "model/events/event.h"
#include "model/events/shape_event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/time/meter_map.h"
#include "model/time/xtime.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/instrument_assignments.h"
#include "platform/ui/gdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/scroll_bars.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "ui/commands/selection.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/shell/app_view.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"
#include "ui/views/midi/ev_state.h"
#include "ui/views/midi/ev_tables.h"

namespace {

const CRuntimeClass kEventViewClass("CEventView", []() -> CWnd* { return new CEventView; });

// Shared by all the views and set again by each constructor; it selects the shape of the caret.
BOOL g_screenReader = FALSE;

using namespace ev_scroll;

CString evStr(UINT id) {
    LPCWSTR text = LoadResString(id);
    return text ? CString(text) : CString();
}

// The instrument of a port and channel, or null.
IInstrument* evInstrumentOf(std::int32_t port, std::int32_t channel) {
    IInstrumentAssignments* assign = GetInstrumentAssignments();
    if (!assign)
        return nullptr;
    const std::int32_t index = assign->GetPortInstrumentIndex(port, channel);
    CInstrumentArray* all = GetInstruments();
    // A negative or too large index counts as no instrument, so callers need to test only for
    // null.
    if (!all || index < 0 || index >= all->GetCount())
        return nullptr;
    return all->GetAt(index);
}

// Whether a name list names the number itself (not through the generated defaults).
bool evOwnName(const CWComPtr<CNameList>& list, std::int32_t number) {
    return list && !list->IsGenerated() && list->HasName(number, true);
}

std::int32_t evDurationTicks(const CEvent& e) {
    CXTime d;
    e.GetDurationTime(d, false);
    return d.GetTick();
}

}  // namespace

// The cursor receives the address of m_tracks. The map may be refilled or assigned to, but the
// object itself has to stay in place as long as the cursor is used.
CEventView::CEventView() : m_cursor(&m_tracks) {
    int windowEyes = 0;
    int reader = 0;
    if (CBaseApp* app = GetBaseApp()) {
        // The WindowEyes setting is the default for ScreenReader: with WindowEyes=1 and no
        // ScreenReader entry the mode is on, while ScreenReader=0 overrides it. The system's own
        // screen reader flag turns the mode on in either case.
        windowEyes = app->GetIniInt(u"WindowEyes", 0);
        reader = app->GetIniInt(u"ScreenReader", windowEyes);
    }
    BOOL system = FALSE;
    SystemParametersInfoW(SPI_GETSCREENREADER, 0, &system, 0);
    g_screenReader = (reader != 0 || system) ? TRUE : FALSE;
    installCommands();
}

// ChoosePrintFont can leave a font behind without a print job whose OnEndPrinting would delete it.
CEventView::~CEventView() {
    if (m_printFont)
        ::DeleteObject(m_printFont);
}

const CRuntimeClass* CEventView::Class() {
    return &kEventViewClass;
}

BOOL CEventView::IsScreenReaderMode() {
    return g_screenReader;
}

// At least 1, because OnDraw and RowsPerPage divide by this value.
int CEventView::LineHeight() {
    return std::max(1, GetDisplayFonts().lineHeight);
}

int CEventView::CharWidth() {
    return std::max(1, GetDisplayFonts().avgCharWidth);
}

CQuorvaneDoc* CEventView::projectDoc() const {
    return dynamic_cast<CQuorvaneDoc*>(GetDocument());
}

std::int32_t CEventView::nowTick() const {
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? CMultiTrackEventCursor::RoundTick(seq->GetNowTicks()) : 0;
}

// ---------------------------------------------------------------- tracks

void CEventView::ResetTracks() {
    // The shown tracks are those collected by the document's first application view; ids without a
    // track in the document are left out. Without a document the list is empty.
    m_currentRow = 0;
    m_topRow = 0;
    m_tracks.clear();
    CQuorvaneDoc* doc = projectDoc();
    if (doc) {
        CSet<std::int32_t> ids;
        if (CAppView* first = FindDocAppView(doc))
            first->CollectTracks(&ids, TRUE);
        for (int i = 0; i < ids.GetCount(); ++i)
            if (CTrack* track = doc->GetTrackById(ids.GetAt(i)))
                m_tracks[ids.GetAt(i)] = track;
    }
    // The row returned by RebuildAndSeek is not used here. The current row is 0 and followNow
    // moves it if the first event is not at the now time; ComputeTopRow then settles the top row
    // from the result.
    const std::int32_t now = nowTick();
    m_cursor.RebuildAndSeek(now);
    followNow(now);
    ComputeTopRow(FALSE);
    UpdateVScroll();
    UpdateHScroll();
    refreshFrameTitle();
}

void CEventView::ShowTracks(const CSet<std::int32_t>& ids) {
    CQuorvaneDoc* doc = projectDoc();
    m_tracks.clear();
    for (int i = 0; doc && i < ids.GetCount(); ++i)
        if (CTrack* track = doc->GetTrackById(ids.GetAt(i)))
            m_tracks[ids.GetAt(i)] = track;
    // The cursor must be rebuilt after the map is filled, since its rows still describe the
    // earlier tracks. The row it returns for the now time becomes the current one.
    const std::int32_t now = nowTick();
    m_currentRow = m_cursor.RebuildAndSeek(now);
    ComputeTopRow(FALSE);
    UpdateVScroll();
    repaintNow();
    refreshFrameTitle();
}

// With all set, adds the ids of the shown tracks; otherwise adds one id, that of the track owning
// the event in the current row. Returns FALSE only for a null set or when no track is shown.
BOOL CEventView::CollectTracks(CSet<std::int32_t>* ids, BOOL all) {
    if (m_tracks.empty() || !ids)
        return FALSE;
    if (all) {
        for (const auto& [id, track] : m_tracks)
            ids->Add(id);
        return TRUE;
    }
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (m_currentRow < m_cursor.GetCount() && m_cursor.GetAt(m_currentRow, &stream, &index)) {
        for (const auto& [id, track] : m_tracks) {
            // The cursor gives a stream, not a track, so the owner is found by looking through the
            // streams of the shown tracks.
            for (std::int32_t s = 0; track && s < track->GetStreamCount(); ++s)
                if (track->GetStreamAt(s) == stream) {
                    ids->Add(id);
                    return TRUE;
                }
        }
    }
    // The caret may stand in the empty row after the last event, where there is no stream; the
    // first track of the map is used then.
    ids->Add(m_tracks.begin()->first);
    return TRUE;
}

void CEventView::ShiftShownTracks(int delta) {
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq)
        return;
    // The new set is built apart, because the loop still reads m_tracks. With six tracks,
    // positions 2 and 5 moved by 1 give 3 and 6; 6 is past the end and drops out, leaving only the
    // track at 3.
    CMultiTrackEventCursor::TrackMap next;
    for (const auto& [id, track] : m_tracks) {
        const std::int32_t position = seq->GetTrackIndex(id) + delta;
        CTrack* other = nullptr;
        if (position >= 0 && position < seq->GetTrackCount(FALSE) && SUCCEEDED(seq->GetTrack(position, &other)) &&
            other)
            next[seq->GetTrackIdAt(position)] = other;
    }
    // When every track has moved off the end, the list wraps round to one track: the first when
    // moving forward, the last when moving back.
    if (next.empty()) {
        const std::int32_t count = seq->GetTrackCount(FALSE);
        const std::int32_t position = delta > 0 ? 0 : count - 1;
        CTrack* other = nullptr;
        if (count > 0 && SUCCEEDED(seq->GetTrack(position, &other)) && other)
            next[seq->GetTrackIdAt(position)] = other;
    }
    m_tracks = std::move(next);
    m_currentRow = m_cursor.RebuildAndSeek(nowTick());
    ComputeTopRow(FALSE);
    UpdateVScroll();
    repaintNow();
    refreshFrameTitle();
}

// Appends to the text passed in rather than replacing it. The number of a single track is shown
// counting from 1.
void CEventView::GetTitle(CString& text) {
    text += u" - ";
    text += evStr(kIdsEventListTitle);
    text += u" - ";
    CQuorvaneDoc* doc = projectDoc();
    if (m_tracks.size() == 1 && doc) {
        CString one;
        one.Format(evStr(kIdsEventListOneTrack).GetString(), doc->GetTrackIndex(m_tracks.begin()->first) + 1);
        text += one;
    } else {
        text += evStr(kIdsEventListSeveralTracks);
    }
}

// The close message is posted, not sent, because OnUpdate and LoadStateBytes call this while they
// are still running in the view that will be closed.
void CEventView::CloseFrame() {
    if (CWnd* parent = GetParent(); parent && parent->GetSafeHwnd())
        parent->PostMessage(WM_CLOSE);
}

void CEventView::refreshFrameTitle() {
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetSafeHwnd())
        frame->OnUpdateFrameTitle(TRUE);
}

BOOL CEventView::isMinimised() const {
    CFrameWnd* frame = GetParentFrame();
    return frame && frame->GetSafeHwnd() && ::IsIconic(frame->m_hWnd);
}

// ---------------------------------------------------------------- cells

int CEventView::KeySignatureAt(CSeq* seq, CTrack* track, std::int32_t tick) {
    int signature = 0;
    if (CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr)
        if (const CMeterEntry* entry = meters->GetEntry(meters->FindEntryByTick(tick)))
            signature = entry->key;
    // A key offset that is not whole octaves moves the spelling round the circle of fifths.
    const std::int32_t offset = track ? track->GetStrip().keyOffset.load() : 0;
    // Each semitone moves five steps round a circle of twelve, and the result lies between -6 and
    // 5. Signature 0 with offset 2: 10 + 1206 = 1216, remainder 4, minus 6 gives -2. Adding 12
    // before the second remainder keeps negative offsets in range.
    if (offset % 12 != 0)
        signature = ((offset * 5 + 1206 + signature) % 12 + 12) % 12 - 6;
    return signature;
}

std::int32_t CEventView::EventTick(CStream* stream, const CEvent& event) {
    // Audio clips keep their time in samples; the columns show ticks.
    if (!event.IsTickTime() && stream)
        return CMultiTrackEventCursor::RoundTick(event.GetTime(stream->GetConverter()).GetTicks64());
    return event.GetTick();
}

// Gives the same text as the painted cell, without its alignment. A row outside the list gives an
// empty string.
CString CEventView::GetRowCellText(int row, int column) {
    CString text;
    CStream* stream = nullptr;
    std::int32_t index = 0;
    if (row < 0 || row >= m_cursor.GetCount() || !m_cursor.GetAt(row, &stream, &index))
        return text;
    CEvent event;
    stream->GetEventAbs(&event, index);
    CellFormat format;
    GetCellText(stream, event, column, text, &format);
    return text;
}

// Formats one cell and returns the length of its text; 0 tells the caller that there is nothing to
// draw. Cells are right-aligned unless a case says otherwise, and clip marks names that may be
// wider than their column. The format pointer may be null when only the text matters.
int CEventView::GetCellText(CStream* stream, const CEvent& event, int column, CString& text, CellFormat* format) {
    text.Empty();
    CellFormat local;
    CellFormat& f = format ? *format : local;
    f.rightAlign = TRUE;
    f.clip = FALSE;
    CQuorvaneDoc* doc = projectDoc();
    if (!stream || !doc)
        return 0;
    auto* track = dynamic_cast<CTrack*>(stream->GetTrack());
    CSeq* seq = track ? track->GetSeq() : doc->GetSeq();
    const std::uint8_t kind = event.GetKind();
    const std::int32_t tick = EventTick(stream, event);
    // Called only by the cells that need a name list. A channel set on the track, 0 or above,
    // takes the place of the event's own channel, so the names match the instrument on that
    // channel.
    auto instrument = [&]() -> IInstrument* {
        if (!track)
            return nullptr;
        const std::int32_t forced = track->GetStrip().channel.load();
        const std::int32_t channel = forced >= 0 ? forced : event.GetChannel();
        return evInstrumentOf(track->GetStrip().GetOutputPort(), channel);
    };
    switch (column) {
        case 0:
            f.rightAlign = FALSE;
            return 0;
        case 1:
            if (track)
                text.Format(u"%d", doc->GetTrackIndex(track->GetTrackId()) + 1);
            break;
        case 2:
            // Times before the start of the project are shown as dashes instead of being passed to
            // the time formatters, whose range here begins at 0.
            if (tick < 0)
                text = u"---";
            else
                CPropHMSF(doc, tick, 0, INT_MAX, TRUE).Format(text);
            break;
        case 3:
            if (tick < 0)
                text = u"---";
            else
                CPropMBT(doc, tick, 0, INT_MAX).Format(text);
            break;
        case 4:
            if (event.IsChannelKind())
                text.Format(u"%d", event.GetChannel() + 1);
            else
                text = evStr(kIdsEventListNoChannel);
            break;
        case 5: {
            f.rightAlign = FALSE;
            // An audio event is listed under the groove clip name when its stream loops or has a
            // loop value; other events take the name from the kind table.
            if (kind == CEvent::WAVE && (stream->IsLoopEnabled() || stream->GetLoopValue() != 0))
                text = evStr(kIdsEventListGrooveClip);
            else
                text = evStr(GetEventListKinds()[GetKindRow(kind)].name);
            break;
        }
        case 6:
            switch (kind) {
                case CEvent::NOTE:
                case CEvent::KEYAFT: {
                    f.rightAlign = FALSE;
                    f.clip = TRUE;
                    const std::int32_t key = event.GetKey() & 0x7F;
                    IInstrument* ins = instrument();
                    CWComPtr<CNameList> names =
                        ins && track ? ins->GetNoteNames(track->GetStrip().bank, track->GetStrip().patch)
                                     : CWComPtr<CNameList>();
                    // A name given by the instrument's own list wins. Without one, the key is
                    // spelt from the low two note flag bits and the key signature in force at the
                    // event's tick.
                    if (evOwnName(names, key)) {
                        text = names->GetName(key);
                        break;
                    }
                    text = GetNoteNameText(key, event.GetNoteFlags() & 3, KeySignatureAt(seq, track, tick)).c_str();
                    break;
                }
                case CEvent::CONTROL: {
                    f.rightAlign = FALSE;
                    f.clip = TRUE;
                    const std::int32_t number = event.GetControlNumber();
                    IInstrument* ins = instrument();
                    CWComPtr<CNameList> names = ins ? ins->GetControllerNames() : CWComPtr<CNameList>();
                    // Unlike notes and registered parameters, controllers use whatever list the
                    // instrument supplies, generated ones included. The bare number appears only
                    // when there is no list.
                    if (names)
                        text = names->GetName(number);
                    else
                        text.Format(u"%d", number);
                    break;
                }
                case CEvent::PATCH: {
                    f.rightAlign = FALSE;
                    const std::uint8_t method = event.GetBankMethod();
                    // The table has four names; a larger method number leaves the cell empty
                    // instead of reading past its end.
                    if (method < 4)
                        text = evStr(kIdsBankMethod[method]);
                    break;
                }
                case CEvent::CHANAFT:
                    text.Format(u"%d", static_cast<int>(event.GetPressure()));
                    break;
                case CEvent::WHEEL: {
                    const std::uint8_t* d = event.GetData();
                    // The two data bytes are the low and high seven bits of the value, shown
                    // around a centre of 0: bytes 0 and 64 give 64 * 128 - 8192 = 0, and 127 and
                    // 127 give 8191.
                    text.Format(u"%d", ((d[1] * 128) | d[0]) - 8192);
                    break;
                }
                case CEvent::SYSX: {
                    const std::uint8_t* d = event.GetData();
                    // A 16-bit number stored low byte first: bytes 1 and 2 give 1 + 512 = 513.
                    text.Format(u"%d", d[0] | (d[1] << 8));
                    break;
                }
                case CEvent::RPN:
                case CEvent::NRPN: {
                    f.rightAlign = FALSE;
                    f.clip = TRUE;
                    const std::int32_t number = event.GetControlNumber();
                    IInstrument* ins = instrument();
                    CWComPtr<CNameList> names;
                    if (ins)
                        names = kind == CEvent::RPN ? ins->GetRpnNames() : ins->GetNrpnNames();
                    if (evOwnName(names, number))
                        text = names->GetName(number);
                    else
                        CPropRPN(number, 0).Format(text);
                    break;
                }
                case CEvent::TEXT:
                case CEvent::MCI:
                case CEvent::EXPRESSION:
                case CEvent::CHORD: {
                    f.rightAlign = FALSE;
                    CBaseApp* app = GetBaseApp();
                    if (kind == CEvent::TEXT && app && app->IsJapaneseUI())
                        CPropText(event.GetText(), 255).Format(text);
                    else
                        text = event.GetText();
                    break;
                }
                case CEvent::LYRIC:
                    f.rightAlign = FALSE;
                    CPropLyric(event.GetText(), 255).Format(text);
                    break;
                case CEvent::WAVE:
                    f.rightAlign = FALSE;
                    if (CStreamImp* data = stream->GetData())
                        text = data->GetName();
                    break;
                case CEvent::HAIRPIN:
                    f.rightAlign = FALSE;
                    text = evStr(event.IsCrescendo() ? kIdsEventListCrescendo : kIdsEventListDiminuendo);
                    break;
                case CEvent::SYSXDATA:
                    f.rightAlign = FALSE;
                    CPropSysx(static_cast<std::int32_t>(event.GetSysxLength()), event.GetSysxData()).Format(text);
                    break;
                case CEvent::SHAPE:
                    if (const CShapeEvent* shape = event.GetShape()) {
                        const double start = shape->GetStartValue();
                        // For curve kind 1 the start value is shown twice and the stored end value
                        // is ignored.
                        const double end = shape->GetCurveKind() == 1 ? start : shape->GetEndValue();
                        text.Format(evStr(kIdsEventListShapeValues).GetString(), start, end);
                    }
                    break;
                default:
                    break;
            }
            break;
        case 7:
            switch (kind) {
                case CEvent::NOTE:
                    text.Format(u"%d", static_cast<int>(event.GetVelocity()));
                    break;
                case CEvent::KEYAFT:
                    text.Format(u"%d", static_cast<int>(event.GetPressure()));
                    break;
                case CEvent::CONTROL:
                    text.Format(u"%d", event.GetControlValue());
                    break;
                case CEvent::PATCH:
                    if (event.GetBank() == -1)
                        text = u"---";
                    else
                        text.Format(u"%d", static_cast<int>(event.GetBank()));
                    break;
                case CEvent::RPN:
                case CEvent::NRPN:
                    CPropRPN(event.GetControlValue(), 0).Format(text);
                    break;
                case CEvent::SHAPE:
                    if (const CShapeEvent* shape = event.GetShape()) {
                        // The curve kinds are powers of two, not consecutive numbers, so they are
                        // mapped to the name table one by one. An unlisted kind leaves the cell
                        // empty.
                        switch (shape->GetCurveKind()) {
                            case 1: text = evStr(kIdsShapeCurve[0]); break;
                            case 2: text = evStr(kIdsShapeCurve[1]); break;
                            case 4: text = evStr(kIdsShapeCurve[2]); break;
                            case 8: text = evStr(kIdsShapeCurve[3]); break;
                            case 16: text = evStr(kIdsShapeCurve[4]); break;
                            default: break;
                        }
                    }
                    break;
                default:
                    break;
            }
            break;
        case 8:
            switch (kind) {
                case CEvent::NOTE:
                case CEvent::HAIRPIN: {
                    std::int32_t duration = evDurationTicks(event);
                    // Unless all events are being listed, a duration is cut at the end of the
                    // stream's content. A note at tick 900 lasting 200 with the content ending at
                    // 1000 shows 100; one starting after the end shows 0. The sum is made in 64
                    // bits so that a long duration cannot overflow.
                    if (!m_cursor.GetAllEvents()) {
                        CXTime first;
                        CXTime last;
                        stream->GetContentRange(&first, &last, 1);
                        const std::int64_t end = last.GetTick();
                        if (static_cast<std::int64_t>(tick) + duration > end)
                            duration = static_cast<std::int32_t>(std::max<std::int64_t>(0, end - tick));
                    }
                    CPropDur(doc, duration).Format(text);
                    break;
                }
                case CEvent::PATCH: {
                    f.rightAlign = FALSE;
                    if (IInstrument* ins = instrument())
                        if (CWComPtr<CNameList> names = ins->GetPatchNames(event.GetBank()))
                            text = names->GetName(event.GetPatchNumber());
                    break;
                }
                case CEvent::WAVE:
                    f.rightAlign = FALSE;
                    if (IAudioEventPayload* audio = event.GetAudioEvent())
                        text.Format(evStr(kIdsEventListSamples).GetString(), audio->GetLength());
                    break;
                case CEvent::SHAPE:
                    if (const CShapeEvent* shape = event.GetShape())
                        CPropDur(doc, shape->GetDuration().GetTick()).Format(text);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return text.GetLength();
}

// ---------------------------------------------------------------- drawing

void CEventView::OnDraw(CDC* dc) {
    if (!dc)
        return;
    RECT clip{};
    ::GetClipBox(dc->m_hDC, &clip);
    const int lh = LineHeight();
    const int cw = CharWidth();
    const int count = m_cursor.GetCount();
    // The clip box is turned into rows with one to spare, so partly covered rows are redrawn too.
    // With rows 16 high, a clip top of 160 and a top row of 5, drawing starts at 5 + 10 - 1 = 14.
    const int firstRow = std::max(0, m_topRow + clip.top / lh - 1);
    const int lastRow = std::min(count, m_topRow + clip.bottom / lh + 1);
    // Row separators use a shade at 80 per cent of the background colour. The old pen is selected
    // back before this one is deleted, since a pen must not be deleted while selected.
    HPEN pen = ::CreatePen(PS_SOLID, 0, ScaleColor(GetColorFromTable(0), 80, 100));
    HGDIOBJ oldPen = ::SelectObject(dc->m_hDC, pen);
    ::SetBkColor(dc->m_hDC, GetColorFromTable(0));
    ::SetTextColor(dc->m_hDC, GetColorFromTable(1));
    HGDIOBJ oldFont = GetDisplayFonts().normal ? ::SelectObject(dc->m_hDC, GetDisplayFonts().normal) : nullptr;
    CTrkEvtSelection* selection = nullptr;
    if (CQuorvaneDoc* doc = projectDoc())
        selection = dynamic_cast<CTrkEvtSelection*>(doc->GetSelection());
    const EventListColumn* cols = GetEventListColumns();
    CString text;
    for (int r = firstRow; r < lastRow; ++r) {
        CStream* stream = nullptr;
        std::int32_t index = 0;
        // A row whose index is no longer inside its stream is skipped, so a paint that comes
        // before the cursor is rebuilt does not fetch a missing event.
        if (!m_cursor.GetAt(r, &stream, &index) || index >= stream->GetEventCount())
            continue;
        const int y = (r - m_topRow) * lh;
        // The selection mark is column 0 itself, so it disappears when the list is scrolled
        // sideways. Drawing an empty string with ETO_OPAQUE simply fills the rectangle with the
        // background colour.
        if (m_firstColumn == 0 && selection && selection->IsEventSelectedIgnoringRange(stream, index)) {
            const RECT mark{0, y, (cols[0].width + 1) * cw, y + lh};
            ::SetBkColor(dc->m_hDC, RGB(0, 0, 0));
            ::ExtTextOutW(dc->m_hDC, 0, y, ETO_OPAQUE, &mark, u"", 0, nullptr);
        }
        CEvent event;
        stream->GetEventAbs(&event, index);
        ::SetTextColor(dc->m_hDC, GetColorFromTable(GetEventListKinds()[GetKindRow(event.GetKind())].colour));
        ::SetBkColor(dc->m_hDC, GetColorFromTable(0));
        for (int c = m_firstColumn; c < kEventListColumns; ++c) {
            CellFormat format;
            if (GetCellText(stream, event, c, text, &format) == 0)
                continue;
            // Columns are placed relative to the first one shown, with half a character of space
            // before the text. With characters 8 wide, first column 1 at 3 and column 2 at 9, left
            // is 6 * 8 + 4 = 52 and right is 52 + 96 = 148.
            const int left = (cols[c].start - cols[m_firstColumn].start) * cw + cw / 2;
            const int right = left + cols[c].width * cw;
            if (!format.rightAlign) {
                const RECT cell{left, y, right, y + lh};
                ::ExtTextOutW(dc->m_hDC, left, y, format.clip ? ETO_CLIPPED : 0, format.clip ? &cell : nullptr,
                              text.GetString(), static_cast<UINT>(text.GetLength()), nullptr);
            } else {
                SIZE extent{};
                ::GetTextExtentPoint32W(dc->m_hDC, text.GetString(), text.GetLength(), &extent);
                ::TextOutW(dc->m_hDC, right - extent.cx, y, text.GetString(), text.GetLength());
            }
        }
        ::MoveToEx(dc->m_hDC, clip.left, y + lh - 1, nullptr);
        ::LineTo(dc->m_hDC, clip.right, y + lh - 1);
    }
    ::SelectObject(dc->m_hDC, oldPen);
    ::DeleteObject(pen);
    if (oldFont)
        ::SelectObject(dc->m_hDC, oldFont);
    // The caret goes on last, over the finished rows. In a partial repaint the paint clipping
    // confines the inversion to the fresh area, so the part of the caret still on screen is not
    // inverted a second time.
    DrawCaret(dc);
}

// Derived from the current cell, the top row and the first column at the moment of the call. The
// caret can therefore be erased only while these still have the values it was drawn with. A cell
// scrolled out of view gives a rectangle outside the window.
RECT CEventView::GetCaretRect() const {
    const EventListColumn* cols = GetEventListColumns();
    const int lh = LineHeight();
    const int cw = CharWidth();
    RECT r{};
    r.left = (cols[m_currentColumn].start - cols[m_firstColumn].start) * cw - 1;
    r.right = r.left + (cols[m_currentColumn].width + 1) * cw + 1;
    r.top = (m_currentRow - m_topRow) * lh - 1;
    r.bottom = r.top + lh + 1;
    return r;
}

// DrawFocusRect inverts pixels, so the same call draws the caret and, made again at the same
// place, removes it. Nothing happens while m_caretShown is off. With a null dc the window's own is
// fetched and released here.
void CEventView::DrawCaret(CDC* dc) {
    if (!m_caretShown || !GetSafeHwnd())
        return;
    HDC hdc = dc ? dc->m_hDC : ::GetDC(m_hWnd);
    if (!hdc)
        return;
    ::SetTextColor(hdc, RGB(0, 255, 255));
    ::SetBkColor(hdc, RGB(255, 255, 255));
    RECT r = GetCaretRect();
    if (g_screenReader) {
        // Screen reader mode uses one frame inside the cell; otherwise two nested frames, one
        // pixel apart, make a thicker border.
        RECT inset{r.left + 1, r.top + 2, r.right - 1, r.bottom - 2};
        ::DrawFocusRect(hdc, &inset);
    } else {
        RECT grown{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
        ::DrawFocusRect(hdc, &grown);
        ::DrawFocusRect(hdc, &r);
    }
    if (!dc)
        ::ReleaseDC(m_hWnd, hdc);
}

// Must run before the current cell, top row or first column changes, or the old frame stays on
// screen. The flag is cleared after the drawing, because DrawCaret does nothing once it is off.
void CEventView::HideCaret(CDC* dc) {
    DrawCaret(dc);
    m_caretShown = FALSE;
}

// Waiting paint work is finished while the flag is still off. If the paint came later, or with the
// flag on, it could draw the caret as well, and the second inversion would wipe it out.
void CEventView::ShowCaret(CDC* dc) {
    if (GetSafeHwnd())
        UpdateWindow();
    m_caretShown = TRUE;
    DrawCaret(dc);
}

void CEventView::SetCurrentCell(int row, int column) {
    HideCaret(nullptr);
    // The row may equal the number of events: the caret can stand in the empty row after the last
    // one. Code that fetches the event of the current row has to allow for that.
    m_currentRow = std::clamp(row, 0, m_cursor.GetCount());
    m_currentColumn = std::clamp(column, 0, kEventListColumns - 1);
    ShowCaret(nullptr);
}

void CEventView::InvalidateCurrentRow(BOOL update) {
    if (!GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    const RECT row{0, (m_currentRow - m_topRow) * LineHeight(), client.right,
                   (m_currentRow - m_topRow + 1) * LineHeight()};
    InvalidateRect(&row, TRUE);
    if (update)
        UpdateWindow();
}

int CEventView::RowsPerPage() const {
    if (!GetSafeHwnd())
        return 0;
    RECT client{};
    GetClientRect(&client);
    return client.bottom / LineHeight();
}

// Chooses the top row so that the current row is in view, near the bottom or, with centre, near
// the middle. For 20 rows and current row 50, k is 19 and the top row 32, so the caret stands 18
// rows down; centred, k is 9 and the top row 42. A current row up to k keeps the list at its
// start.
void CEventView::ComputeTopRow(BOOL centre) {
    const int rows = RowsPerPage();
    const int k = centre ? (rows - 1) / 2 : rows - 1;
    m_topRow = (rows > 0 && m_currentRow > k) ? m_currentRow - k + 1 : 0;
}

void CEventView::UpdateVScroll() {
    if (!GetSafeHwnd())
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    // Agrees with the limit of line scrolling in OnScroll. With 100 events and 20 rows per page,
    // the furthest bar position is 101 - 20 + 1 = 82; there lastTop is 81, and a line down from 81
    // also ends at 82.
    si.nMax = m_cursor.GetCount() + 1;
    si.nPage = static_cast<UINT>(std::max(0, RowsPerPage()));
    si.nPos = std::clamp(m_topRow, 0, si.nMax);
    ::SetScrollInfo(m_hWnd, SB_VERT, &si, TRUE);
}

void CEventView::UpdateHScroll() {
    if (!GetSafeHwnd())
        return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    si.nMin = 0;
    si.nMax = kEventListColumns;
    si.nPage = 0;
    si.nPos = m_firstColumn;
    ::SetScrollInfo(m_hWnd, SB_HORZ, &si, TRUE);
}

void CEventView::repaintNow() {
    if (!GetSafeHwnd())
        return;
    Invalidate(TRUE);
    UpdateWindow();
}

// Moves the picture by whole rows (positive: content up) and paints what came into view.
void CEventView::scrollRows(int rows) {
    if (!GetSafeHwnd() || rows == 0)
        return;
    RECT client{};
    GetClientRect(&client);
    ::ScrollWindowEx(m_hWnd, 0, -rows * LineHeight(), nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    // The uncovered strip is painted at once, so the caller must already have changed m_topRow. It
    // must also have hidden the caret, whose pixels would otherwise move along with the picture.
    UpdateWindow();
}

// ---------------------------------------------------------------- scrolling

BOOL CEventView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    // The two axes are decoded separately, with kNone leaving one alone; the callers in the
    // message handlers move one axis at a time. With doScroll FALSE nothing moves, and the result
    // only tells whether the request would change the view.
    const UINT h = code & 0xFF;
    const UINT v = (code >> 8) & 0xFF;
    const int oldFirst = m_firstColumn;
    const int oldTop = m_topRow;
    int first = m_firstColumn;
    switch (h) {
        case kLineUp:
        case kPageUp:
            if (first > 0)
                --first;
            break;
        case kLineDown:
        case kPageDown:
            if (first < kEventListColumns - 1)
                ++first;
            break;
        // The list follows the thumb while it is dragged, so the final kThumbPosition needs no
        // case of its own and changes nothing.
        case kThumbTrack:
            if (!(first == kEventListColumns - 1 && static_cast<int>(position) == kEventListColumns - 1))
                first = std::clamp(static_cast<int>(position), 0, kEventListColumns - 1);
            break;
        case kTop:
            first = 0;
            break;
        case kBottom:
            first = kEventListColumns - 1;
            break;
        default:
            break;
    }
    // A page is one row less than fits, so one row of the old page remains in view after paging.
    // lastTop is the top row at which the list's end, with the empty row after it, fits the
    // window.
    const int page = RowsPerPage() - 1;
    const int lastTop = m_cursor.GetCount() - page;
    int top = m_topRow;
    bool stepped = false;
    switch (v) {
        case kLineUp:
            if (m_topRow < 1)
                return FALSE;
            if (!doScroll)
                return TRUE;
            // The order matters: the caret is erased at its old place, the top row changes, the
            // picture moves and is repainted, and only then is the caret drawn at its new place.
            HideCaret(nullptr);
            --m_topRow;
            scrollRows(-1);
            ShowCaret(nullptr);
            UpdateVScroll();
            return TRUE;
        case kLineDown:
            if (m_topRow > lastTop)
                return FALSE;
            if (!doScroll)
                return TRUE;
            HideCaret(nullptr);
            ++m_topRow;
            scrollRows(1);
            ShowCaret(nullptr);
            UpdateVScroll();
            return TRUE;
        case kPageUp:
            // A whole page is scrolled row by row; a shorter distance jumps to the start through
            // the common code below. With a page of 19, top row 30 steps up to 11, and the next
            // request goes straight to 0.
            if (m_topRow >= page && page > 0) {
                if (!doScroll)
                    return TRUE;
                HideCaret(nullptr);
                for (int i = 0; i < page; ++i) {
                    --m_topRow;
                    scrollRows(-1);
                }
                ShowCaret(nullptr);
                UpdateVScroll();
                return TRUE;
            }
            top = 0;
            break;
        case kPageDown:
            // The test for a positive page keeps a window with room for one row or none out of the
            // stepping loop, which would then move nothing.
            if (m_topRow <= lastTop && page > 0) {
                if (!doScroll)
                    return TRUE;
                HideCaret(nullptr);
                for (int i = 0; i < page; ++i) {
                    ++m_topRow;
                    scrollRows(1);
                }
                ShowCaret(nullptr);
                UpdateVScroll();
                return TRUE;
            }
            top = std::max(0, lastTop);
            break;
        case kThumbTrack:
            top = static_cast<int>(position);
            break;
        case kTop:
            top = 0;
            break;
        case kBottom:
            top = std::max(0, lastTop);
            break;
        default:
            break;
    }
    (void)stepped;
    const bool changed = first != oldFirst || top != oldTop;
    // Nothing has been stored up to this point on this path, so a query or a request without
    // effect leaves the view as it was.
    if (!changed || !doScroll)
        return changed ? TRUE : FALSE;
    m_firstColumn = first;
    m_topRow = top;
    if (first != oldFirst)
        if (CWnd* frame = GetParent(); frame && frame->GetSafeHwnd())
            frame->Invalidate(TRUE);
    // The whole window is erased and painted from the new positions, caret included, so no hiding
    // and showing is needed around the change.
    repaintNow();
    UpdateVScroll();
    UpdateHScroll();
    return TRUE;
}

BOOL CEventView::onMouseWheel(WPARAM wParam) {
    // The high word is signed: the cast keeps a turn towards the user negative. Only the sign
    // counts, so each message moves one step however large the turn.
    const int delta = static_cast<SHORT>(HIWORD(static_cast<std::uint32_t>(wParam)));
    const UINT keys = LOWORD(static_cast<std::uint32_t>(wParam));
    const bool shift = (keys & MK_SHIFT) != 0;
    const UINT code = delta > 0 ? (shift ? kPageUp : kLineUp) : (shift ? kPageDown : kLineDown);
    // Control sends the step to the columns instead of the rows. Shift asks for pages, which for
    // columns is the same single step.
    if (keys & MK_CONTROL)
        OnScroll((kNone << 8) | code, 0, TRUE);
    else
        OnScroll((code << 8) | kNone, 0, TRUE);
    UpdateWindow();
    return TRUE;
}

// ---------------------------------------------------------------- the now time

void CEventView::followNow(std::int32_t now) {
    const int count = m_cursor.GetCount();
    if (count == 0)
        return;
    // In the empty row after the last event there is no tick to read, so the last event stands in
    // for it.
    const int eventRow = m_currentRow >= count ? count - 1 : m_currentRow;
    std::int32_t eventTick = 0;
    if (!m_cursor.GetTickAt(eventRow, &eventTick))
        return;
    const int n = m_cursor.Seek(now);
    // A caret already on an event at the now time stays there, even if Seek names another row with
    // the same tick; this leaves the user's choice among simultaneous events alone. The second
    // part covers a caret after the last event when that event is at tick 0.
    const bool follows = (eventTick != now && m_currentRow != n) || (m_currentRow == count && eventTick == 0);
    if (!follows)
        return;
    const int page = RowsPerPage() - 1;
    const bool currentVisible = m_topRow <= m_currentRow && m_currentRow < m_topRow + page;
    const bool nVisible = m_topRow <= n && n < m_topRow + page;
    const bool scrollLock = (::GetKeyState(VK_SCROLL) & 1) != 0;
    // A mouse capture held by this window or an active Scroll Lock stops the list from scrolling
    // by itself; the current row still follows the now time.
    const bool free = ::GetCapture() != m_hWnd && !scrollLock;
    // The now row is out of sight, so it is brought near the middle by a full repaint. For a
    // minimised window only the row numbers are updated.
    if (!nVisible && free) {
        m_currentRow = n;
        ComputeTopRow(TRUE);
        if (!isMinimised()) {
            repaintNow();
            UpdateVScroll();
        }
        return;
    }
    // A minimised list neither scrolls nor moves its caret here.
    if (isMinimised())
        return;
    // Inversion removes the caret only where it was actually drawn. Off screen, clearing the flag
    // is enough.
    if (currentVisible)
        HideCaret(nullptr);
    else
        m_caretShown = FALSE;
    // Once the now row is past the middle of the page, the list scrolls by as much as the row
    // advanced, so the caret keeps its height on screen. With page 19, top row 0 and a move from
    // row 10 to 11, the top row becomes 1 and the caret stays 10 rows down.
    if (free && currentVisible && nVisible && m_currentRow < n && n - m_topRow > page / 2 &&
        m_topRow < count - page + 1) {
        const int by = n - m_currentRow;
        m_topRow += by;
        scrollRows(by);
        UpdateVScroll();
    }
    m_currentRow = n;
    // Tested again because the top row may have moved. If the row is still out of sight, only the
    // flag is set and a later paint draws the caret.
    const bool nowVisible = m_topRow <= n && n < m_topRow + page;
    if (nowVisible)
        ShowCaret(nullptr);
    else
        m_caretShown = TRUE;
}

// ---------------------------------------------------------------- hints

void CEventView::rebuildKeepingRow() {
    // Keeps the row number, not the event: after an insertion or deletion above it, the caret may
    // stand on another event. The number is cut to the new count, which is the empty row after the
    // last event.
    m_cursor.RebuildAndSeek(nowTick());
    m_currentRow = std::min(m_currentRow, m_cursor.GetCount());
    ComputeTopRow(FALSE);
    repaintNow();
    UpdateVScroll();
}

void CEventView::OnInitialUpdate() {
    ResetTracks();
}

void CEventView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    // The object pointer carries a plain number for most hints: a track id, -1 for all tracks, or
    // a tick for the now time. For a removed stream it is a real pointer, and the number and the
    // flag derived from it are not used.
    const auto argument = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
    const bool shown = argument == -1 || IsTrackShown(argument);
    switch (hint) {
        case 2: {
            if (!GetSafeHwnd())
                return;
            RECT client{};
            GetClientRect(&client);
            const EventListColumn* cols = GetEventListColumns();
            const int cw = CharWidth();
            // Only the strip of column 2 depends on this hint, so the rest of the window is not
            // repainted. The strip moves with the first shown column, as in OnDraw.
            const int left = (cols[2].start - cols[m_firstColumn].start) * cw;
            const RECT strip{left, 0, left + (cols[2].width + 1) * cw, client.bottom};
            InvalidateRect(&strip, TRUE);
            return;
        }
        case 3:
        case 4:
        case 13:
            if (GetSafeHwnd())
                Invalidate(TRUE);
            return;
        case 5:
            if (shown)
                refreshFrameTitle();
            return;
        case 9:
        case 10:
        case 11:
        case 12:
        case 25:
            if (shown && GetSafeHwnd())
                Invalidate(TRUE);
            return;
        case kEvHintNowTime:
            followNow(argument);
            return;
        case 15:
            if (shown)
                rebuildKeepingRow();
            return;
        case kEvHintStreamRemoved: {
            auto* stream = reinterpret_cast<CStream*>(object);
            auto* track = stream ? dynamic_cast<CTrack*>(stream->GetTrack()) : nullptr;
            // A count of 1 means that the stream being removed is the track's only one, so the
            // window closes.
            if (track && IsTrackShown(track->GetTrackId()) && track->GetStreamCount() == 1)
                CloseFrame();
            return;
        }
        case 6:
        case 18:
        case 29:
        case 30:
        case 31:
        case 36:
        case 38:
        case 39:
        case 40:
            return;
        // A hint not listed above is taken as a change of the events and rebuilds the rows. A new
        // hint that does not concern this list belongs in the group that returns at once.
        default:
            rebuildKeepingRow();
            return;
    }
}

// ---------------------------------------------------------------- messages

void CEventView::onPaint() {
    PAINTSTRUCT ps{};
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    // WM_ERASEBKGND normally fills the background and reports it done; this covers the case where
    // BeginPaint still asks for it.
    if (ps.fErase) {
        RECT client{};
        GetClientRect(&client);
        HBRUSH back = ::CreateSolidBrush(GetColorFromTable(0));
        ::FillRect(hdc, &client, back);
        ::DeleteObject(back);
    }
    CDC dc;
    dc.Attach(hdc);
    OnDraw(&dc);
    // The device context belongs to BeginPaint and EndPaint, so the wrapper has to let go of it
    // before EndPaint and before its own destruction.
    dc.Detach();
    ::EndPaint(m_hWnd, &ps);
}

LRESULT CEventView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(&client);
            HBRUSH back = ::CreateSolidBrush(GetColorFromTable(0));
            ::FillRect(reinterpret_cast<HDC>(wParam), &client, back);
            ::DeleteObject(back);
            return TRUE;
        }
        case WM_PAINT:
            onPaint();
            return 0;
        case WM_SIZE: {
            const LRESULT result = CPrintView::WindowProc(message, wParam, lParam);
            // A new height changes the rows per page, and with it the range of the scroll bar.
            UpdateVScroll();
            UpdateHScroll();
            return result;
        }
        case WM_VSCROLL:
            // The request goes into the second byte for rows, with kNone in the low byte so that
            // the columns stay; the horizontal case does the reverse. The thumb position is the
            // message's 16-bit value.
            OnScroll((LOWORD(static_cast<std::uint32_t>(wParam)) << 8) | kNone,
                     HIWORD(static_cast<std::uint32_t>(wParam)), TRUE);
            return 0;
        case WM_HSCROLL:
            OnScroll((kNone << 8) | LOWORD(static_cast<std::uint32_t>(wParam)),
                     HIWORD(static_cast<std::uint32_t>(wParam)), TRUE);
            return 0;
        case WM_MOUSEWHEEL:
            return onMouseWheel(wParam);
        case WM_KEYDOWN:
            onKeyDown(static_cast<UINT>(wParam), lParam);
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_KEYUP:
            onKeyUp(static_cast<UINT>(wParam));
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_CHAR:
            onChar(static_cast<UINT>(wParam));
            return 0;
        case WM_GETDLGCODE:
            // Asks for all keys, so that arrows, Tab and Enter reach the list instead of being
            // used for dialog navigation.
            return CPrintView::WindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
        case WM_LBUTTONDOWN:
            onLButtonDown(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_LBUTTONDBLCLK:
            onLButtonDblClk(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_LBUTTONUP:
            onLButtonUp();
            return CPrintView::WindowProc(message, wParam, lParam);
        case WM_MOUSEMOVE:
            // The coordinates are unpacked as signed values: during a drag with the mouse captured
            // they can be negative, left of or above the window.
            onMouseMove(static_cast<UINT>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_CANCELMODE: {
            const LRESULT result = CPrintView::WindowProc(message, wParam, lParam);
            onCancelMode();
            return result;
        }
        case WM_RBUTTONDOWN:
            onRButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return CPrintView::WindowProc(message, wParam, lParam);
        default:
            return CPrintView::WindowProc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------- view state

BOOL CEventView::SaveState(CFile* file) {
    if (!file)
        return FALSE;
    EventListState state;
    // GetWindowPlacement needs the length set beforehand. It is set again after the call so that
    // the state carries 44 whatever the call left there; without a frame the other fields stay
    // zero.
    state.placement.length = kEventListPlacementBytes;
    if (CFrameWnd* frame = GetParentFrame(); frame && frame->GetSafeHwnd())
        ::GetWindowPlacement(frame->m_hWnd, &state.placement);
    state.placement.length = kEventListPlacementBytes;
    if (CQuorvaneDoc* doc = projectDoc())
        for (const auto& [id, track] : m_tracks)
            state.positions.push_back(doc->GetTrackIndex(id));
    const std::vector<std::uint8_t> bytes = WriteEventListState(state);
    return SUCCEEDED(file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) ? TRUE : FALSE;
}

BOOL CEventView::LoadState(CFile* file, std::uint32_t size, BOOL keepTracks) {
    if (!file || size < kEventListStateHeader)
        return FALSE;
    // The header first: its count says whether the size can be right before the rest is read.
    std::vector<std::uint8_t> bytes(kEventListStateHeader);
    if (file->Read(bytes.data(), kEventListStateHeader) != kEventListStateHeader)
        return FALSE;
    std::uint32_t n = 0;
    ReadEventListStateHeader(bytes.data(), bytes.size(), nullptr, &n);
    // The expected size is computed in 64 bits, so a huge count cannot wrap round to a matching
    // value. Only then is the buffer enlarged.
    if (static_cast<std::uint64_t>(size) != kEventListStateHeader + 4ull * n)
        return FALSE;
    bytes.resize(size);
    if (file->Read(bytes.data() + kEventListStateHeader, size - kEventListStateHeader) !=
        size - kEventListStateHeader)
        return FALSE;
    return LoadStateBytes(bytes.data(), bytes.size(), keepTracks);
}

BOOL CEventView::LoadStateBytes(const std::uint8_t* data, std::size_t size, BOOL keepTracks) {
    EventListState state;
    if (!ReadEventListState(data, size, &state))
        return FALSE;
    CQuorvaneDoc* doc = projectDoc();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    // With keepTracks, or when the record names no tracks, the present track map stays and only
    // the window placement is taken over.
    if (!state.positions.empty() && !keepTracks) {
        m_tracks.clear();
        for (std::int32_t position : state.positions) {
            CTrack* track = nullptr;
            // Positions that have no track in this project are skipped. The map is keyed by track
            // id, so a position that occurs twice yields one entry.
            if (seq && position >= 0 && SUCCEEDED(seq->GetTrack(position, &track)) && track)
                m_tracks[seq->GetTrackIdAt(position)] = track;
        }
        // None of the saved tracks exists here, so the window closes. The result is still TRUE,
        // because the record itself was read correctly.
        if (m_tracks.empty()) {
            CloseFrame();
            return TRUE;
        }
    }
    CFrameWnd* frame = GetParentFrame();
    if (frame && frame->GetSafeHwnd()) {
        WINDOWPLACEMENT placement = state.placement;
        // The stored length is whatever the record held; the system call needs the size of the
        // structure in use.
        placement.length = sizeof placement;
        if (auto* self = dynamic_cast<CBaseAppView*>(frame))
            FitPlacementToScreen(self, &placement);
        ::SetWindowPlacement(frame->m_hWnd, &placement);
    }
    // This comes after the frame has its new size, because ComputeTopRow depends on the number of
    // rows that fit. The view then starts at the leftmost column, with the caret in the first text
    // column.
    m_currentRow = m_cursor.RebuildAndSeek(nowTick());
    ComputeTopRow(FALSE);
    m_firstColumn = 0;
    m_currentColumn = 1;
    repaintNow();
    // Hint 5 with -1 stands for all tracks and refreshes the frame title, which depends on the
    // tracks just loaded.
    OnUpdate(nullptr, 5, reinterpret_cast<CObject*>(static_cast<std::intptr_t>(-1)));
    UpdateVScroll();
    UpdateHScroll();
    return TRUE;
}
