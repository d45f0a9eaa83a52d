// The console inspector pane: one strip, its picker, its meter menu and its saved block.
#include "ui/views/console/mixer_inspector_view.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "foundation/persist/legacy_file.h"
#include "interfaces/audio_bus.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/com/memory_stream.h"
#include "platform/com/unknown.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"
#include "resources/string_table.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_bus_strip.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"
#include "ui/views/console/mixer_view_frame.h"

namespace {

// Shows a single strip for the track, bus or output named by m_nShownId, and saves that choice
// together with meter and layout settings. Document hints, the picker menu and a loaded block
// change the id; RebuildStrips then replaces the strip, provided the frame has its meters enabled.
// A locked view ignores hints that ask for another strip. Meter menu choices are read from the
// view's own records and sent out through the manager. A saved block is read whole and checked on
// scratch managers before any member changes.
const CRuntimeClass kInspectorClass("CMixerInspectorView", []() -> CWnd* { return new CMixerInspectorView; });

// Holds the lock for a scope, so that the early returns in the strip code release it too. The lock
// has to be recursive: RebuildStrips holds it while calling CreateBusStrip or CreateOutputStrip,
// which take it again.
class InspectorHold {
public:
    explicit InspectorHold(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~InspectorHold() { m_lock.Leave(); }
    InspectorHold(const InspectorHold&) = delete;
    InspectorHold& operator=(const InspectorHold&) = delete;

private:
    CRecursiveLock& m_lock;
};

// Pixel widths by width state, used while there is no strip to ask.
constexpr int kStripWidths[3] = {55, 76, 92};

// Writes the low byte first whatever the machine's byte order: 300 becomes 2C 01 00 00. The step
// through unsigned keeps the shifts well defined for negative values, so -1 becomes four FF bytes.
void PutWord(std::vector<std::uint8_t>* out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

// Writes seven words, 28 bytes in all, the size that BlockCursor::Opts expects back.
void PutOpts(std::vector<std::uint8_t>* out, const METEROPTS& m) {
    for (std::int32_t w : m.f)
        PutWord(out, w);
}

// What a manager or pane call writes to a file, as bytes.
template <class Write>
bool CaptureBytes(Write write, std::vector<std::uint8_t>* out) {
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf())))
        return false;
    {
        // The inner scope destroys the CFile before the bytes are fetched, so the writer is
        // finished with the stream by then.
        CFile file(stream.Get());
        if (!write(&file))
            return false;
    }
    std::vector<std::uint8_t> bytes;
    if (FAILED(platform::com::GetMemoryStreamBytes(stream.Get(), &bytes)))
        return false;
    // Bytes are appended only after every step has succeeded; on failure the caller's buffer is as
    // it was.
    out->insert(out->end(), bytes.begin(), bytes.end());
    return true;
}

// Runs a reader over a span of bytes; the number of bytes it took, or -1 when it failed.
template <class Read>
std::int64_t ReadFromBytes(std::span<const std::uint8_t> bytes, Read read) {
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(bytes, stream.GetAddressOf())))
        return -1;
    CFile file(stream.Get());
    if (!read(&file))
        return -1;
    // A seek of zero reports the position the reader reached. LoadInspectorState uses it to size
    // pieces that carry no length of their own.
    return file.Seek(0);
}

