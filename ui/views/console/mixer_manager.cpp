/*
 * Keeps the console's layout settings together in m_d: the state of each module, the per-strip
 * records keyed by id, and the plug-in parameter lists. Setters that affect the layout change m_d
 * first and then have the strip panes, reached through the owner frame, lay themselves out again,
 * while heights and tops are computed from the module states on request. A strip's settings can be
 * read or changed by id only once they have been registered or loaded. Save and Load turn m_d into
 * a binary record through MixerRecordIo; the project variants keep that record in a bag, and the
 * pane-state variants append the panes' own settings.
 */
#include "ui/views/console/mixer_manager.h"

#include <algorithm>

#include "foundation/persist/legacy_file.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/show_tracks_dialog.h"
#include "interfaces/topology_manager.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "platform/com/stream.h"
#include "model/seq/track.h"
#include "ui/commands/selection.h"
#include "ui/shell/quorvane_doc.h"

using platform::com::guidOf;

const GUID CMixerManager::kFormatGuid = guidOf("A0CE835D-6AD0-4ADA-A57A-24537B180DBC");
const GUID CMixerManager::kOlderFormatGuid = guidOf("522CB6B9-8705-405E-BDA7-7F5A2CF15285");

namespace {

// Module heights in states 0, 1 and 2.
constexpr int kModuleHeights[CMixerManager::kModuleCount][3] = {
    {0, 19, 19}, {0, 171, 171}, {0, 23, 80}, {0, 34, 34}, {0, 171, 324},
    {0, 71, 144}, {0, 84, 290}, {0, 41, 41}, {0, 42, 42},
};
constexpr std::int32_t kMeterOptsDefaults[5] = {2, 5, 0, 3, 1};
// Mask bits of the view-state words f0 to f4.
constexpr std::uint32_t kWordMaskBits[5] = {1, 2, 4, 16, 8};

// A partial mask reaches only f[0] to f[4], so the pane number in f[5] and the word f[6] survive;
// kMaskAll copies those two as well. The last two bits are not in word order: a mask of 9 copies
// f[0] and f[4], not f[3].
void MergeMeterOpts(METEROPTS* into, const METEROPTS& from, std::uint32_t mask) {
    if (mask == CMixerManager::kMaskAll) {
        *into = from;
        return;
    }
    for (int i = 0; i < 5; ++i)
        if (mask & kWordMaskBits[i])
            into->f[i] = from.f[i];
}

bool ValidModule(int module) { return module >= 0 && module < CMixerManager::kModuleCount; }

}  // namespace

// Callers fill a record with this before asking a pane for its own, so a pane that is absent or
// writes nothing still leaves a complete record with a valid pane number.
METEROPTS DefaultMeterOpts(std::int32_t pane) {
    METEROPTS m{};
    for (int i = 0; i < 5; ++i)
        m.f[i] = kMeterOptsDefaults[i];
    m.f[5] = pane;
    m.f[6] = -1;
    return m;
}