// A reader over the block's bytes: every read is checked against what is left.
class BlockCursor {
public:
    explicit BlockCursor(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    // When fewer than four bytes are left, neither the value nor the position changes.
    bool Word(std::int32_t* v) {
        if (Left() < 4)
            return false;
        std::uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<std::uint32_t>(m_bytes[m_pos + i]) << (8 * i);
        *v = static_cast<std::int32_t>(u);
        m_pos += 4;
        return true;
    }
    bool Opts(METEROPTS* m) {
        // The whole record is checked at once, so the Word calls below cannot run short halfway
        // through it.
        if (Left() < 28)
            return false;
        for (std::int32_t& w : m->f)
            Word(&w);
        return true;
    }
    std::span<const std::uint8_t> Rest() const { return m_bytes.subspan(m_pos); }
    bool Skip(std::uint64_t n) {
        // The comparison is made in 64 bits, before n is narrowed, so a huge count is refused and
        // not cut down to a small one.
        if (n > Left())
            return false;
        m_pos += static_cast<std::size_t>(n);
        return true;
    }
    // The subtraction cannot wrap, because m_pos moves only after a check against what is left.
    std::size_t Left() const { return m_bytes.size() - m_pos; }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_pos = 0;
};

// The meter menu's rows: the command of each group (0: none) and what it changes.
enum class MeterChange { kToggleOn, kSource0, kSource1, kSource2, kKind1, kKind2, kKind3, kHold, kMarkers, kRange };
// One menu choice for four groups: 0 is the track record, 1 the second track record, 2 the buses
// and 3 the mains. The value is what a source, kind or range row writes; toggles ignore it. The
// mask tells the manager which field has changed.
struct MeterRow {
    UINT ids[4];  // T, S, B, O
    MeterChange change;
    std::int32_t value;
    std::uint32_t mask;
};
// Rows that change the same field share a mask: 1 for f[0], 2 for f[1], 4 for f[2], 8 for f[4] and
// 16 for f[3]. A zero id means that the group lacks the choice, as groups 1 and 3 do for the
// sources.
constexpr MeterRow kMeterRows[] = {
    {{33458, 33457, 32779, 33862}, MeterChange::kToggleOn, 0, 8},
    {{33505, 0, 33507, 0}, MeterChange::kSource0, 0, 1},
    {{0, 0, 33522, 0}, MeterChange::kSource1, 1, 1},
    {{33506, 0, 33508, 0}, MeterChange::kSource2, 2, 1},
    {{33681, 33669, 33830, 33849}, MeterChange::kKind1, 1, 2},
    {{33682, 33670, 33831, 33850}, MeterChange::kKind2, 2, 2},
    {{33683, 33671, 33512, 33851}, MeterChange::kKind3, 3, 2},
    {{33692, 33680, 33840, 33861}, MeterChange::kHold, 0, 2},
    {{33691, 33679, 33839, 33860}, MeterChange::kMarkers, 0, 4},
    {{33684, 33672, 33832, 33854}, MeterChange::kRange, 5, 16},
    {{33685, 33673, 33833, 33855}, MeterChange::kRange, 4, 16},
    {{33686, 33674, 33834, 33856}, MeterChange::kRange, 3, 16},
    {{33687, 33675, 33835, 33857}, MeterChange::kRange, 2, 16},
    {{33688, 33676, 33836, 33858}, MeterChange::kRange, 1, 16},
    {{33689, 33677, 33837, 33859}, MeterChange::kRange, 0, 16},
};
// Groups 0 and 1 both name the track pane, so the pane alone cannot tell them apart and the code
// below tests for group 1 itself.
constexpr std::int32_t kGroupPane[4] = {CMixerManager::kPaneTracks, CMixerManager::kPaneTracks,
                                         CMixerManager::kPaneBuses, CMixerManager::kPaneMains};

// Only the range rows need the value, since six of them share one change; each other change has a
// single row. Range 3 in group 0 finds 33686.
UINT RowId(MeterChange change, std::int32_t value, int group) {
    for (const MeterRow& r : kMeterRows)
        if (r.change == change && (change != MeterChange::kRange || r.value == value))
            return r.ids[group];
    return 0;
}

// Takes the 0 that RowId returns for an absent choice and does nothing with it.
void Check(HMENU menu, UINT id) {
    if (id)
        ::CheckMenuItem(menu, id, MF_BYCOMMAND | MF_CHECKED);
}

}  // namespace

const CRuntimeClass& CMixerInspectorView::RuntimeClass() { return kInspectorClass; }

CMixerInspectorView::CMixerInspectorView()
    : m_controllers{MIXMIDICTRL{176, 91, 0}, MIXMIDICTRL{176, 93, 0}, MIXMIDICTRL{176, 11, 0},
                    MIXMIDICTRL{176, 74, 0}},
      m_meterOptsBus(METEROPTS{{2, 5, 0, 3, 1, 2, -1}}),
      m_meterOptsMains(METEROPTS{{2, 5, 0, 3, 1, 3, -1}}) {
    METEROPTS own = DefaultMeterOpts(CMixerManager::kPaneTracks);
    CMixerBaseView::SetMeterOpts(&own);
    m_meterOpts2.f[0] = 3;
    // The second record belongs to the track pane as well, and f[5] is the field that names a
    // record's pane.
    m_meterOpts2.f[5] = CMixerManager::kPaneTracks;
}

CMixerInspectorView::~CMixerInspectorView() = default;

BOOL CMixerInspectorView::PreCreateWindow(CREATESTRUCTW& cs) {
    CMixerBaseView::PreCreateWindow(cs);
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    return TRUE;
}

ITopologyManager* CMixerInspectorView::Topology() const {
    // A missing document, sequence or topology gives null, so callers have to test the result.
    CQuorvaneDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

// ---------------------------------------------------------------- meter records

HRESULT CMixerInspectorView::SetMeterOpts(const METEROPTS* opts) {
    if (!opts)
        return E_POINTER;
    // The record itself says through f[5] where it belongs. An unknown pane is ignored and still
    // returns S_OK.
    switch (opts->f[5]) {
        case CMixerManager::kPaneTracks: return CMixerBaseView::SetMeterOpts(opts);
        case CMixerManager::kPaneBuses: m_meterOptsBus = *opts; break;
        case CMixerManager::kPaneMains: m_meterOptsMains = *opts; break;
        default: break;
    }
    return S_OK;
}

HRESULT CMixerInspectorView::GetMeterOpts(METEROPTS* opts) {
    if (!opts)
        return E_POINTER;
    // Here f[5] is input: the caller must fill in the pane before the call, which ReadGroup and
    // CreateTrackStrip do by starting from DefaultMeterOpts. An unknown pane leaves the caller's
    // record as it was.
    switch (opts->f[5]) {
        case CMixerManager::kPaneTracks: return CMixerBaseView::GetMeterOpts(opts);
        case CMixerManager::kPaneBuses: *opts = m_meterOptsBus; break;
        case CMixerManager::kPaneMains: *opts = m_meterOptsMains; break;
        default: break;
    }
    return S_OK;
}

// ---------------------------------------------------------------- which strip

std::int32_t CMixerInspectorView::GetOutputsId() {
    ITopologyManager* topology = Topology();
    IAudioBus* first = nullptr;
    if (!topology || FAILED(topology->GetBusByIndex(0, IAudioBus::kOutputBus, &first)) || !first)
        return -1;
    // The first output's id stands for the output strip whichever output it shows; m_nOutputIndex
    // tells them apart. With no output bus the result is -1.
    return first->GetId();
}

int CMixerInspectorView::GetStripPixelWidth() {
    // The clamp is needed because the width state can come unchecked from a saved block: a state
    // of 7 reads the last entry, 92.
    const int state = std::clamp<std::int32_t>(m_nStripWidthState, 0, 2);
    if (!m_strips.empty() && m_strips.front())
        return m_strips.front()->GetStripWidth(m_nStripWidthState);
    return kStripWidths[state];
}

int CMixerInspectorView::ShowStripFor(std::int32_t id) {
    // The lock wins over any caller, which is why OnStripPicker clears it before coming here.
    if (m_bLocked)
        return 0;
    // The id is stored even while the frame is hidden. RebuildStrips then does nothing, and the
    // strip catches up when ApplyShown calls it on showing.
    m_nShownId = id;
    RebuildStrips();
    return 0;
}

HRESULT CMixerInspectorView::ChooseDefaultStrip() {
    ITopologyManager* topology = Topology();
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!topology || !doc)
        return E_FAIL;
    // The current track is preferred, then the first aux bus when the project has no tracks, then
    // the outputs. Only the id is set; the caller has to rebuild.
    std::int32_t id = -1;
    if (doc->GetTrackCount(FALSE) < 1) {
        std::uint32_t count = 0;
        if (HRESULT hr = topology->GetBusCount(&count, IAudioBus::kAuxBus); FAILED(hr))
            return hr;
        if (count >= 1) {
            IAudioBus* bus = nullptr;
            if (HRESULT hr = topology->GetBusByIndex(0, IAudioBus::kAuxBus, &bus); FAILED(hr))
                return hr;
            if (!bus)
                return S_OK;
            id = bus->GetId();
        } else {
            id = GetOutputsId();
            m_nOutputIndex = 0;
        }
    } else {
        id = doc->GetCurrentTrack();
    }
    m_nShownId = id;
    return S_OK;
}

HRESULT CMixerInspectorView::RebuildStrips() {
    // Hidden (the frame runs no meters), the inspector keeps what it shows.
    auto* frame = dynamic_cast<CMixerViewFrame*>(m_pFrame);
    if (!frame || !frame->AreMetersEnabled())
        return S_FALSE;
    InspectorHold hold(m_lock);
    const std::int32_t outputs = GetOutputsId();
    // An output strip is rebuilt every time, because its id is the same for each output: going
    // from index 0 to index 2 changes m_nOutputIndex but not the id being compared.
    const bool needed = m_strips.empty() || !m_strips.front() ||
                        static_cast<std::int32_t>(m_strips.front()->GetStripId()) != m_nShownId ||
                        m_nShownId == outputs;
    if (!needed || m_nShownId < 0)
        return S_FALSE;
    DestroyAllStrips();
    // Cleared together with the strips, so that none of the returns below leaves it pointing at a
    // destroyed one.
    m_pActiveStrip = nullptr;
    ITopologyManager* topology = Topology();
    if (!topology)
        return S_OK;
    IAudioBus* node = nullptr;
    // A failed lookup is not final: with a null node the id is still compared with the outputs id
    // below.
    if (FAILED(topology->GetBus(m_nShownId, &node)))
        node = nullptr;
    CMixerBaseStrip* made = nullptr;
    CQuorvaneDoc* doc = GetProjectDocument();
    if (node && node->GetKind() == IAudioBus::kTrackBus) {
        made = CreateTrackStrip(doc ? doc->GetTrackById(m_nShownId) : nullptr);
        if (m_pManager)
            m_pManager->SetPaneWidthMode(CMixerManager::kPaneTracks, m_nStripWidthState);
    } else if (node && node->GetKind() == IAudioBus::kAuxBus) {
        made = CreateBusStrip(node);
        if (m_pManager)
            m_pManager->SetPaneWidthMode(CMixerManager::kPaneBuses, m_nStripWidthState);
    } else if (m_nShownId == outputs) {
        made = CreateOutputStrip(m_nOutputIndex);
        if (m_pManager)
            m_pManager->SetPaneWidthMode(CMixerManager::kPaneMains, m_nStripWidthState);
    } else {
        // The old strip is already gone here, so an id that fits no case leaves the pane empty.
        return S_FALSE;
    }
    // When creation failed the list stays empty, which makes the next call count a rebuild as
    // needed and try again.
    if (made)
        m_strips.push_back(made);
    m_pActiveStrip = made;
    CountMaxSends();
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    EnableStripMeters(TRUE);
    return S_OK;
}