std::size_t MixFxKeyHash::operator()(const MIXFXKEY& k) const {
    // Hashes the raw bytes of the key, xor then multiply for each one. This agrees with equality
    // only while the key has no padding, so a new member that leaves gaps would make equal keys
    // hash differently.
    const auto* p = reinterpret_cast<const std::uint8_t*>(&k);
    std::size_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < sizeof k; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Little-endian field I/O of the layout record. The reader never reads past the bytes the stream
// holds: every count is checked against what is left before anything is allocated.
class MixerRecordIo {
public:
    // Takes the distance from the current position to the end of the stream as the read budget, so
    // an instance can be made in the middle of a file. If the stream is null or cannot be
    // measured, the budget stays 0 and reads of one byte or more fail; writing does not use it.
    explicit MixerRecordIo(CFile* file) : m_file(file) {
        IStream* stream = file->GetStream();
        STATSTG st{};
        LARGE_INTEGER zero{};
        ULARGE_INTEGER pos{};
        if (stream && SUCCEEDED(stream->Stat(&st, STATFLAG_NONAME)) &&
            SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &pos)) && st.cbSize.QuadPart >= pos.QuadPart)
            m_left = st.cbSize.QuadPart - pos.QuadPart;
    }

    // The first failure latches m_ok, after which further reads fail as well. A short read counts
    // as a failure, so callers never go on with a partly filled field.
    bool Bytes(void* out, std::uint32_t n) {
        if (!m_ok || n > m_left || m_file->Read(out, n) != n)
            return m_ok = false;
        m_left -= n;
        return true;
    }
    bool I32(std::int32_t* v) {
        std::uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        *v = static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) |
                                       (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24));
        return true;
    }
    // Reads the three integer parts byte by byte in little-endian order and the last eight bytes
    // as they stand. PutGuid must write the same order.
    bool Guid(GUID* g) {
        std::uint8_t b[16];
        if (!Bytes(b, 16))
            return false;
        g->Data1 = std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                   (std::uint32_t{b[3]} << 24);
        g->Data2 = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
        g->Data3 = static_cast<std::uint16_t>(b[6] | (b[7] << 8));
        std::memcpy(g->Data4, b + 8, 8);
        return true;
    }
    // A count of entries of at least entryBytes each that the stream can still hold.
    bool Count(std::uint32_t* n, std::uint64_t entryBytes) {
        std::int32_t v = 0;
        if (!I32(&v))
            return false;
        *n = static_cast<std::uint32_t>(v);
        // Dividing the budget instead of multiplying the count avoids overflow. With 100 bytes
        // left and entries of at least 20 bytes, a count of 5 passes and 6 fails. A negative count
        // has become a huge unsigned one by now and fails the same test.
        if (entryBytes != 0 && *n > m_left / entryBytes)
            return m_ok = false;
        return true;
    }
    bool Ints(std::vector<std::int32_t>* out) {
        std::uint32_t n = 0;
        if (!Count(&n, 4))
            return false;
        // The allocation is bounded here because Count has just shown that the stream can hold n
        // words of 4 bytes.
        out->assign(n, 0);
        for (auto& v : *out)
            if (!I32(&v))
                return false;
        return true;
    }
    bool Opts(METEROPTS* m) {
        for (auto& w : m->f)
            if (!I32(&w))
                return false;
        return true;
    }

    // Write errors are sticky: after the first one nothing more is written, so callers can ignore
    // the result of each call and test hr() once at the end.
    HRESULT PutBytes(const void* p, std::uint32_t n) {
        if (FAILED(m_hr))
            return m_hr;
        return m_hr = m_file->Write(p, n);
    }
    HRESULT PutI32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                   static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
        return PutBytes(b, 4);
    }
    HRESULT PutGuid(const GUID& g) {
        PutI32(static_cast<std::int32_t>(g.Data1));
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(g.Data2), static_cast<std::uint8_t>(g.Data2 >> 8),
                                   static_cast<std::uint8_t>(g.Data3), static_cast<std::uint8_t>(g.Data3 >> 8)};
        PutBytes(b, 4);
        return PutBytes(g.Data4, 8);
    }
    HRESULT PutInts(const std::vector<std::int32_t>& v) {
        PutI32(static_cast<std::int32_t>(v.size()));
        for (std::int32_t x : v)
            PutI32(x);
        return m_hr;
    }
    HRESULT PutOpts(const METEROPTS& m) {
        for (std::int32_t w : m.f)
            PutI32(w);
        return m_hr;
    }
    // A section: a zero count, the entries, then the real count written over the zero.
    template <class F>
    HRESULT PutSection(F&& entries) {
        // Seek moves relative to the current position, so Seek(0) only reports it. For a section
        // that starts at 100 and holds two 20-byte entries, the end is 144: seeking by -44 returns
        // to 100, the count takes the position to 104, and seeking by 40 restores 144 for the next
        // section.
        const std::int64_t start = m_file->Seek(0);
        PutI32(0);
        if (FAILED(m_hr))
            return m_hr;
        std::int32_t count = 0;
        // The count is known only after the entries have been written, because the callback leaves
        // out ids the project no longer knows and increments the count for those it does write.
        entries(&count);
        if (FAILED(m_hr))
            return m_hr;
        const std::int64_t end = m_file->Seek(0);
        if (start < 0 || end < 0 || m_file->Seek(start - end) < 0)
            return m_hr = E_FAIL;
        PutI32(count);
        if (SUCCEEDED(m_hr) && m_file->Seek(end - start - 4) < 0)
            m_hr = E_FAIL;
        return m_hr;
    }

    bool ok() const { return m_ok; }
    HRESULT hr() const { return m_hr; }

private:
    CFile* m_file;
    std::uint64_t m_left = 0;
    bool m_ok = true;
    HRESULT m_hr = S_OK;
};

CMixerManager::CMixerManager(IMixerFrameOwner* owner) : m_pOwner(owner) {
    // Modules 4 to 6 cycle through three states, the others through two. Module 2 has only two
    // states although its table row has two different heights; the surround flag picks between
    // those.
    for (int m = 0; m < kModuleCount; ++m)
        m_allowedStates[m] = (m >= 4 && m <= 6) ? std::vector<std::int32_t>{0, 1, 2} : std::vector<std::int32_t>{0, 1};
}

CMixerManager::~CMixerManager() = default;

// ---- module geometry

std::int32_t CMixerManager::GetModuleState(int module) const { return ValidModule(module) ? m_d.moduleStates[module] : 0; }

void CMixerManager::SetModuleState(int module, std::int32_t state) {
    // An unchanged state returns early and so costs no relayout of the panes.
    if (!ValidModule(module) || m_d.moduleStates[module] == state)
        return;
    m_d.moduleStates[module] = state;
    Relayout();
}

void CMixerManager::CycleModuleState(int module) {
    if (!ValidModule(module) || m_allowedStates[module].empty())
        return;
    const auto n = static_cast<std::int32_t>(m_allowedStates[module].size());
    // Stepping by arithmetic works because each list holds exactly 0 to n - 1. With three states
    // the cycle runs 0, 1, 2, 0; with two it runs 0, 1, 0.
    SetModuleState(module, (m_d.moduleStates[module] + 1) % n);
}

const std::vector<std::int32_t>& CMixerManager::GetModuleStateList(int module) const {
    static const std::vector<std::int32_t> none;
    return ValidModule(module) ? m_allowedStates[module] : none;
}

BOOL CMixerManager::IsSurroundShown() const {
    ITopologyManager* topology = m_pOwner ? m_pOwner->GetTopology() : nullptr;
    return topology && topology->QueryModeFlag() == S_OK;
}