CMixerBaseStrip* CMixerInspectorView::CreateTrackStrip(CTrack* track) {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!track || !doc)
        return nullptr;
    const std::int32_t id = track->GetTrackId();
    CMixerTrackStrip* strip = nullptr;
    if (track->IsAudioTrack())
        strip = new (std::nothrow) CMixerAudioTrackStrip(this, doc, static_cast<UINT>(id));
    else
        strip = new (std::nothrow) CMixerMidiTrackStrip(this, doc, static_cast<UINT>(id));
    if (!strip)
        return nullptr;
    strip->SetInInspector(TRUE);
    if (m_pManager) {
        // The default record supplies the pane number by which GetMeterOpts picks the track
        // record.
        METEROPTS own = DefaultMeterOpts(CMixerManager::kPaneTracks);
        GetMeterOpts(&own);
        // Registration comes before the window is created, so the manager already has the strip's
        // width and meter records by then. Only track strips also pass the second meter record and
        // the controllers.
        m_pManager->RegisterStrip(id, MIXSTRIPREC{m_nStripWidthState, 1, CMixerManager::kPaneTracks, 0}, own,
                                  &m_meterOpts2, &m_controllers);
    }
    if (!strip->Create(nullptr, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    // A strip made while the transport is running missed the start notices, so they are given to
    // it here.
    if (ISeqEngineState* engine = GetSeqEngineState()) {
        const int arg = static_cast<int>(reinterpret_cast<std::intptr_t>(doc));
        if (engine->IsPlaying())
            strip->OnPlaybackStarted(arg);
        if (engine->IsRecording())
            strip->OnRecordingStarted(arg);
    }
    return strip;
}

CMixerBaseStrip* CMixerInspectorView::CreateBusStrip(IAudioBus* bus) {
    if (!bus)
        return nullptr;
    InspectorHold hold(m_lock);
    CQuorvaneDoc* doc = GetProjectDocument();
    const std::int32_t id = bus->GetId();
    CMixerBusStrip* strip = nullptr;
    // The answer is an HRESULT used as yes or no. S_FALSE also counts as success, so it has to be
    // compared with S_OK.
    if (bus->IsSurround() == S_OK)
        strip = new (std::nothrow) CMixerSurroundBusStrip(this, doc, static_cast<UINT>(id));
    else
        strip = new (std::nothrow) CMixerBusStrip(this, doc, static_cast<UINT>(id));
    if (!strip)
        return nullptr;
    strip->SetInInspector(TRUE);
    if (m_pManager)
        m_pManager->RegisterStrip(id, MIXSTRIPREC{m_nStripWidthState, 1, CMixerManager::kPaneBuses, 0}, m_meterOptsBus,
                                  nullptr, nullptr);
    if (!strip->Create(nullptr, u"busstrip", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    return strip;
}

CMixerBaseStrip* CMixerInspectorView::CreateOutputStrip(std::int32_t index) {
    const std::int32_t outputs = GetOutputsId();
    if (outputs < 0)
        return nullptr;
    InspectorHold hold(m_lock);
    // The strip carries the shared outputs id, and the index alone says which output it shows.
    auto* strip = new (std::nothrow) CMixerOutputStrip(this, GetProjectDocument(), static_cast<UINT>(outputs), index);
    if (!strip)
        return nullptr;
    strip->SetInInspector(TRUE);
    if (m_pManager)
        m_pManager->RegisterStrip(outputs, MIXSTRIPREC{m_nStripWidthState, 1, CMixerManager::kPaneMains, 0},
                                  m_meterOptsMains, nullptr, nullptr);
    if (!strip->Create(nullptr, u"outstrip", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    return strip;
}

// ---------------------------------------------------------------- layout and following

void CMixerInspectorView::UpdateScrollSizes() {
    // Only sideways scrolling is set up: the height is a token 1, and the vertical page and line
    // steps are 0.
    SetScrollSizes(SIZE{GetTotalShownWidth(), 1});
    m_page = SIZE{kScrollPage, 0};
    m_line = SIZE{kScrollLine, 0};
}

void CMixerInspectorView::RefreshLayout() {
    CMixerBaseView::RefreshLayout();
    if (m_nShownId != -1 && m_pManager) {
        // The manager's width for the shown strip replaces the view's own copy. When the manager
        // has none, the present width stays.
        std::int32_t mode = m_nStripWidthState;
        if (SUCCEEDED(m_pManager->GetStripWidthMode(m_nShownId, &mode)))
            m_nStripWidthState = mode;
    }
    // The embedding window is two levels up, above the inspector frame. It must lay out again
    // because the band it gives up depends on the strip's width. FromHandlePermanent gives null
    // for a window with no permanent wrapper, and such a parent is left alone.
    HWND frame = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    HWND outer = frame ? ::GetParent(frame) : nullptr;
    if (auto* host = outer ? dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(outer)) : nullptr)
        host->RecalcLayout(TRUE);
}

void CMixerInspectorView::OnInitialUpdate() {
    CMixerBaseView::OnInitialUpdate();
    // An id already set by a loaded block or an earlier hint is kept; only an untouched view falls
    // back to the outputs.
    if (m_nShownId == -1 && m_strips.empty())
        m_nShownId = GetOutputsId();
}

void CMixerInspectorView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    CMixerBaseView::OnUpdate(sender, hint, object);
    const std::int32_t outputs = GetOutputsId();
    switch (hint) {
        case kHintTracksChanged:
        case kHintBusesChanged: {
            ITopologyManager* topology = Topology();
            IAudioBus* bus = nullptr;
            // A lookup that fails means the shown track or bus is gone, so another is chosen, even
            // in a locked view, since ChooseDefaultStrip does not look at the lock.
            if (topology && FAILED(topology->GetBus(m_nShownId, &bus)) && m_nShownId != outputs) {
                ChooseDefaultStrip();
                RebuildStrips();
                if (m_hWnd)
                    ::InvalidateRect(m_hWnd, nullptr, TRUE);
            }
            break;
        }
        case kHintCurrentTrack:
        case kHintActiveStrip: {
            CQuorvaneDoc* doc = GetProjectDocument();
            std::int32_t id = -1;
            // With kHintActiveStrip the object parameter is a strip id cast to a pointer and must
            // not be dereferenced.
            if (hint == kHintCurrentTrack)
                id = doc ? doc->GetCurrentTrack() : -1;
            else
                id = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(object));
            if (m_bLocked)
                break;
            // Coming to the outputs from another strip starts at the first output, while a
            // repeated hint keeps the output that was picked. The test must run before
            // ShowStripFor overwrites m_nShownId.
            if (id == outputs && id != m_nShownId)
                m_nOutputIndex = 0;
            ShowStripFor(id);
            break;
        }
        default: break;
    }
}

// ---------------------------------------------------------------- keys, picker, meter menu

BOOL CMixerInspectorView::OnArrowKey(UINT key) {
    CMixerBaseStrip* strip = m_pActiveStrip;
    if (!strip || (key != VK_UP && key != VK_DOWN))
        return FALSE;
    // Up and Down walk through the strip's controls and wrap round at either end.
    if (key == VK_UP) {
        if (strip->IsFocusOnFirstTabStop())
            strip->FocusLastControl();
        else
            strip->FocusPrevControl();
    } else {
        if (strip->IsFocusOnLastTabStop())
            strip->FocusFirstControl();
        else
            strip->FocusNextControl();
    }
    EnsureFocusVisible(strip);
    return TRUE;
}

UINT CMixerInspectorView::TrackStripPicker(int x, int y) {
    CQuorvaneDoc* doc = GetProjectDocument();
    ITopologyManager* topology = Topology();
    if (!doc || !topology)
        return 0;
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kPickerMenu));
    // The submenu belongs to the loaded menu, so loaded is the handle to destroy on the way out.
    HMENU menu = loaded ? ::GetSubMenu(loaded, 0) : nullptr;
    if (!menu) {
        if (loaded)
            ::DestroyMenu(loaded);
        return 0;
    }
    // The count before anything is inserted; finding it unchanged after the loop shows that there
    // were no tracks.
    const int own = ::GetMenuItemCount(menu);
    // Entries go in from the top, which pushes the resource's own items down to the end of the
    // menu.
    UINT pos = 0;
    auto insert = [&](UINT flags, UINT_PTR id, const std::u16string& text) {
        ::InsertMenuW(menu, pos++, MF_BYPOSITION | flags, id, flags & MF_SEPARATOR ? nullptr : text.c_str());
    };
    const std::int32_t tracks = doc->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < tracks; ++i) {
        CTrack* track = doc->GetTrack(i);
        const CString name = track ? track->GetName(FALSE) : CString();
        // Track and bus ids serve directly as command ids, so the answer can be looked up in the
        // topology without a table.
        insert(MF_STRING, static_cast<UINT_PTR>(doc->GetTrackIdAt(i, FALSE)), std::u16string(name.GetString()));
    }
    if (::GetMenuItemCount(menu) == own)
        insert(MF_STRING | MF_GRAYED, 0, resources::loadString(kIdsNoTracks));
    insert(MF_SEPARATOR, 0, {});
    std::uint32_t buses = 0;
    topology->GetBusCount(&buses, IAudioBus::kAuxBus);
    for (std::uint32_t i = 0; i < buses; ++i) {
        IAudioBus* bus = nullptr;
        if (FAILED(topology->GetBusByIndex(i, IAudioBus::kAuxBus, &bus)) || !bus)
            continue;
        std::u16string name;
        topology->GetNodeName(bus->GetId(), &name);
        insert(MF_STRING, static_cast<UINT_PTR>(bus->GetId()), name);
    }
    if (buses == 0)
        insert(MF_STRING | MF_GRAYED, 0, resources::loadString(kIdsNoBuses));
    insert(MF_SEPARATOR, 0, {});
    // The main target: the output the first hardware output's stream feeds is not offered.
    std::int32_t mainTarget = -1;
    IAudioBus* first = nullptr;
    if (FAILED(topology->GetBusByIndex(0, IAudioBus::kOutputBus, &first)) || !first) {
        ::DestroyMenu(loaded);
        return 0;
    }
    std::int32_t otherStream = -1;
    if (FAILED(topology->GetConnection(first->GetId(), 0, &mainTarget, &otherStream)))
        mainTarget = -1;
    std::uint32_t outputs = 0;
    topology->GetBusCount(&outputs, IAudioBus::kOutputBus);
    for (std::uint32_t i = 0; i < outputs; ++i) {
        IAudioBus* out = nullptr;
        if (FAILED(topology->GetBusByIndex(i, IAudioBus::kOutputBus, &out)) || !out)
            continue;
        // Surround outputs are left out of the list as well as the main target.
        if (out->GetId() == mainTarget || out->IsSurround() == S_OK)
            continue;
        std::u16string name;
        topology->GetNodeName(out->GetId(), &name);
        insert(MF_STRING, static_cast<UINT_PTR>(out->GetId()), name);
    }
    if (outputs == 0)
        insert(MF_STRING | MF_GRAYED, 0, resources::loadString(kIdsNoOutputs));
    if (m_bLocked)
        ::CheckMenuItem(menu, kCmdLock, MF_BYCOMMAND | MF_CHECKED);
    const std::int32_t outputsId = GetOutputsId();
    if (m_nShownId >= 0) {
        // The output strip stands for the output at its index (the list's position + 1).
        std::int32_t checked = m_nShownId;
        if (m_nShownId == outputsId) {
            IAudioBus* shown = nullptr;
            if (SUCCEEDED(topology->GetBusByIndex(static_cast<std::uint32_t>(m_nOutputIndex + 1), IAudioBus::kOutputBus,
                                                  &shown)) &&
                shown)
                checked = shown->GetId();
        }
        ::CheckMenuItem(menu, static_cast<UINT>(checked), MF_BYCOMMAND | MF_CHECKED);
    }
    // With TPM_RETURNCMD the call returns the chosen id, or 0 when the menu is dismissed.
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, m_hWnd, nullptr));
    ::DestroyMenu(loaded);
    return command;
}