int CMixerManager::GetModuleHeight(int module) const {
    if (!ValidModule(module))
        return 0;
    const std::int32_t state = m_d.moduleStates[module];
    if (state <= 0)
        return 0;
    // The height of module 2 when shown depends on the surround flag and not on which nonzero
    // state it has: 80 with surround, 23 without.
    if (module == 2)
        return kModuleHeights[2][IsSurroundShown() ? 2 : 1];
    // Load stores module states without a range check, so the clamp keeps the column index inside
    // the table: a state of 5 gives the height of state 2. Negative states were already answered
    // with 0 above.
    return kModuleHeights[module][std::min(state, 2)];
}

int CMixerManager::GetStripsHeight() const {
    int h = kFooterHeight;
    for (int m = 0; m < kModuleCount; ++m)
        h += GetModuleHeight(m);
    return h;
}

// Modules stack upwards from the footer, with module 0 lowest, so a top is the strip area's bottom
// less the footer and the heights of modules 0 up to this one. With modules 0 and 1 both in state
// 1, the top of module 1 lies 19 + 171 = 190 above the footer's top. A hidden module adds nothing
// and shares its top with the one below it.
int CMixerManager::GetModuleTop(int module) const {
    int below = kFooterHeight;
    for (int m = 0; m <= module && m < kModuleCount; ++m)
        below += GetModuleHeight(m);
    return (m_pOwner ? m_pOwner->GetStripAreaRect().bottom : 0) - below;
}

int CMixerManager::GetFooterTop() const {
    return (m_pOwner ? m_pOwner->GetStripAreaRect().bottom : 0) - kFooterHeight;
}

IMixerStripPane* CMixerManager::GetPane(int index) const {
    if (!m_pOwner || index < 0 || index > 2)
        return nullptr;
    return m_pOwner->GetPane(index);
}

void CMixerManager::ForEachPane(void (IMixerStripPane::*op)()) {
    for (int i = 0; i < 3; ++i)
        if (IMixerStripPane* pane = GetPane(i))
            (pane->*op)();
}

void CMixerManager::Relayout() {
    // The frame adjusts its height before the panes lay out their strips, because module tops are
    // measured from the bottom of the frame's strip area.
    if (m_pOwner)
        m_pOwner->FitHeightToStrips();
    ForEachPane(&IMixerStripPane::LayoutStrips);
}

// ---- strip settings

HRESULT CMixerManager::RegisterStrip(std::int32_t id, const MIXSTRIPREC& record, const METEROPTS& viewState,
                                     const METEROPTS* secondState, const std::vector<MIXMIDICTRL>* midiControls) {
    // A view state must name its pane in f[5]; 0 is refused. Both records are checked before
    // anything is stored, so a refused call leaves no half-registered strip.
    if (viewState.f[5] == 0)
        return E_INVALIDARG;
    if (secondState && secondState->f[5] != kPaneTracks)
        return E_INVALIDARG;
    // try_emplace keeps an entry that already exists, so registering a strip after a project has
    // been loaded does not replace its loaded settings with the defaults passed here. Each map is
    // handled separately: a strip with a loaded record but no view state gets only the view state.
    m_d.strips.try_emplace(id, record);
    m_d.viewStates.try_emplace(id, viewState);
    if (secondState)
        m_d.secondStates.try_emplace(id, *secondState);
    if (midiControls)
        m_d.midiControls.try_emplace(id, *midiControls);
    return S_OK;
}

HRESULT CMixerManager::GetStripWidthMode(std::int32_t id, std::int32_t* mode) const {
    if (!mode)
        return E_POINTER;
    const auto it = m_d.strips.find(id);
    if (it == m_d.strips.end())
        return E_INVALIDARG;
    *mode = it->second.widthMode;
    return S_OK;
}

HRESULT CMixerManager::SetStripWidthMode(std::int32_t id, std::int32_t mode) {
    const auto it = m_d.strips.find(id);
    if (it == m_d.strips.end())
        return E_INVALIDARG;
    it->second.widthMode = mode;
    ForEachPane(&IMixerStripPane::RefreshLayout);
    return S_OK;
}

HRESULT CMixerManager::IsStripShown(std::int32_t id, BOOL* shown) const {
    if (!shown)
        return E_POINTER;
    const auto it = m_d.strips.find(id);
    if (it == m_d.strips.end())
        return E_INVALIDARG;
    *shown = it->second.shown;
    return S_OK;
}

HRESULT CMixerManager::SetStripShown(std::int32_t id, BOOL shown) {
    const auto it = m_d.strips.find(id);
    if (it == m_d.strips.end())
        return E_INVALIDARG;
    it->second.shown = shown;
    ForEachPane(&IMixerStripPane::LayoutStrips);
    return S_OK;
}

HRESULT CMixerManager::CollectStripInfos(CQuorvaneDoc* doc, CStripInfoList* list) {
    if (!doc || !list)
        return E_POINTER;
    CSelection* selection = doc->GetSelection();
    const std::int32_t count = doc->GetTrackCount(FALSE);
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = doc->GetTrack(i);
        if (!track)
            return E_UNEXPECTED;
        CStripInfo info;
        info.kind = track->IsAudioTrack() ? CStripInfo::kAudioTrack : CStripInfo::kMidiTrack;
        const CString name = track->GetName();
        info.name = std::u16string(name.GetString(), static_cast<std::size_t>(name.GetLength()));
        const std::int32_t id = doc->GetTrackIdAt(i, FALSE);
        BOOL shown = TRUE;
        // Every track must already be registered. One unknown id ends the collection with an
        // error, and the entries gathered so far stay in the list.
        if (HRESULT hr = IsStripShown(id, &shown); FAILED(hr))
            return hr;
        info.shown = shown ? 1u : 0u;
        info.selected = selection && selection->IsTrackSelected(id) ? 1u : 0u;
        info.id = static_cast<std::uint32_t>(id);
        list->push_back(std::move(info));
    }
    ITopologyManager* topology = m_pOwner ? m_pOwner->GetTopology() : nullptr;
    // Without a topology there are no buses to list, and the tracks alone count as a complete
    // result.
    if (!topology)
        return S_OK;
    std::uint32_t buses = 0;
    if (HRESULT hr = topology->GetBusCount(&buses, IAudioBus::kAuxBus); FAILED(hr))
        return hr;
    for (std::uint32_t i = 0; i < buses; ++i) {
        IAudioBus* bus = nullptr;
        if (HRESULT hr = topology->GetBusByIndex(i, IAudioBus::kAuxBus, &bus); FAILED(hr) || !bus)
            return FAILED(hr) ? hr : E_FAIL;
        CStripInfo info;
        info.kind = CStripInfo::kBus;
        const std::int32_t id = bus->GetId();
        topology->GetBusName(id, &info.name);
        BOOL shown = TRUE;
        if (HRESULT hr = IsStripShown(id, &shown); FAILED(hr))
            return hr;
        info.shown = shown ? 1u : 0u;
        info.id = static_cast<std::uint32_t>(id);
        list->push_back(std::move(info));
    }
    return S_OK;
}