LRESULT CMixerInspectorView::OnStripPicker(WPARAM, LPARAM lParam) {
    const int x = static_cast<int>(static_cast<std::uint16_t>(lParam & 0xFFFF));
    const int y = static_cast<int>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
    const UINT command = TrackStripPicker(x, y);
    if (command == 0)
        return 0;
    // Toggling the lock leaves the shown strip alone.
    if (command == kCmdLock) {
        m_bLocked = m_bLocked ? FALSE : TRUE;
        return 0;
    }
    auto id = static_cast<std::int32_t>(command);
    ITopologyManager* topology = Topology();
    if (!topology)
        return 0;
    IAudioBus* node = nullptr;
    // The command is taken as an id only if the topology knows it; otherwise the strip and the
    // lock stay as they are.
    if (FAILED(topology->GetBus(id, &node)) || !node)
        return 0;
    if (node->GetKind() == IAudioBus::kOutputBus) {
        std::int32_t position = 0;
        if (FAILED(topology->GetBusIndex(IAudioBus::kOutputBus, id, &position)))
            return 0;
        // This undoes the + 1 in TrackStripPicker: the output at position 3 is stored as index 2.
        // The id then becomes the shared outputs id, the only output id for which RebuildStrips
        // makes a strip.
        m_nOutputIndex = position - 1;
        id = GetOutputsId();
    }
    // An explicit pick releases the lock, without which ShowStripFor would ignore it.
    m_bLocked = FALSE;
    ShowStripFor(id);
    return 0;
}