HRESULT CMixerManager::ApplyStripInfos(CQuorvaneDoc* doc, const CStripInfoList& list) {
    if (!doc)
        return E_POINTER;
    CSelection* selection = doc->GetSelection();
    HRESULT first = S_OK;
    for (const CStripInfo& info : list) {
        // Entries of any other kind are skipped and do not affect the result.
        if (info.kind < CStripInfo::kMidiTrack || info.kind > 4)
            continue;
        const auto id = static_cast<std::int32_t>(info.id);
        // A track that is being hidden is also deselected, even if its entry is still marked as
        // selected. Buses do not take part in the selection.
        if ((info.kind == CStripInfo::kMidiTrack || info.kind == CStripInfo::kAudioTrack) && selection)
            selection->SelectTrack(id, info.shown && info.selected ? TRUE : FALSE, 0, 0xFFFFFFFFu);
        // A failure does not stop the loop: the remaining strips are still applied and the first
        // error is returned.
        const HRESULT hr = SetStripShown(id, info.shown ? TRUE : FALSE);
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

HRESULT CMixerManager::ShowStripsDialog(CQuorvaneDoc* doc, HWND__* parent) {
    if (!doc)
        return E_POINTER;
    IShowTracksDialog* dialog = GetShowTracksDialog();
    if (!dialog)
        return S_FALSE;
    CStripInfoList list;
    if (HRESULT hr = CollectStripInfos(doc, &list); FAILED(hr))
        return hr;
    // A zero answer from the dialog leaves the strips and the selection untouched and gives
    // S_FALSE, which SUCCEEDED accepts, so callers that must tell this from an applied change have
    // to compare with S_OK.
    if (!dialog->RunShowTracks(&list, 0, parent))
        return S_FALSE;
    return ApplyStripInfos(doc, list);
}

HRESULT CMixerManager::GetStripPage(std::int32_t id, std::int32_t* page) {
    if (!page)
        return E_POINTER;
    const auto it = m_d.strips.find(id);
    if (it == m_d.strips.end())
        return E_INVALIDARG;
    // Repairs the stored page as well as the returned one, which is why this getter is not const.
    // Load resets only pages above 3, so a negative page from a stream is put right here.
    if (it->second.page < 0 || it->second.page >= kPageCount)
        it->second.page = 0;
    *page = it->second.page;
    return S_OK;
}

HRESULT CMixerManager::SetStripPage(std::int32_t id, std::int32_t page) {
    const auto it = m_d.strips.find(id);
    if (it == m_d.strips.end() || page < 0 || page >= kPageCount)
        return E_INVALIDARG;
    it->second.page = page;
    ForEachPane(&IMixerStripPane::LayoutStrips);
    return S_OK;
}

HRESULT CMixerManager::SetPaneWidthMode(std::int32_t pane, std::int32_t mode) {
    if (pane < kPaneTracks || pane > kPaneMains)
        return E_INVALIDARG;
    for (auto& [id, rec] : m_d.strips)
        if (rec.pane == pane)
            rec.widthMode = mode;
    // Pane numbers start at 1 while GetPane takes an index from 0, hence the - 1. If the pane is
    // absent, the strip records are still changed and the call succeeds.
    if (IMixerStripPane* p = GetPane(pane - 1)) {
        p->SetDefaultWidthMode(mode);
        p->RefreshLayout();
    }
    return S_OK;
}

HRESULT CMixerManager::SetModule7Option(std::int32_t value) {
    if (value < 0 || value > 3)
        return E_INVALIDARG;
    m_d.module7Option = value;
    // Only the first two panes, tracks and buses, are laid out again; the mains pane is left
    // alone.
    for (int i = 0; i < 2; ++i)
        if (IMixerStripPane* p = GetPane(i))
            p->LayoutStrips();
    return S_OK;
}

HRESULT CMixerManager::GetStripViewState(std::int32_t id, METEROPTS* state) const {
    if (!state)
        return E_POINTER;
    const auto it = m_d.viewStates.find(id);
    if (it == m_d.viewStates.end())
        return E_INVALIDARG;
    *state = it->second;
    return S_OK;
}

HRESULT CMixerManager::SetStripViewState(std::int32_t id, const METEROPTS& state) {
    const auto it = m_d.viewStates.find(id);
    if (it == m_d.viewStates.end())
        return E_INVALIDARG;
    it->second = state;
    // The pane to refresh comes from the new record's f[5], not from the strip's previous one. A
    // number outside the three panes is stored without any refresh.
    if (state.f[5] >= kPaneTracks && state.f[5] <= kPaneMains)
        if (IMixerStripPane* p = GetPane(state.f[5] - 1)) {
            p->UpdateScrollSizes();
            p->LayoutStrips();
        }
    return S_OK;
}

HRESULT CMixerManager::GetStripTrackState(std::int32_t id, METEROPTS* state) const {
    if (!state)
        return E_POINTER;
    const auto it = m_d.secondStates.find(id);
    if (it == m_d.secondStates.end())
        return E_INVALIDARG;
    *state = it->second;
    return S_OK;
}

HRESULT CMixerManager::SetStripTrackState(std::int32_t id, const METEROPTS& state) {
    const auto it = m_d.secondStates.find(id);
    // Second states belong to the track pane alone, and this setter accepts them only with 3 in
    // f[0]. ApplyTrackPaneState does not make that second demand.
    if (it == m_d.secondStates.end() || state.f[5] != kPaneTracks || state.f[0] != 3)
        return E_INVALIDARG;
    it->second = state;
    if (IMixerStripPane* p = GetPane(0)) {
        p->UpdateScrollSizes();
        p->LayoutStrips();
    }
    return S_OK;
}

HRESULT CMixerManager::ApplyPaneViewState(const METEROPTS& state, std::uint32_t mask) {
    const std::int32_t pane = state.f[5];
    if (pane == 0)
        return E_INVALIDARG;
    // The strips' records are merged before the pane is looked up, so they keep the change even
    // when the call then returns E_FAIL because the pane is absent.
    for (auto& [id, rec] : m_d.viewStates)
        if (rec.f[5] == pane)
            MergeMeterOpts(&rec, state, mask);
    IMixerStripPane* p = (pane >= kPaneTracks && pane <= kPaneMains) ? GetPane(pane - 1) : nullptr;
    if (!p)
        return E_FAIL;
    // A change of f[0] goes through the sequence instead of a direct relayout: the guard objects
    // are built and destroyed at once, and that entering and leaving is the whole action of this
    // branch. Track panes use the pauser, which is given the new f[0]; buses and mains use the
    // edit guard.
    if (mask & kWordMaskBits[0]) {
        CSeq* seq = m_pOwner && m_pOwner->GetDocument() ? m_pOwner->GetDocument()->GetSeq() : nullptr;
        if (pane == kPaneTracks) {
            CMeterLocPauser pause(seq, state.f[0]);
        } else {
            CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
        }
    } else {
        p->UpdateScrollSizes();
        p->LayoutStrips();
    }
    // The pane's own record is read, merged and written back, so words outside the mask keep the
    // pane's values. Setting f[5] afterwards guarantees the right pane number whatever
    // GetViewState filled in.
    METEROPTS own = DefaultMeterOpts(pane);
    p->GetViewState(&own);
    MergeMeterOpts(&own, state, mask);
    own.f[5] = pane;
    return p->SetViewState(own);
}

HRESULT CMixerManager::ApplyTrackPaneState(const METEROPTS& state, std::uint32_t mask) {
    if (state.f[5] != kPaneTracks)
        return E_INVALIDARG;
    // Works like ApplyPaneViewState but on the second records, and refreshes the pane directly for
    // every mask. The first view states are not touched.
    for (auto& [id, rec] : m_d.secondStates)
        if (rec.f[5] == kPaneTracks)
            MergeMeterOpts(&rec, state, mask);
    IMixerStripPane* p = GetPane(0);
    if (!p)
        return E_FAIL;
    p->UpdateScrollSizes();
    p->LayoutStrips();
    METEROPTS own = DefaultMeterOpts(kPaneTracks);
    const HRESULT hr = p->GetSecondViewState(&own);
    if (FAILED(hr))
        return hr;
    MergeMeterOpts(&own, state, mask);
    own.f[5] = kPaneTracks;
    return p->SetSecondViewState(own);
}

HRESULT CMixerManager::GetMidiControls(std::int32_t id, std::vector<MIXMIDICTRL>* out) {
    if (!out)
        return E_POINTER;
    const auto it = m_d.midiControls.find(id);
    if (it == m_d.midiControls.end())
        return E_INVALIDARG;
    *out = it->second;
    return S_OK;
}

HRESULT CMixerManager::SetMidiControl(std::int32_t id, std::uint32_t index, const MIXMIDICTRL& assignment) {
    const auto it = m_d.midiControls.find(id);
    // Only existing slots can be assigned; the number of controls is fixed by what was registered
    // or loaded for the strip.
    if (it == m_d.midiControls.end() || index >= it->second.size())
        return E_INVALIDARG;
    it->second[index] = assignment;
    return S_OK;
}

HRESULT CMixerManager::GetPluginParamList(std::int32_t id, const GUID& a, const GUID& b,
                                          std::vector<std::int32_t>* out) const {
    if (!out)
        return E_POINTER;
    // A list stored for this strip and this exact pair of GUIDs wins over the default for class a.
    // With neither, the result is S_FALSE and out is left unchanged, so the caller must not take
    // its contents for an answer.
    if (const auto s = m_d.fxLists.find(id); s != m_d.fxLists.end())
        if (const auto k = s->second.find(MIXFXKEY{a, b}); k != s->second.end()) {
            *out = k->second;
            return S_OK;
        }
    if (const auto c = m_d.classDefaults.find(a); c != m_d.classDefaults.end()) {
        *out = c->second;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CMixerManager::SetPluginParamList(std::int32_t id, const GUID& a, const GUID& b,
                                          const std::vector<std::int32_t>& list) {
    auto [it, made] = m_d.fxLists.try_emplace(id);
    if (made)
        it->second.reserve(100);
    // Reserving on first use keeps the table from rehashing while the strip holds up to 100 lists.
    it->second[MIXFXKEY{a, b}] = list;
    // The first list ever set for a class becomes its default and later ones do not replace it. If
    // strip 5 stores {1, 2} and strip 6 then stores {3} for the same class, a strip with no list
    // of its own still gets {1, 2}.
    m_d.classDefaults.try_emplace(a, list);
    return S_OK;
}

HRESULT CMixerManager::PrunePluginParamLists(std::int32_t id, const std::set<MIXFXKEY, MixFxKeyLess>& keep) {
    const auto s = m_d.fxLists.find(id);
    if (s == m_d.fxLists.end())
        return S_OK;
    // Only this strip's own lists are removed. The class defaults stay, so a pruned pair still
    // gets its class's list from GetPluginParamList.
    std::erase_if(s->second, [&](const auto& entry) { return keep.count(entry.first) == 0; });
    return S_OK;
}

// ---- persistence

bool CMixerManager::TopologyKnows(std::int32_t id) const {
    // A MIDI track has no audio node: the project's own tracks are known too.
    if (CQuorvaneDoc* doc = m_pOwner ? m_pOwner->GetDocument() : nullptr; doc && doc->GetTrackById(id))
        return true;
    ITopologyManager* topology = m_pOwner ? m_pOwner->GetTopology() : nullptr;
    // Without a topology only the document's tracks count as known, so Save then leaves out the
    // records of buses and other nodes.
    if (!topology)
        return false;
    // Buses, renderers and sources are nodes; an audio track is known by its source.
    return SUCCEEDED(topology->GetNode(id, nullptr, nullptr)) || topology->HasTrackSource(id);
}

HRESULT CMixerManager::Save(CFile* file, BOOL withStrips, int index) {
    if (!file)
        return E_POINTER;
    MixerRecordIo io(file);
    // Index 1 is a separate record of seven words in which only the third is used; Load reads all
    // seven and takes w[2].
    if (index == 1) {
        for (std::int32_t w : {0, 0, m_d.module7Option, 0, 0, 0, 0})
            io.PutI32(w);
        return io.hr();
    }
    if (index != 0)
        return S_OK;
    // The order of fields from here on is the format itself, and Load must read them in the same
    // order. Any change to it needs a new format GUID and a branch for the old one in Load.
    io.PutGuid(kFormatGuid);
    io.PutI32(m_d.reserved);
    for (std::int32_t s : m_d.moduleStates)
        io.PutI32(s);
    io.PutI32(static_cast<std::int32_t>(m_d.classDefaults.size()));
    for (const auto& [a, list] : m_d.classDefaults) {
        io.PutGuid(a);
        io.PutInts(list);
    }
    // Without strips the record ends here, after the class defaults, so SaveWithPaneStates can
    // append its own fields directly behind it.
    if (FAILED(io.hr()) || !withStrips)
        return io.hr();

    // Each of the five strip sections writes only ids that TopologyKnows accepts, so settings of
    // deleted tracks and buses are dropped on saving although they stay in memory.
    io.PutSection([&](std::int32_t* n) {
        for (const auto& [id, r] : m_d.strips)
            if (TopologyKnows(id)) {
                for (std::int32_t w : {id, r.widthMode, r.shown, r.pane, r.page})
                    io.PutI32(w);
                ++*n;
            }
    });
    for (const auto* states : {&m_d.viewStates, &m_d.secondStates})
        io.PutSection([&](std::int32_t* n) {
            for (const auto& [id, m] : *states)
                if (TopologyKnows(id)) {
                    io.PutI32(id);
                    io.PutOpts(m);
                    ++*n;
                }
        });
    io.PutSection([&](std::int32_t* n) {
        for (const auto& [id, list] : m_d.midiControls)
            if (TopologyKnows(id)) {
                io.PutI32(id);
                io.PutI32(static_cast<std::int32_t>(list.size()));
                for (const MIXMIDICTRL& c : list)
                    for (std::int32_t w : {c.kind, c.number, c.channel})
                        io.PutI32(w);
                ++*n;
            }
    });
    io.PutSection([&](std::int32_t* n) {
        for (const auto& [id, lists] : m_d.fxLists)
            if (TopologyKnows(id)) {
                io.PutI32(id);
                io.PutI32(static_cast<std::int32_t>(lists.size()));
                // In key order, so that equal managers write equal bytes.
                std::vector<const FxLists::value_type*> sorted;
                for (const auto& entry : lists)
                    sorted.push_back(&entry);
                std::sort(sorted.begin(), sorted.end(),
                          [](const auto* x, const auto* y) { return MixFxKeyLess()(x->first, y->first); });
                for (const auto* entry : sorted) {
                    io.PutGuid(entry->first.a);
                    io.PutGuid(entry->first.b);
                    io.PutInts(entry->second);
                }
                ++*n;
            }
    });
    return io.hr();
}

HRESULT CMixerManager::Load(CFile* file, BOOL withStrips, int index) {
    if (!file)
        return E_POINTER;
    MixerRecordIo in(file);
    if (index == 1) {
        std::int32_t w[7];
        for (auto& x : w)
            if (!in.I32(&x))
                return E_FAIL;
        m_d.module7Option = w[2];
        return S_OK;
    }
    if (index != 0)
        return E_INVALIDARG;

    GUID format{};
    if (!in.Guid(&format))
        return E_FAIL;
    // The older format holds eight module states instead of nine. The ninth module then keeps the
    // state it has now.
    const bool older = format == kOlderFormatGuid;
    if (!older && format != kFormatGuid)
        return E_FAIL;
    // All reading goes into a copy that replaces m_d only at the end, so a truncated or malformed
    // stream leaves the manager as it was. Starting from the current data also means that strips
    // the stream does not mention keep their settings.
    LayoutData d = m_d;
    if (!in.I32(&d.reserved))
        return E_FAIL;
    for (int m = 0; m < (older ? 8 : kModuleCount); ++m)
        if (!in.I32(&d.moduleStates[m]))
            return E_FAIL;
    std::uint32_t n = 0;
    // The figure passed to Count is the smallest size of one entry, here a 16-byte GUID and a
    // 4-byte list length. It must follow any change to the entry's layout, or valid records could
    // be refused.
    if (!in.Count(&n, 20))
        return E_FAIL;
    for (std::uint32_t i = 0; i < n; ++i) {
        GUID a{};
        std::vector<std::int32_t> list;
        if (!in.Guid(&a) || !in.Ints(&list))
            return E_FAIL;
        d.classDefaults[a] = std::move(list);
    }
    if (withStrips) {
        if (!in.Count(&n, 20))
            return E_FAIL;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t id = 0;
            MIXSTRIPREC r;
            if (!in.I32(&id) || !in.I32(&r.widthMode) || !in.I32(&r.shown) || !in.I32(&r.pane) || !in.I32(&r.page))
                return E_FAIL;
            if (r.page > 3)
                r.page = 0;
            // An id that occurs twice takes the last record read, and a loaded record replaces one
            // registered earlier.
            d.strips[id] = r;
        }
        for (auto* states : {&d.viewStates, &d.secondStates}) {
            // The smallest entry is the 4-byte id and the seven words of a METEROPTS, 32 bytes in
            // all.
            if (!in.Count(&n, 32))
                return E_FAIL;
            for (std::uint32_t i = 0; i < n; ++i) {
                std::int32_t id = 0;
                METEROPTS m{};
                if (!in.I32(&id) || !in.Opts(&m))
                    return E_FAIL;
                (*states)[id] = m;
            }
        }
        if (!in.Count(&n, 8))
            return E_FAIL;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t id = 0;
            std::uint32_t k = 0;
            if (!in.I32(&id) || !in.Count(&k, 12))
                return E_FAIL;
            std::vector<MIXMIDICTRL> list(k);
            for (MIXMIDICTRL& c : list)
                if (!in.I32(&c.kind) || !in.I32(&c.number) || !in.I32(&c.channel))
                    return E_FAIL;
            d.midiControls[id] = std::move(list);
        }
        // Unlike the other maps, the plug-in lists are replaced as a whole: lists held before the
        // load do not survive it.
        d.fxLists.clear();
        if (!in.Count(&n, 8))
            return E_FAIL;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::int32_t id = 0;
            std::uint32_t m = 0;
            // Each list needs at least two GUIDs and a length, 16 + 16 + 4 = 36 bytes.
            if (!in.I32(&id) || !in.Count(&m, 36))
                return E_FAIL;
            FxLists& lists = d.fxLists[id];
            lists.reserve(100);
            for (std::uint32_t j = 0; j < m; ++j) {
                MIXFXKEY key;
                std::vector<std::int32_t> list;
                if (!in.Guid(&key.a) || !in.Guid(&key.b) || !in.Ints(&list))
                    return E_FAIL;
                lists[key] = std::move(list);
            }
        }
    }
    m_d = std::move(d);
    return S_OK;
}

CString CMixerManager::BagName(int index) {
    CString name(kBagName);
    // Index 0 uses the plain name and the others get a suffix, such as _1 for index 1, so the
    // records live side by side in one bag set.
    if (index != 0)
        name.Format(u"%s_%d", kBagName, index);
    return name;
}

HRESULT CMixerManager::SaveToProject(CSeq* seq, int index) {
    if (!seq || !seq->GetBagSet())
        return E_POINTER;
    CSeqBagSet* bags = seq->GetBagSet();
    const CString name = BagName(index);
    // Any earlier bag of this name is removed first, so that the set does not end up with two and
    // FindBag finds the new one.
    bags->RemoveBag(name.GetString(), TRUE);
    CSeqBag* bag = CSeqBag::Create();
    if (!bag)
        return E_OUTOFMEMORY;
    bag->SetName(name.GetString());
    // Once added, the bag belongs to the set. Only a bag that the set refused is deleted here.
    if (!bags->AddBag(bag)) {
        CSeqBag::Delete(bag);
        return E_FAIL;
    }
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr))
        return hr;
    {
        // The inner scope destroys the CFile before the stream is measured and released, so the
        // wrapper never outlives the stream.
        CFile file(stream);
        hr = Save(&file, TRUE, index);
    }
    if (SUCCEEDED(hr)) {
        STATSTG st{};
        LARGE_INTEGER zero{};
        hr = stream->Stat(&st, STATFLAG_NONAME);
        std::vector<std::uint8_t> bytes(SUCCEEDED(hr) ? static_cast<std::size_t>(st.cbSize.QuadPart) : 0);
        ULONG got = 0;
        // Saving leaves the position at the end of the stream, so it is moved back to the start
        // before the bytes are copied into the bag.
        if (SUCCEEDED(hr))
            hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr) && !bytes.empty())
            hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
        if (SUCCEEDED(hr) && !bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
            hr = E_OUTOFMEMORY;
    }
    stream->Release();
    return hr;
}