METEROPTS CMixerInspectorView::ReadGroup(int group) {
    // Starts from the defaults because GetMeterOpts chooses its record by the pane number already
    // in the argument.
    METEROPTS m = DefaultMeterOpts(kGroupPane[group]);
    if (group == 1)
        GetMeterOpts2(&m);
    else
        GetMeterOpts(&m);
    return m;
}

void CMixerInspectorView::InitMeterMenu(HMENU menu) {
    for (int g = 0; g < 4; ++g) {
        const METEROPTS m = ReadGroup(g);
        if (m.f[4] != 0)
            Check(menu, RowId(MeterChange::kToggleOn, 0, g));
        // The low two bits of f[1] hold the kind, and 0 leaves all three kinds unchecked.
        const std::int32_t kind = m.f[1] & 3;
        if (kind >= 1)
            Check(menu, RowId(kind == 1 ? MeterChange::kKind1 : kind == 2 ? MeterChange::kKind2 : MeterChange::kKind3, 0, g));
        // Bit 4 works in reverse: set, it removes the check. An f[1] of 5 therefore shows kind 1
        // with hold unchecked.
        if ((m.f[1] & 4) == 0)
            Check(menu, RowId(MeterChange::kHold, 0, g));
        // Without markers the hold item is greyed, though it keeps its check mark.
        if ((m.f[2] & 1) == 0) {
            if (UINT id = RowId(MeterChange::kHold, 0, g))
                ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
        } else {
            Check(menu, RowId(MeterChange::kMarkers, 0, g));
        }
        // The test keeps out values that have no row in the table.
        if (m.f[3] >= 0 && m.f[3] <= 5)
            Check(menu, RowId(MeterChange::kRange, m.f[3], g));
        if (g == 0 || g == 2) {
            const MeterChange source = m.f[0] == 0   ? MeterChange::kSource0
                                       : m.f[0] == 1 ? MeterChange::kSource1
                                                     : MeterChange::kSource2;
            if (m.f[0] >= 0 && m.f[0] <= 2)
                Check(menu, RowId(source, 0, g));
        }
    }
}

void CMixerInspectorView::OnMeterMenuCommand(UINT id) {
    if (id == kCmdResetPeaks) {
        // The reset goes out through the document and not straight to the strip, so it needs
        // neither a table row nor the manager.
        if (CQuorvaneDoc* doc = GetProjectDocument())
            doc->Notify(nullptr, CMixerBaseStrip::kHintResetPeaks, -1);
        return;
    }
    int group = -1;
    const MeterRow* row = nullptr;
    // The inner loop stops as soon as a row is found, so the first match keeps its row and group.
    for (const MeterRow& r : kMeterRows)
        for (int g = 0; g < 4 && !row; ++g)
            if (r.ids[g] == id) {
                row = &r;
                group = g;
            }
    if (!row || !m_pManager)
        return;
    METEROPTS m = ReadGroup(group);
    switch (row->change) {
        case MeterChange::kToggleOn: m.f[4] = m.f[4] == 0 ? 1 : 0; break;
        case MeterChange::kSource0:
        case MeterChange::kSource1:
        case MeterChange::kSource2: m.f[0] = row->value; break;
        case MeterChange::kKind1:
        case MeterChange::kKind2:
        // Only the two kind bits are replaced and the hold bit survives: 5 with kind 3 chosen
        // becomes 4 | 3 = 7.
        case MeterChange::kKind3: m.f[1] = (m.f[1] & ~3) | row->value; break;
        case MeterChange::kHold: m.f[1] ^= 4; break;
        case MeterChange::kMarkers: m.f[2] ^= 1; break;
        case MeterChange::kRange: m.f[3] = row->value; break;
    }
    // The manager has to be told the pane, and both track groups give the same one. Group 1
    // therefore goes through a call of its own below.
    m.f[5] = kGroupPane[group];
    if (group == 1)
        m_pManager->ApplyTrackPaneState(m, row->mask);
    else
        m_pManager->ApplyPaneViewState(m, row->mask);
}

LRESULT CMixerInspectorView::OnMeterMenu(WPARAM, LPARAM) {
    HMENU loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(kMeterMenu));
    HMENU menu = loaded ? ::GetSubMenu(loaded, kMeterSubMenu) : nullptr;
    if (menu) {
        InitMeterMenu(menu);
        POINT at{};
        ::GetCursorPos(&at);
        // TPM_RETURNCMD hands the choice back as the result, and TPM_NONOTIFY keeps the menu from
        // sending notifications to the window while it is open.
        const UINT command = static_cast<UINT>(
            ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
        if (command != 0)
            OnMeterMenuCommand(command);
    }
    if (loaded)
        ::DestroyMenu(loaded);
    return 0;
}

LRESULT CMixerInspectorView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == CMixerBaseStrip::InspectorPickerMessage())
        return OnStripPicker(wParam, lParam);
    if (message == CMixerBaseStrip::InspectorMeterMenuMessage())
        return OnMeterMenu(wParam, lParam);
    // Keys that OnArrowKey turns down, including arrows with no active strip, go on to the base
    // class.
    if (message == WM_KEYDOWN && OnArrowKey(static_cast<UINT>(wParam)))
        return 0;
    return CMixerBaseView::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the saved block

int CMixerInspectorView::SaveState(CFile* file, int flag) {
    if (!file)
        return 1;
    // The body is built in memory because its length is written ahead of it. LoadInspectorState
    // reads the pieces in this same order, so a change here needs a new version and a matching
    // branch there.
    std::vector<std::uint8_t> body;
    PutWord(&body, kStateVersion);
    // With flag set the block names no particular strip: the lock is written as 0 and the id as
    // -1, and the manager's settings further down are saved without strip records.
    PutWord(&body, flag ? 0 : m_bLocked);
    PutWord(&body, flag ? -1 : m_nShownId);
    PutWord(&body, m_nStripWidthState);
    if (m_pManager)
        CaptureBytes([this](CFile* f) { return SUCCEEDED(m_pManager->SaveWithPaneStates(f)); }, &body);
    PutOpts(&body, m_meterOptsBus);
    PutOpts(&body, m_meterOptsMains);
    std::vector<std::uint8_t> pane;
    CaptureBytes([this, flag](CFile* f) { return CMixerBaseView::SaveState(f, flag) != 0; }, &pane);
    // The base view's part varies in size, so its length goes first and lets the loader step over
    // it. A failed capture is written as length 0.
    PutWord(&body, static_cast<std::int32_t>(pane.size()));
    body.insert(body.end(), pane.begin(), pane.end());
    // This piece has no length of its own and must stay last, since the loader takes all that
    // remains as settings.
    if (m_pManager)
        CaptureBytes([this, flag](CFile* f) { return SUCCEEDED(m_pManager->Save(f, flag ? FALSE : TRUE, 0)); }, &body);
    std::vector<std::uint8_t> block;
    // The length counts the body but not itself: a body of 200 bytes makes 204 in the file.
    PutWord(&block, static_cast<std::int32_t>(body.size()));
    block.insert(block.end(), body.begin(), body.end());
    file->Write(block.data(), static_cast<std::uint32_t>(block.size()));
    return 1;
}