HRESULT CMixerManager::LoadFromProject(CSeq* seq, int index) {
    if (!seq || !seq->GetBagSet())
        return E_POINTER;
    CSeqBag* bag = nullptr;
    // A project without this bag is not an error: S_FALSE tells the caller that nothing was loaded
    // and the current layout stays.
    if (!seq->GetBagSet()->FindBag(BagName(index).GetString(), &bag) || !bag)
        return S_FALSE;
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr))
        return hr;
    ULONG wrote = 0;
    LARGE_INTEGER zero{};
    if (bag->GetSize() > 0)
        hr = stream->Write(bag->GetData(), bag->GetSize(), &wrote);
    // The rewind is essential: MixerRecordIo takes its read budget from the current position,
    // which after the write is the end, so without it the budget would be 0 and the load would
    // fail.
    if (SUCCEEDED(hr))
        hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) {
        CFile file(stream);
        hr = Load(&file, TRUE, index);
    }
    stream->Release();
    // The strips and the label pane are laid out only after a successful load, since a failed one
    // has not changed m_d.
    if (SUCCEEDED(hr)) {
        ForEachPane(&IMixerStripPane::LayoutStrips);
        if (m_pOwner)
            m_pOwner->LayoutLabelPane();
    }
    return hr;
}

HRESULT CMixerManager::SaveWithPaneStates(CFile* file) {
    HRESULT hr = Save(file, FALSE, 0);
    if (FAILED(hr))
        return hr;
    // A new reader or writer on the same file carries on where Save or Load stopped, as the
    // position belongs to the file.
    MixerRecordIo io(file);
    for (int i = 0; i < 3; ++i) {
        IMixerStripPane* p = GetPane(i);
        // An absent pane is written as width mode 1 and default view states, so this part has the
        // same length whatever panes exist: three widths and four records of seven words, 124
        // bytes.
        io.PutI32(p ? p->GetDefaultWidthMode() : 1);
    }
    METEROPTS states[4] = {DefaultMeterOpts(kPaneTracks), DefaultMeterOpts(kPaneTracks), DefaultMeterOpts(kPaneBuses),
                           DefaultMeterOpts(kPaneMains)};
    if (IMixerStripPane* p = GetPane(0)) {
        p->GetViewState(&states[0]);
        p->GetSecondViewState(&states[1]);
    }
    if (IMixerStripPane* p = GetPane(1))
        p->GetViewState(&states[2]);
    if (IMixerStripPane* p = GetPane(2))
        p->GetViewState(&states[3]);
    for (const METEROPTS& m : states)
        io.PutOpts(m);
    return io.hr();
}