int CMixerInspectorView::LoadInspectorState(CFile* file, int mode) {
    if (!file)
        return 0;
    std::uint8_t head[4];
    if (file->Read(head, 4) != 4)
        return 0;
    const std::uint32_t length = static_cast<std::uint32_t>(head[0]) | (static_cast<std::uint32_t>(head[1]) << 8) |
                                 (static_cast<std::uint32_t>(head[2]) << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    // The block is read whole before anything is taken from it; a length past the stream's end
    // is a cut block. Reads go in pieces so that a huge length costs no huge allocation.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t left = length; left > 0;) {
        // Pieces are at most 65536 bytes: a length of 100000 is read as 65536 and then 34464.
        const std::uint32_t piece = std::min<std::uint32_t>(left, 1u << 16);
        const std::size_t at = bytes.size();
        bytes.resize(at + piece);
        if (file->Read(bytes.data() + at, piece) != piece)
            return 0;
        left -= piece;
    }
    // The test comes after the read so that the file stands past the block even when nothing is
    // taken from it.
    if (mode != 0 && mode != 2)
        return 1;

    BlockCursor in(bytes);
    std::int32_t version = 0, locked = 0, id = -1, width = m_nStripWidthState;
    // A block of 8 bytes or less has no room for a version. It stays 0, the lock and id are read,
    // and the later pieces are skipped.
    if (length > 8 && !in.Word(&version))
        return 0;
    if (!in.Word(&locked) || !in.Word(&id))
        return 0;
    std::span<const std::uint8_t> layout, pane, settings;
    // The records are read into copies, so that a block refused further down leaves the members
    // untouched.
    METEROPTS bus = m_meterOptsBus, mains = m_meterOptsMains;
    // Every nested piece is checked on a scratch manager against what is left of the block.
    CMixerManager scratch(nullptr);
    if (version >= 2) {
        if (!in.Word(&width))
            return 0;
        // The manager's layout carries no length, so a trial load on the scratch manager shows how
        // many bytes it takes.
        const std::int64_t used = ReadFromBytes(in.Rest(), [&scratch](CFile* f) { return SUCCEEDED(scratch.Load(f, FALSE, 0)); });
        // The pane words after the layout take 12 + 112 = 124 bytes, so a layout of 300 bytes
        // makes a piece of 424. They stay in the span because LoadWithPaneStates reads both
        // together.
        constexpr std::uint64_t kPaneWords = 3 * 4 + 4 * 28;
        if (used < 0 || static_cast<std::uint64_t>(used) + kPaneWords > in.Left())
            return 0;
        layout = in.Rest().subspan(0, static_cast<std::size_t>(used) + kPaneWords);
        in.Skip(layout.size());
    }
    if (version >= 3) {
        std::int32_t nested = 0;
        // The sign is tested before the cast, which would turn a negative length into a huge one.
        if (!in.Opts(&bus) || !in.Opts(&mains) || !in.Word(&nested) || nested < 0 ||
            static_cast<std::uint64_t>(nested) > in.Left())
            return 0;
        pane = in.Rest().subspan(0, static_cast<std::size_t>(nested));
        in.Skip(pane.size());
    }
    BOOL settingsWithStrips = TRUE;
    if (version >= 4) {
        settings = in.Rest();
        // With or without strip records, the settings fill the rest of the block exactly.
        auto check = [&](BOOL withStrips) {
            CMixerManager probe(nullptr);
            const std::int64_t used =
                ReadFromBytes(settings, [&](CFile* f) { return SUCCEEDED(probe.Load(f, withStrips, 0)); });
            return used >= 0 && static_cast<std::uint64_t>(used) == settings.size();
        };
        // SaveState writes strip records only when its flag is clear, so both forms occur. The
        // form that fits is remembered, because the real load must ask for the same one.
        if (!check(TRUE)) {
            if (!check(FALSE))
                return 0;
            settingsWithStrips = FALSE;
        }
    }

    // The whole block is sound: take it.
    m_bLocked = locked ? TRUE : FALSE;
    // Mode 2 takes the lock and the settings but keeps the strip now shown.
    if (mode == 0) {
        m_nShownId = id;
        ITopologyManager* topology = Topology();
        IAudioBus* node = nullptr;
        // The block does not store which output was shown, so an output id is not restored and the
        // default strip is chosen instead.
        if (topology && SUCCEEDED(topology->GetBus(id, &node)) && node && node->GetKind() == IAudioBus::kOutputBus)
            ChooseDefaultStrip();
    }
    if (version >= 2) {
        m_nStripWidthState = width;
        if (m_pManager)
            ReadFromBytes(layout, [this](CFile* f) { return SUCCEEDED(m_pManager->LoadWithPaneStates(f)); });
    }
    if (version >= 3) {
        m_meterOptsBus = bus;
        m_meterOptsMains = mains;
        ReadFromBytes(pane, [this](CFile* f) {
            CMixerBaseView::LoadState(f);
            return true;
        });
    }
    if (version >= 4 && m_pManager)
        ReadFromBytes(settings, [&](CFile* f) { return SUCCEEDED(m_pManager->Load(f, settingsWithStrips, 0)); });
    // The rebuild comes last so that the strip is made from the restored id, width and meter
    // records. While the frame is hidden it returns at once and the old strip stays.
    RebuildStrips();
    return 1;
}