HRESULT CMixerManager::LoadWithPaneStates(CFile* file) {
    HRESULT hr = Load(file, FALSE, 0);
    if (FAILED(hr))
        return hr;
    MixerRecordIo in(file);
    std::int32_t widths[3];
    METEROPTS states[4];
    // Widths and view states are all read before any is applied, so a stream that ends early does
    // not change the panes. The module states and class defaults from Load are already in place by
    // then.
    for (auto& w : widths)
        if (!in.I32(&w))
            return E_FAIL;
    for (auto& m : states)
        if (!in.Opts(&m))
            return E_FAIL;
    for (int i = 0; i < 3; ++i)
        if (IMixerStripPane* p = GetPane(i))
            p->SetDefaultWidthMode(widths[i]);
    // The pane each record goes to is decided by its own f[5], not by its place in the file. All
    // four are applied even if one fails, for instance because its pane is absent, and the first
    // error in file order is returned.
    hr = ApplyPaneViewState(states[0], kMaskAll);
    const HRESULT second = ApplyTrackPaneState(states[1], kMaskAll);
    const HRESULT buses = ApplyPaneViewState(states[2], kMaskAll);
    const HRESULT mains = ApplyPaneViewState(states[3], kMaskAll);
    for (HRESULT r : {second, buses, mains})
        if (SUCCEEDED(hr) && FAILED(r))
            hr = r;
    return hr;
}
