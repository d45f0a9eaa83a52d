/*
 * Keeps one strip per row of the project's folder collection and shows those that fit the pane.
 * The row order comes from the folder collection, the heights and hidden flags from the state
 * manager, and m_strips is indexed by row with hidden rows included. Project notices arrive in
 * OnUpdate: a rebuild runs SyncStripsWithTracks, which reuses, makes and destroys strips, and
 * LayoutStrips then places them from m_topRow down. m_topRow counts shown rows only, so it has to
 * be mapped to a strip index before it is used on m_strips. Mouse gestures are told apart in
 * WindowProc by m_sweeping and m_dragMode, and the transport object at the end passes start and
 * stop on to the panes of one project.
 */
#include "ui/views/track/tv_track_view.h"

#include <algorithm>
#include <memory>

#include "foundation/threads/seq_edit_guard.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_audio_track_strip.h"
#include "ui/views/track/tv_folder_track_strip.h"
#include "ui/views/track/mains_data_view.h"
#include "ui/views/track/tv_midi_track_strip.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_strip_base.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

// Holds the strip-list lock for a scope.
class TrackPaneLock {
public:
    // Enter and Leave are tied to construction and destruction, so an early return in the scope
    // still releases the lock. Only a reference is kept: the lock must outlive this object.
    explicit TrackPaneLock(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~TrackPaneLock() { m_lock.Leave(); }
    TrackPaneLock(const TrackPaneLock&) = delete;
    TrackPaneLock& operator=(const TrackPaneLock&) = delete;

private:
    CRecursiveLock& m_lock;
};

// The project template and the track view frame make the strip pane by this name.
const CRuntimeClass kTrackViewClass("CTrackView", []() -> CWnd* { return new CTrackView; });

// Ends a strip the pane owns. The window goes first, while the strip object that handles its
// messages still exists; a track strip that never came into view has no window and is only
// deleted.
void DestroyTrackPaneStrip(CTVStripBase* strip) {
    if (!strip)
        return;
    if (strip->GetSafeHwnd())
        strip->DestroyWindow();
    delete strip;
}

// The hints the pane answers beyond the base's.
constexpr int kHintRowsRebuilt = 20;
constexpr int kHintReveal = 41;
constexpr int kHintRowsChanged = 39;
constexpr int kHintStripActivated = 40;

}  // namespace

CTrackView::CTrackView() { initPaneCommands(); }

CTrackView::~CTrackView() = default;

void CTrackView::AddArmedStrip() { ++m_armedStrips; }

// The count stops at zero, so a removal without a matching AddArmedStrip cannot make it negative
// and upset the nonzero test in OnInitialUpdate.
void CTrackView::RemoveArmedStrip() {
    if (m_armedStrips > 0)
        --m_armedStrips;
}

// Works the flag out afresh from the strips instead of counting changes; one strip with its input
// meters on is enough, so the search ends there.
void CTrackView::UpdateInputMeterFlag() {
    m_anyInputMeters = FALSE;
    for (CTVStripBase* strip : GetStrips())
        if (strip->HasInputMeterOption() && strip->AreInputMetersOn()) {
            m_anyInputMeters = TRUE;
            break;
        }
}

// ---------------------------------------------------------------- rows

CFolderTrackColl* CTrackView::Folders() {
    CQuorvaneDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetFolderColl() : nullptr;
}

// Turns a row, hidden ones counted, into the id of its track or folder. RowToItem works both ways:
// here the id goes in as -1 and the row is the key, in RowOfItem it is the reverse. The outputs
// are written only on success, and `folder` may be null.
BOOL CTrackView::RowItem(int row, std::int32_t* id, BOOL* folder) {
    CFolderTrackColl* folders = Folders();
    std::int32_t item = -1, at = row;
    BOOL isFolder = FALSE;
    if (!folders || row < 0 || FAILED(folders->RowToItem(&item, &at, &isFolder)))
        return FALSE;
    *id = item;
    if (folder)
        *folder = isFolder;
    return TRUE;
}

// The reverse of RowItem, with -1 for an item that has no row. The row counts hidden rows too, so
// it indexes m_strips but is not a scroll position.
int CTrackView::RowOfItem(std::int32_t id) {
    CFolderTrackColl* folders = Folders();
    std::int32_t item = id, row = -1;
    if (!folders || FAILED(folders->RowToItem(&item, &row, nullptr)))
        return -1;
    return row;
}

// Finds the state record by the strip's object id, not by its row. Only S_OK counts as found; with
// any other code, success codes included, the answer is FALSE and `info` must not be used.
BOOL CTrackView::StripRecord(std::size_t row, CStripSizeInfo* info) {
    return m_manager && row < m_strips.size() && m_strips[row] &&
                   m_manager->FindStripState(0, m_strips[row]->GetObjectId(), info) == S_OK
               ? TRUE
               : FALSE;
}

// An unknown folder, a missing collection or a failed member query gives an empty list, so callers
// that take the first member have to test for that.
std::vector<std::int32_t> CTrackView::FolderMembers(std::int32_t folderId) {
    std::vector<std::int32_t> out;
    CFolderTrackColl* folders = Folders();
    CFolderTrack* folder = nullptr;
    std::set<std::int32_t> ids;
    if (!folders || FAILED(folders->GetFolder(folderId, &folder)) || !folder || FAILED(folder->GetExistingMembers(&ids)))
        return out;
    CQuorvaneDoc* doc = GetProjectDocument();
    // In the project's track order, so that "first member" is the topmost one.
    const std::int32_t count = doc ? doc->GetTrackCount(FALSE) : 0;
    // Walks all the tracks and keeps those in the set, because the set is sorted by id and not by
    // position. With members {3, 7, 9} and the project order 9, 3, 5, 7 the result is 9, 3, 7.
    for (std::int32_t position = 0; position < count; ++position) {
        const std::int32_t id = doc->GetTrackIdAt(position, FALSE);
        if (ids.count(id))
            out.push_back(id);
    }
    return out;
}

// Null, the bus id and special tracks are ruled out before the track's own answer counts.
// SyncStripsWithTracks makes a MIDI strip for a track that fails this test.
BOOL CTrackView::IsAudioTrack(CTrack* track) {
    return track && track->GetTrackId() != kBusTrackId && !track->IsSpecial() && track->IsAudioTrack() ? TRUE : FALSE;
}

void CTrackView::MakeCurrentTrack(std::int32_t trackId) {
    if (CQuorvaneDoc* doc = GetProjectDocument())
        doc->SetCurrentTrack(trackId, TRUE);
}

// ---------------------------------------------------------------- building the strips

CTVStripBase* CTrackView::CreateTrackStrip(int kind, CTrack* track) {
    // Gives back a strip without a window, or null for a null track or an unknown kind. The caller
    // owns it until it is put into m_strips.
    if (!track)
        return nullptr;
    CQuorvaneDoc* doc = GetProjectDocument();
    std::unique_ptr<CTVStripBase> strip;
    if (kind == kCreateAudio)
        strip = std::make_unique<CTVAudioTrackStrip>(track->GetTrackId(), this, doc);
    else if (kind == 1 || kind == 2)
        strip = std::make_unique<CTVMidiTrackStrip>(track->GetTrackId(), this, doc);
    else
        return nullptr;
    // Only the rows that come into view make their windows and widgets (LayoutStrips): a
    // project of hundreds of tracks opens without making and binding every strip's controls.
    static_cast<CTVTrackStrip*>(strip.get())->DeferWidgets();
    // The pane's present meter settings are handed over here, since a strip made later has missed
    // the setter calls that reached the strips already in the list.
    if (kind == kCreateAudio) {
        strip->SetAltNameLayout(m_options.settingB);
        strip->SetPlaybackMeters(m_playbackMeters, FALSE);
        strip->SetRecordMeters(m_recordMeters, FALSE);
        strip->SetMeterDisplayFlags(static_cast<int>(m_options.meterBits));
        strip->SetMeterRange(m_options.meterRange);
        strip->SetMeterMode(m_options.settingC);
        // The audio track strip's own meter set.
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(strip.get())) {
            // Only the switched-off case is passed on; with the switch on the strip keeps the
            // state it was constructed with.
            if (!m_options.audioMeterSwitch)
                audio->SetInputMetersShown(FALSE, FALSE);
            audio->SetInputMeterRange(m_options.audioMeterRange);
            audio->SetInputMeterMode(m_options.audioSettingC);
            audio->SetInputMeterFlags(static_cast<int>(m_options.audioMeterBits));
        }
    } else {
        strip->SetRecordMeters(m_recordMeters, FALSE);
    }
    strip->SetInputControlsShown(m_options.settingA);
    std::int32_t width = -1;
    if (m_manager && SUCCEEDED(m_manager->GetNameWidth(0, &width)))
        strip->SetNameWidth(width);
    // The strip's copy of the arm state, and the pane's count of armed audio strips, hold
    // whether or not the row is in view yet.
    if (track->GetStrip().recordArmed != 0)
        static_cast<CTVTrackStrip*>(strip.get())->SetRecordArmed(TRUE, FALSE);
    // Ownership leaves the unique_ptr only at the very end, so an early exit before this point
    // would still delete the strip.
    return strip.release();
}

// ---------------------------------------------------------------- meter options

void CTrackView::SetMeterDisplayFlags(int flags) {
    // The value is kept in m_options as well as passed to the base, because CreateTrackStrip reads
    // it from there for strips made later. SetMeterMode, SetMeterRange and SetStripSettingB follow
    // the same pattern.
    m_options.meterBits = static_cast<std::uint32_t>(flags);
    CTVBaseView::SetMeterDisplayFlags(flags);
}
void CTrackView::SetMeterMode(int mode) {
    m_options.settingC = mode;
    CTVBaseView::SetMeterMode(mode);
}
void CTrackView::SetMeterRange(int index) {
    m_options.meterRange = index;
    CTVBaseView::SetMeterRange(index);
}
void CTrackView::SetSizeMode(int mode) {
    m_options.sizeMode = mode;
    CTVBaseView::SetSizeMode(mode);
}
void CTrackView::SetStripSettingB(int value) {
    m_options.settingB = value;
    CTVBaseView::SetStripSettingB(value);
}

namespace {

// Runs `apply` on the audio track strips only. The cast yields null for folder and MIDI strips and
// for empty entries of the list, so those are passed over.
template <class Apply>
void ForEachAudioTrackStrip(const std::vector<CTVStripBase*>& strips, Apply apply) {
    for (CTVStripBase* strip : strips)
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(strip))
            apply(audio);
}

}  // namespace

// Stops the meter timer while the strips change their meters and starts it again only if some
// meter switch is still on. The result is that of the timer start, or S_OK when no timer is
// needed.
HRESULT CTrackView::ToggleAudioMeterSwitch() {
    StopMeterTimer();
    m_options.audioMeterSwitch = m_options.audioMeterSwitch ? 0 : 1;
    const BOOL on = m_options.audioMeterSwitch ? TRUE : FALSE;
    ForEachAudioTrackStrip(m_strips, [on](CTVAudioTrackStrip* s) { s->SetInputMetersShown(on, TRUE); });
    if (!AnyMeterSwitchOn())
        return S_OK;
    return StartMeterTimer();
}
// Stores the bits for strips made later and hands them to the present audio strips. The two
// setters below do the same with their own values.
void CTrackView::SetAudioMeterOptionBits(std::uint32_t bits) {
    m_options.audioMeterBits = bits;
    ForEachAudioTrackStrip(m_strips, [bits](CTVAudioTrackStrip* s) { s->SetInputMeterFlags(static_cast<int>(bits)); });
}
void CTrackView::SetAudioStripSettingC(int value) {
    m_options.audioSettingC = value;
    ForEachAudioTrackStrip(m_strips, [value](CTVAudioTrackStrip* s) { s->SetInputMeterMode(value); });
}
void CTrackView::SetAudioMeterRange(int index) {
    m_options.audioMeterRange = index;
    ForEachAudioTrackStrip(m_strips, [index](CTVAudioTrackStrip* s) { s->SetInputMeterRange(index); });
}

// Unlike a track strip, a folder strip gets its window at once. If the window cannot be made, the
// unique_ptr deletes the strip and the caller sees null.
CTVStripBase* CTrackView::CreateFolderStrip(std::int32_t folderId) {
    auto strip = std::make_unique<CTVFolderTrackStrip>(this, folderId, GetProjectDocument());
    if (!strip->Create(nullptr, u"folderstrip", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{}, this, 0))
        return nullptr;
    std::int32_t width = -1;
    if (m_manager && SUCCEEDED(m_manager->GetNameWidth(0, &width)))
        strip->SetNameWidth(width);
    strip->SetRecordMeters(m_recordMeters, FALSE);
    return strip.release();
}

// Rebuilds m_strips to match the rows of the folder collection, reusing a strip where the id and
// the kind agree. It runs in two halves: up to the check of m_current it can fail and leaves the
// installed list alone, after that it replaces the list and no longer backs out.
HRESULT CTrackView::SyncStripsWithTracks() {
    TrackPaneLock hold(m_stripLock);
    CFolderTrackColl* folders = Folders();
    CQuorvaneDoc* doc = GetProjectDocument();
    std::int32_t count = 0;
    if (!folders || !doc)
        return E_UNEXPECTED;
    HRESULT hr = folders->GetRowCount(&count);
    if (FAILED(hr))
        return hr;
    // The new list is built beside the installed one: strips taken over stay in the installed
    // list until the whole rebuild succeeded, so a failure midway leaves the pane as it was
    // and only destroys the strips made on the way.
    std::vector<CTVStripBase*> fresh(static_cast<std::size_t>(std::max(0, count)), nullptr);
    std::vector<CTVStripBase*> made;
    std::vector<bool> taken(m_strips.size(), false);
    // Destroys only what this run created. Strips marked as taken still belong to m_strips, and
    // destroying them here would leave dangling pointers in the installed list.
    auto fail = [&](HRESULT code) {
        for (CTVStripBase* strip : made)
            DestroyTrackPaneStrip(strip);
        return code;
    };
    for (std::int32_t row = 0; row < count; ++row) {
        std::int32_t id = -1, at = row;
        BOOL isFolder = FALSE;
        hr = folders->RowToItem(&id, &at, &isFolder);
        if (FAILED(hr))
            return fail(hr);
        CTVStripBase* found = nullptr;
        // The kind is compared along with the id, so a folder with id 3 does not take over the
        // strip of track 3. The `taken` mark keeps one strip from being put into two rows.
        for (std::size_t i = 0; i < m_strips.size(); ++i)
            if (!taken[i] && m_strips[i] && m_strips[i]->GetObjectId() == id &&
                (m_strips[i]->GetStripKind() == kStripFolder) == (isFolder != FALSE)) {
                found = m_strips[i];
                taken[i] = true;
                break;
            }
        if (!found) {
            if (isFolder) {
                found = CreateFolderStrip(id);
            } else {
                CTrack* track = doc->GetTrackById(id);
                if (!track)
                    return fail(E_UNEXPECTED);
                found = CreateTrackStrip(IsAudioTrack(track) ? kCreateAudio : kCreateMidi, track);
            }
            if (!found)
                return fail(E_FAIL);
            made.push_back(found);
        }
        fresh[static_cast<std::size_t>(row)] = found;
    }
    // Only a current strip that survives is told to give up its active state; one that is dropped
    // is destroyed just below.
    if (m_current && std::find(fresh.begin(), fresh.end(), m_current) != fresh.end())
        m_current->OnStripActivate(FALSE, FALSE);
    // The strips no row asked for are destroyed only now, when every new row has its strip and no
    // failure can call for the old list again.
    for (std::size_t i = 0; i < m_strips.size(); ++i)
        if (!taken[i])
            DestroyTrackPaneStrip(m_strips[i]);
    // These pointers may name strips that were just destroyed, so they are cleared before any call
    // below can follow them.
    m_current = nullptr;
    m_notedTop = nullptr;
    m_resizing = nullptr;
    m_strips = std::move(fresh);
    // The manager takes in the new list before PickActiveStrip and LayoutStrips, since both look
    // rows up through it.
    if (m_manager)
        m_manager->SyncStrips(0);
    PickActiveStrip();
    NotifyStrips(kHintRowsRebuilt, -1);
    // Within RecalcLayout the strips take their rows' sizes here and are placed once, after the
    // kept settings are applied.
    m_sizesOnly = m_rebuilding;
    LayoutStrips(FALSE, 0, FALSE, FALSE);
    m_sizesOnly = FALSE;
    UpdateScrollRange();
    return S_OK;
}

// With a living current track this only marks its strip and leaves the document alone. Otherwise,
// for instance after the current track was deleted, it makes the track of the first shown row
// current.
void CTrackView::PickActiveStrip() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc)
        return;
    const std::int32_t current = doc->GetCurrentTrack();
    if (current != kBusTrackId && doc->GetTrackById(current)) {
        const int row = RowOfItem(current);
        CTVStripBase* strip =
            row >= 0 && static_cast<std::size_t>(row) < m_strips.size() ? m_strips[static_cast<std::size_t>(row)] : nullptr;
        // The base's version is called so that the document is not told about a track that is
        // current already. The strip may be null here when the track has no row in the list.
        CTVBaseView::SetCurrentStrip(strip, FALSE);
        return;
    }
    if (m_strips.empty() || !m_manager)
        return;
    std::int32_t first = -1;
    // Shown row 0 is turned into an index over all rows: if rows 0 and 1 are hidden, `first` comes
    // back as 2, and RowItem needs that full index.
    if (m_manager->RowToStrip(0, 0, nullptr, &first) != S_OK)
        return;
    std::int32_t id = -1;
    BOOL isFolder = FALSE;
    if (!RowItem(first, &id, &isFolder))
        return;
    // A folder is not a track and cannot be the document's current one, so its topmost member
    // stands in; for an empty folder nothing is chosen.
    if (isFolder) {
        const std::vector<std::int32_t> members = FolderMembers(id);
        if (members.empty())
            return;
        id = members.front();
    }
    MakeCurrentTrack(id);
}

void CTrackView::RecalcLayout() {
    CQuorvaneDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq)
        return;
    // The guard lives to the end of the method, so it covers applying the view state as well as
    // the layout.
    CSeqEditGuard guard(seq, 0);
    ++m_layoutPasses;
    m_stripsReady = FALSE;
    // While this flag is set, a SyncStripsWithTracks run makes its LayoutStrips call record sizes
    // only. It is cleared before the real layout below, which has to place windows.
    m_rebuilding = TRUE;
    ApplyViewState(m_viewState);
    m_rebuilding = FALSE;
    if (m_manager) {
        // Files of format 10.0 to 10.2 stored the content scale 100 for 1.
        const bool percentScale = seq->GetFileVersion(0) == 10 && seq->GetFileVersion(1) < 3;
        // The batch object lives until the end of this block, so it spans all the SetRowState
        // calls and is gone before LayoutStrips reads the rows.
        const CTVStateManager::RowBatch batch(m_manager);
        for (std::size_t row = 0; row < m_strips.size(); ++row) {
            CTVStripBase* strip = m_strips[row];
            CStripSizeInfo info;
            if (!strip || FAILED(m_manager->GetRowState(0, static_cast<std::int32_t>(row), &info)))
                continue;
            // In a file of version 10.1 a scale of exactly 100.0 becomes 1.0, while 50.0 stays as
            // it is; in a 10.3 file 100.0 stays too.
            info.scale = percentScale && strip->GetScale() == 100.0 ? 1.0 : strip->GetScale();
            // The strip's own height goes back into the row record, raised to the minimized height
            // if it is smaller, so that a strip without a usable size still gets a row.
            info.height = std::max(kMinimizedStripHeight, static_cast<std::int32_t>(strip->GetStripSize().cy));
            info.sizeState = strip->GetSizeState();
            m_manager->SetRowState(0, static_cast<std::int32_t>(row), info);
        }
    }
    LayoutStrips(FALSE, 0, FALSE, FALSE);
    UpdateScrollRange();
    if (CTrackViewFrame* frame = GetTrackFrame())
        frame->ShowInspector(frame->GetInspectorSetting());
    m_stripsReady = TRUE;
    // Marks the pane as laid out for OnInitialUpdate. OnUpdate and WM_SIZE clear the mark, so it
    // is set last, after the calls above that may cause either.
    m_layoutCurrent = TRUE;
}

CTrackViewFrame* CTrackView::GetTrackFrame() const { return dynamic_cast<CTrackViewFrame*>(GetParentFrame()); }

void CTrackView::OnInitialUpdate() {
    // Read before the base call, because an OnUpdate that comes out of it clears m_layoutCurrent
    // and the layout would then be done twice.
    const BOOL laidOut = m_layoutCurrent;
    CView::OnInitialUpdate();
    // A delayed start: the handler of this timer in WindowProc kills it on its first tick, two
    // seconds later, and starts the real meter timer.
    if ((m_armedStrips != 0 && m_options.audioMeterSwitch) || m_playbackMeters || m_recordMeters)
        SetTimer(kMeterStartTimerId, 2000);
    // A pane the project's loaded notice has just laid out, with nothing changed since, would
    // come out of a second layout as it is.
    if (!laidOut)
        RecalcLayout();
}

// ---------------------------------------------------------------- layout and scrolling

void CTrackView::LayoutStrips(BOOL notify, int fromY, BOOL bringIntoView, BOOL updateNow) {
    // Walks the strips from the top with `y` as the next free position: rows above the top row or
    // below the pane are hidden, the others are created when needed, sized and placed. It reads
    // m_topRow and the row records, so both must be up to date before the call.
    if (!GetSafeHwnd())
        return;
    RECT client{};
    GetClientRect(&client);
    if (m_strips.empty()) {
        Invalidate(TRUE);
        return;
    }
    const int width = client.right;
    if (!m_manager)
        return;
    // The strip count serves as "no top row": every index is below it, so if the manager cannot
    // map m_topRow, no strip is placed and the windows are hidden.
    std::int32_t topIndex = static_cast<std::int32_t>(m_strips.size());
    if (m_manager->RowToStrip(0, m_topRow, nullptr, &topIndex) != S_OK)
        topIndex = static_cast<std::int32_t>(m_strips.size());
    int y = client.top;
    for (std::size_t i = 0; i < m_strips.size(); ++i) {
        CTVStripBase* strip = m_strips[i];
        if (!strip)
            continue;
        CStripSizeInfo info;
        // A strip without a state record takes no room: `y` does not advance, and the next strip
        // closes the gap.
        if (!StripRecord(i, &info)) {
            if (!m_sizesOnly)
                strip->ShowWindow(SW_HIDE);
            continue;
        }
        const bool visible = !info.IsHidden();
        const SIZE size{width, info.height};
        // With a pane 200 high and rows of 80, strips start at 0, 80 and 160, the third partly cut
        // off; the fourth would start at 240 and is left out.
        if (static_cast<std::int32_t>(i) < topIndex || !visible || y >= client.bottom) {
            // Strips out of sight keep their sizes but are not placed.
            if (strip->GetStripSize().cy != size.cy || strip->GetSizeState() != info.sizeState)
                strip->SetStripSizeState(size, info.sizeState);
            if (!m_sizesOnly && strip->IsWindowVisible())
                strip->ShowWindow(SW_HIDE);
            // Only shown rows from the top row down add to `y`. Rows above the top row must not,
            // because the top row itself starts at the upper edge of the pane.
            if (static_cast<std::int32_t>(i) >= topIndex && visible)
                y += info.height;
            continue;
        }
        if (m_sizesOnly) {
            // The size the row gives; the window, its widgets and its place come with the layout.
            if (strip->GetStripSize().cx != size.cx || strip->GetStripSize().cy != size.cy ||
                strip->GetSizeState() != info.sizeState)
                strip->SetStripSizeState(size, info.sizeState);
            y += info.height;
            continue;
        }
        // A track strip's window is made where its row first comes into view.
        if (!strip->GetSafeHwnd() &&
            !strip->Create(nullptr, u"trackstrip", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                           RECT{0, y, width, y + info.height}, this, 0)) {
            // The row keeps its room although its window could not be made, so the strips below
            // stay level with their rows.
            y += info.height;
            continue;
        }
        // A strip that only moves keeps its controls and its picture; one that changes size or
        // comes into view is laid out and painted again.
        const RECT before = StripRectInView(strip);
        const bool wasShown = strip->IsWindowVisible() != FALSE;
        // The window's real rectangle is compared as well as the stored size. A strip out of sight
        // takes a new size without its window being moved here, so the two can differ when it
        // comes back into view.
        const bool resized = strip->GetStripSize().cx != size.cx || strip->GetStripSize().cy != size.cy ||
                             strip->GetSizeState() != info.sizeState || before.right - before.left != width ||
                             before.bottom - before.top != info.height;
        if (resized)
            strip->SetStripSizeState(size, info.sizeState);
        if (before.top != y || before.left != 0 || resized)
            strip->MoveWindow(0, y, width, info.height, FALSE);
        // The controls are arranged before the strip is shown, so that it does not appear with its
        // old or missing layout.
        if (resized || !wasShown) {
            strip->RecalcLayout();
            strip->InvalidateHost();
        }
        // Shows the window without activating it, so scrolling a strip into view does not take the
        // focus from elsewhere.
        if (!wasShown)
            strip->ShowWindow(SW_SHOWNA);
        if (updateNow)
            strip->UpdateWindow();
        y += info.height;
    }
    Invalidate(FALSE);
    if (updateNow)
        UpdateWindow();
    UpdateOnScreenFlags();
    if (notify)
        if (CTrackViewFrame* frame = GetTrackFrame())
            if (CWnd* clips = frame->GetInnerPane(2, 1); clips && clips->GetSafeHwnd()) {
                // The clips beside the strips follow the rows from the top down.
                RECT below{};
                clips->GetClientRect(&below);
                // The start is clamped to the pane: for a clips pane 300 high, fromY 120 repaints
                // 120 to 300, and fromY 500 gives an empty rectangle at 300.
                below.top = std::clamp(fromY, 0, static_cast<int>(below.bottom));
                clips->InvalidateRect(&below, FALSE);
                if (updateNow)
                    clips->UpdateWindow();
            }
    // m_notedTop is cleared before the nested call, which also passes FALSE for bringIntoView, so
    // this goes only one level deep. The nested call sends the row notice itself, hence the
    // return. A noted strip without a shown row falls through to the normal end.
    if (bringIntoView && m_notedTop) {
        CTVStripBase* pending = m_notedTop;
        m_notedTop = nullptr;
        if (const int row = GetStripRow(pending, TRUE); row >= 0) {
            SetTopRow(row);
            UpdateScrollRange();
            LayoutStrips(TRUE, 0, FALSE, FALSE);
            return;
        }
    }
    if (notify)
        if (CQuorvaneDoc* doc = GetProjectDocument())
            doc->Notify(this, kHintRowsChanged, -1);
}

// Recomputes the range from the number of shown rows: with 12 of them the largest position is 11,
// and an m_topRow of 15 left from a longer list becomes 11. With no shown rows everything is 0.
void CTrackView::UpdateScrollRange() {
    const int visible = GetRowCount(FALSE);
    m_scrollBar.max = visible > 0 ? visible - 1 : 0;
    m_scrollBar.page = visible <= 1 ? 0 : 1;
    m_scrollBar.pos = std::clamp(m_topRow, 0, m_scrollBar.max);
    m_topRow = m_scrollBar.pos;
}

// Changes the top row in the manager and in the pane together. It neither lays out nor updates the
// scroll bar; the callers do that afterwards.
void CTrackView::SetTopRow(int row) {
    if (m_manager)
        m_manager->SetTopRow(0, row);
    m_topRow = row;
}

// Moves by a difference, not to a position, and stops at both ends: from top row 3, -5 leads to 0.
// When nothing changes, the layout is skipped.
void CTrackView::ScrollByRows(int rows) {
    const int visible = GetRowCount(FALSE);
    const int target = std::clamp(m_topRow + rows, 0, std::max(0, visible - 1));
    if (target == m_topRow)
        return;
    SetTopRow(target);
    LayoutStrips(FALSE, 0, FALSE, FALSE);
    UpdateScrollRange();
}

BOOL CTrackView::OnScroll(UINT code, UINT position, BOOL doScroll) {
    // The request for the vertical direction sits in the second byte, where 0xFF means none: a
    // code of 0x01FF gives request 1, one row down.
    const UINT request = (code >> 8) & 0xFF;
    if (request == 0xFF)
        return FALSE;
    const int max = GetRowCount(FALSE) - 1;
    const int top = m_topRow;
    int target = top;
    switch (request) {
        case 0:
            if (top >= 1)
                target = top - 1;
            break;
        case 1:
            if (top < max)
                target = top + 1;
            break;
        case 2:
            target = GetTopRowForBottom(top);
            break;
        case 3:
            // GetLastVisibleRow may answer past the end, so the target is held to the last shown
            // row, or to 0 when there are no rows.
            target = std::min(GetLastVisibleRow(top), std::max(0, max));
            break;
        case 4:
        case 5:
            // A position outside the rows is refused only when the scroll is to be carried out. A
            // negative position arrives as a large unsigned value, which the cast turns back.
            if (doScroll && (static_cast<int>(position) < 0 || static_cast<int>(position) > max))
                return FALSE;
            target = static_cast<int>(position);
            break;
        case 6:
            if (top >= 1)
                target = 0;
            break;
        case 7:
            if (top < max)
                target = max;
            break;
        default:
            return FALSE;
    }
    // A mere query (doScroll FALSE) writes the present top row back unchanged. Its answer still
    // follows from `target`: TRUE if the scroll would move, FALSE at an edge.
    SetTopRow(doScroll ? target : top);
    if (target == top)
        return FALSE;
    if (!doScroll)
        return TRUE;
    m_topRow = target;
    // After the user has scrolled, the noted strip is dropped; otherwise a later layout with
    // bringIntoView would pull the pane back to it.
    m_notedTop = nullptr;
    LayoutStrips(FALSE, 0, FALSE, FALSE);
    Invalidate(TRUE);
    UpdateScrollRange();
    return TRUE;
}

// Turns a full row index into a shown position: with row 1 hidden, row 3 gives 2. The row itself
// is not counted, and an index out of range gives 0.
int CTrackView::CountVisibleRowsBefore(int row) {
    if (!m_manager || row < 0 || row >= GetRowCount(TRUE))
        return 0;
    int count = 0;
    for (int r = 0; r < row; ++r) {
        CStripSizeInfo info;
        if (SUCCEEDED(m_manager->GetRowState(0, r, &info)) && !info.IsHidden())
            ++count;
    }
    return count;
}

// Null when the current track no longer exists or has no strip. Folder strips are left out because
// a folder may carry the same id number as a track.
CTVStripBase* CTrackView::GetCurrentTrackStrip() {
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetTrackById(doc->GetCurrentTrack()))
        return nullptr;
    const std::int32_t current = doc->GetCurrentTrack();
    for (CTVStripBase* strip : m_strips)
        if (strip && strip->GetStripKind() != kStripFolder && strip->GetObjectId() == current)
            return strip;
    return nullptr;
}

void CTrackView::EnsureActiveStripVisible() {
    CTVStripBase* strip = GetCurrentTrackStrip();
    if (!m_manager || !strip)
        return;
    const int visibleRow = GetStripRow(strip, TRUE);
    if (visibleRow < 0)
        return;
    // GetCenteringTopRow gives an absolute row while ScrollByRows expects a distance, so the
    // present top row is subtracted.
    ScrollByRows(GetCenteringTopRow(visibleRow) - m_topRow);
}

void CTrackView::ScrollStripIntoView(std::int32_t id) {
    const int row = RowOfItem(id);
    if (!m_manager || row < 0 || static_cast<std::size_t>(row) >= m_strips.size() || !m_strips[row])
        return;
    CTVStripBase* strip = m_strips[static_cast<std::size_t>(row)];
    const int visibleRow = GetStripRow(strip, TRUE);
    if (visibleRow < 0)
        return;
    // Rows from the top row to the strip's, bottom included, must fit into the pane.
    const int client = ClientHeight();
    // Scrolls no further than needed. A strip above the top row becomes the top row at once. For
    // one below, the top moves down until all fits: with a pane of 200, rows of 60, top row 2 and
    // the strip at 5, rows 2 to 5 need 240 and rows 3 to 5 only 180, so the top becomes 3. A strip
    // taller than the pane ends up as the top row itself.
    int top = std::min(m_topRow, visibleRow);
    auto fits = [&](int from) {
        int y = 0;
        for (int r = from; r <= visibleRow; ++r)
            y += GetRowHeight(r);
        return y <= client;
    };
    while (top < visibleRow && !fits(top))
        ++top;
    ScrollByRows(top - m_topRow);
}

void CTrackView::InvalidateItemStrip(std::int32_t id) {
    const int row = RowOfItem(id);
    if (row >= 0 && static_cast<std::size_t>(row) < m_strips.size() && m_strips[row])
        m_strips[static_cast<std::size_t>(row)]->InvalidateHost();
}

void CTrackView::ApplyHeightToAllStrips(int, int height, CTVStripBase* except) {
    if (!m_manager)
        return;
    // Only selected track strips take the height. `except` and folder strips keep theirs, and the
    // rows are marked as sized by the user.
    for (std::size_t row = 0; row < m_strips.size(); ++row) {
        CTVStripBase* strip = m_strips[row];
        if (!strip || strip == except || strip->GetStripKind() == kStripFolder)
            continue;
        if (!IsTrackStripSelected(strip->GetObjectId()))
            continue;
        if (FAILED(m_manager->SetRowHeight(0, static_cast<std::int32_t>(row), height, kStripUserSized)))
            return;
    }
    LayoutStrips(FALSE, 0, FALSE, FALSE);
}

// `shownIds` is the complete list of tracks and folders to show: an item missing from it is
// hidden, so an empty list hides every row.
void CTrackView::ApplyStripVisibility(const std::vector<std::int32_t>& shownIds) {
    if (!m_manager)
        return;
    bool changed = false;
    // The strip index of the top row as it was at the start. It stays -1 when no row is shown, so
    // the comparisons below then never match and m_topRow is left alone.
    std::int32_t topIndex = -1;
    if (GetRowCount(FALSE) > 0)
        m_manager->RowToStrip(0, m_topRow, nullptr, &topIndex);
    for (std::int32_t row = 0; row < static_cast<std::int32_t>(m_strips.size()); ++row) {
        std::int32_t id = -1;
        BOOL isFolder = FALSE;
        if (!RowItem(row, &id, &isFolder))
            break;
        CStripSizeInfo info;
        if (FAILED(m_manager->GetRowState(0, row, &info)))
            continue;
        const bool show = std::find(shownIds.begin(), shownIds.end(), id) != shownIds.end();
        // Only the user's bit is compared and changed: a row inside a closed folder keeps its
        // folder bit either way.
        const bool userHidden = (info.hideFlags & CStripSizeInfo::kHiddenByUser) != 0;
        // The two flags are opposites, so being unequal means the row is right already: to be
        // shown and not hidden, or to be left out and hidden.
        if (show != userHidden)
            continue;
        if (!show) {
            // m_topRow counts shown rows, so it has to follow when one above it goes. With top row
            // 5, hiding two shown rows above it gives 3, and the same strip stays on top.
            if (row < topIndex)
                --m_topRow;
            // A row that goes out of sight also leaves the selection, so commands for the selected
            // tracks do not act on something the user cannot see.
            SetItemSelected(id, FALSE);
            info.hideFlags |= CStripSizeInfo::kHiddenByUser;
        } else {
            if (row < topIndex)
                ++m_topRow;
            info.hideFlags &= static_cast<std::uint16_t>(~CStripSizeInfo::kHiddenByUser);
        }
        m_manager->SetRowState(0, row, info);
        changed = true;
    }
    if (changed) {
        m_topRow = std::max(0, m_topRow);
        // Hands the adjusted row to the manager, then UpdateScrollRange limits its upper end; the
        // layout comes last because it starts from m_topRow.
        SetTopRow(m_topRow);
        UpdateScrollRange();
        LayoutStrips(TRUE, 0, FALSE, FALSE);
    }
}

// ---------------------------------------------------------------- current track and hints

void CTrackView::SetCurrentStrip(CTVStripBase* strip, BOOL activate) {
    // With `activate` the document's current track follows the strip; without it only the pane's
    // mark changes.
    CQuorvaneDoc* doc = GetProjectDocument();
    if (activate && strip && doc) {
        std::int32_t track = -1;
        if (strip->GetStripKind() == kStripFolder) {
            const std::vector<std::int32_t> members = FolderMembers(strip->GetObjectId());
            const std::int32_t current = doc->GetCurrentTrack();
            // Clicking a folder keeps the current track if it is a member, otherwise the topmost
            // member becomes current. For an empty folder `track` stays -1: the document is not
            // told, but the strip is still marked below.
            if (std::find(members.begin(), members.end(), current) != members.end())
                track = current;
            else if (!members.empty())
                track = members.front();
        } else {
            track = strip->GetObjectId();
        }
        if (track != -1) {
            // The document is changed before the notice goes out, so a view that answers the hint
            // already reads the new current track.
            doc->SetCurrentTrack(track, TRUE);
            doc->Notify(this, kHintStripActivated, track);
        }
    }
    CTVBaseView::SetCurrentStrip(strip, activate);
}

// A negative id reaches every strip. Otherwise the item's strip and the strip of the folder around
// it are told: for track 7 in folder 2, strip 7 and folder strip 2. The loop runs over m_strips
// itself, so a strip's OnViewHint must not add or remove strips.
void CTrackView::NotifyStrips(int hint, std::int32_t id) {
    CFolderTrackColl* folders = id >= 0 ? Folders() : nullptr;
    std::int32_t folderOfId = -1;
    if (folders && FAILED(folders->FindFolderOfTrack(id, &folderOfId)))
        folderOfId = -1;
    for (CTVStripBase* strip : m_strips) {
        if (!strip)
            continue;
        const std::int32_t own = strip->GetObjectId();
        if (id < 0 || own == id || (folderOfId != -1 && strip->GetStripKind() == kStripFolder && own == folderOfId))
            strip->OnViewHint(hint);
    }
}

void CTrackView::OnUpdate(CView* sender, LPARAM hint, CObject* data) {
    // Whatever the hint, the pane no longer counts as freshly laid out; RecalcLayout sets the mark
    // again.
    m_layoutCurrent = FALSE;
    CTVBaseView::OnUpdate(sender, hint, data);
    if (!m_manager)
        return;
    // The pointer is not an object here but carries a track or folder id as a number, with -1 for
    // all; it must not be dereferenced.
    const auto item = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(data));
    CQuorvaneDoc* doc = GetProjectDocument();
    switch (hint) {
        case 6:
        case 8:
            NotifyStrips(static_cast<int>(hint), item);
            if (item != -1)
                InvalidateItemStrip(item);
            break;
        case 9: {
            TrackPaneLock hold(m_stripLock);
            NotifyStrips(9, item);
            break;
        }
        case 10:
        case 11:
        case 18:
            if (item == -1)
                Invalidate(TRUE);
            else
                InvalidateItemStrip(item);
            NotifyStrips(static_cast<int>(hint), item);
            break;
        case 13:
        case 25:
            if (hint == 25)
                NotifyStrips(25, item);
            for (CTVStripBase* strip : m_strips)
                if (strip) {
                    strip->OnViewHint(static_cast<int>(hint));
                    strip->InvalidateHost();
                }
            break;
        case 19: {
            // A track about to go: its strip leaves the list now, while the project still has it.
            TrackPaneLock hold(m_stripLock);
            if (doc && doc->GetTrackById(item))
                for (auto it = m_strips.begin(); it != m_strips.end(); ++it)
                    if (*it && (*it)->GetStripKind() != kStripFolder && (*it)->GetObjectId() == item) {
                        CTVStripBase* strip = *it;
                        if (strip == m_current)
                            m_current = nullptr;
                        // The strip leaves the list before it is destroyed, so nothing that runs
                        // during the destruction finds it there. The erase makes `it` invalid, so
                        // the loop has to end right after.
                        m_strips.erase(it);
                        DestroyTrackPaneStrip(strip);
                        break;
                    }
            break;
        }
        case kHintRowsRebuilt:
            SyncStripsWithTracks();
            Invalidate(TRUE);
            NotifyStrips(kHintRowsRebuilt, item);
            break;
        case 23: {
            // The document has already changed its current track, so the base's version only moves
            // the mark and sends no notice back.
            CTVBaseView::SetCurrentStrip(GetCurrentTrackStrip(), FALSE);
            NotifyStrips(23, item);
            break;
        }
        case 28:
        case 37:
        case kHintRowsChanged:
            NotifyStrips(static_cast<int>(hint), item);
            break;
        case 35: {
            // The frame's stored state is taken in first and the pane laid out once with it.
            CTrackViewFrame* frame = GetTrackFrame();
            if (frame)
                frame->OnProjectLoaded();
            RecalcLayout();
            if (frame)
                frame->AfterTrackPaneLaidOut();
            break;
        }
        case kHintReveal: {
            CFolderTrackColl* folders = Folders();
            std::int32_t folder = -1;
            // A track inside a folder needs the folder opened first: showing the track's row alone
            // would leave it hidden by the closed folder.
            if (folders && SUCCEEDED(folders->FindFolderOfTrack(item, &folder)) && folder != -1) {
                m_manager->SetStripState(0, folder, TRUE);
                SetFolderState(folder, TRUE);
            }
            m_manager->SetStripState(0, item, TRUE);
            UpdateScrollRange();
            // In a track view the whole window follows: both strip panes, the clips pane, the
            // bus lanes and the time ruler.
            if (CTrackViewFrame* frame = GetTrackFrame())
                frame->RefreshPanes();
            else
                LayoutStrips(FALSE, 0, FALSE, FALSE);
            break;
        }
        default:
            break;
    }
}

// The open state lives in three places, changed together here: the project's folder, the folder's
// strip, and the row record of each member in the manager. An unknown folder changes none of them.
// The scroll range is updated before the layout, since the number of shown rows has changed.
void CTrackView::SetFolderState(std::int32_t folderId, BOOL open) {
    CFolderTrackColl* folders = Folders();
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolder(folderId, &folder)) || !folder)
        return;
    folder->SetExpanded(open ? 1 : 0);
    for (CTVStripBase* strip : m_strips)
        if (strip && strip->GetStripKind() == kStripFolder && strip->GetObjectId() == folderId)
            static_cast<CTVFolderTrackStrip*>(strip)->SetOpen(open);
    if (m_manager)
        for (std::int32_t member : FolderMembers(folderId))
            m_manager->SetStripExpanded(0, member, open);
    UpdateScrollRange();
    LayoutStrips(TRUE, 0, FALSE, FALSE);
}

void CTrackView::OnDraw(CDC* dc) {
    CTVBaseView::OnDraw(dc);
    // A black line under the last visible strip, when it lies in the pane.
    CTVStripBase* last = nullptr;
    for (std::size_t row = 0; m_manager && row < m_strips.size(); ++row) {
        CStripSizeInfo info;
        if (StripRecord(row, &info) && !info.IsHidden())
            last = m_strips[row];
    }
    // A last strip that never came into view has no window, and one scrolled out is hidden; in
    // both cases its lower edge is not in the pane and there is no line to draw.
    if (!last || !last->GetSafeHwnd() || !last->IsWindowVisible())
        return;
    const RECT r = StripRectInView(last);
    RECT client{};
    GetClientRect(&client);
    const int y = r.bottom;
    // The lower edge is the first pixel row below the strip. In a pane 300 high a strip ending at
    // 300 fills it, and the line is left out.
    if (y < client.top || y >= client.bottom)
        return;
    const RECT line{r.left, y, r.right, y + 1};
    dc->FillSolidRect(&line, RGB(0, 0, 0));
}

// A case that returns 0 has dealt with the message completely; one that breaks lets the base
// handle it as well.
LRESULT CTrackView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            m_layoutCurrent = FALSE;
            break;
        case WM_MOUSEMOVE:
            if (m_sweeping && m_dragMode == kDragNone) {
                // GET_X_LPARAM and GET_Y_LPARAM keep the sign: while the mouse is captured, a
                // point left of or above the pane comes in as a negative number.
                OnSweepMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            if (m_dragMode == kDragStrip || m_dragMode == kDragMoving) {
                OnDragMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            break;
        case WM_LBUTTONUP: {
            const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (m_sweeping || m_dragMode == kDragStrip || m_dragMode == kDragMoving) {
                // Capture is released only if this pane holds it, so another window's capture is
                // left alone. A resize is not covered by this block; EndStripResize finishes that
                // one further down.
                if (::GetCapture() == GetSafeHwnd())
                    ::ReleaseCapture();
                m_pressPoint = POINT{-1, -1};
                KillTimer(kSweepTimerId);
            }
            if (m_sweeping) {
                m_sweeping = FALSE;
                return 0;
            }
            // The button went up before the press on a strip turned into a move, so there is
            // nothing to drop and only the mode is reset.
            if (m_dragMode == kDragStrip) {
                m_dragMode = kDragNone;
                return 0;
            }
            if (m_dragMode == kDragMoving) {
                OnDrop(at);
                return 0;
            }
            if (m_dragMode == kDragResize) {
                EndStripResize(static_cast<UINT>(wParam));
                return 0;
            }
            break;
        }
        case WM_RBUTTONUP: {
            // A captured mouse means a gesture is under way, and a right click must not open a
            // menu in the middle of it.
            if (::GetCapture() == GetSafeHwnd())
                return 0;
            // A right click on the pane itself (below the strips) opens its menu.
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ::ClientToScreen(m_hWnd, &at);
            ShowContextMenu(at);
            return 0;
        }
        case kMsgDeleteFolder:
            DeleteFolderPrompt(static_cast<std::int32_t>(wParam));
            return 0;
        case WM_CANCELMODE:
            CancelGesture();
            break;
        case WM_SETFOCUS: {
            // The base handles the focus first and its result is the one returned; the frame is
            // told afterwards.
            const LRESULT result = CTVBaseView::WindowProc(message, wParam, lParam);
            // The frame gives the focus back to this pane the next time it gets it.
            if (CTrackViewFrame* frame = GetTrackFrame())
                frame->ActivateStripPane(2);
            return result;
        }
        case WM_TIMER:
            if (wParam == kSweepTimerId) {
                OnSweepTimer();
                return 0;
            }
            if (wParam == kMeterStartTimerId) {
                // Windows timers repeat until they are killed, so this makes the delayed meter
                // start happen once.
                KillTimer(kMeterStartTimerId);
                StartMeterTimer();
                return 0;
            }
            break;
        case WM_KEYDOWN:
            // During a gesture the keys are swallowed so that no command changes the tracks under
            // it; Escape and Delete end the gesture.
            if (::GetCapture() == GetSafeHwnd()) {
                if (wParam == VK_ESCAPE || wParam == VK_DELETE)
                    CancelGesture();
                return 0;
            }
            if (OnPaneKeyDown(static_cast<UINT>(wParam)))
                return 0;
            break;
        case WM_KEYUP:
            if (OnPaneKeyUp(static_cast<UINT>(wParam)))
                return 0;
            break;
        case WM_CONTEXTMENU:
            // This message carries screen coordinates already, unlike the right-button message
            // above, whose point is converted first. When the menu is asked for by keyboard, both
            // are -1.
            ShowContextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kCmdHideStrip:
                    HideSelectedTracks();
                    return 0;
                default:
                    break;
            }
            break;
        default:
            break;
    }
    return CTVBaseView::WindowProc(message, wParam, lParam);
}

// Puts every gesture field back to its idle value without carrying anything out. It does no harm
// when no gesture is running, and a drop mark is removed only if strips were being moved.
void CTrackView::CancelGesture() {
    if (::GetCapture() == GetSafeHwnd())
        ::ReleaseCapture();
    KillTimer(kSweepTimerId);
    if (m_dragMode == kDragMoving)
        SetDropMark(-1, 0);
    m_sweeping = FALSE;
    m_dragMode = kDragNone;
    m_dragSourceRow = -1;
    m_draggedFolder = -1;
    m_pressPoint = POINT{-1, -1};
}

// ---------------------------------------------------------------- transport

void CTrackView::OnTransportStarted() {
    // Passes the start on to the clips pane and the bus lanes of the same frame. Either may be
    // missing: the cast gives null if the pane at that place is absent or of another kind.
    CTrackViewFrame* frame = GetTrackFrame();
    if (!frame)
        return;
    if (IClipsPane* clips = frame->GetClipsView())
        clips->OnTransportStarted();
    if (auto* lanes = dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1)))
        lanes->OnTransportStarted();
}

void CTrackView::OnTransportStopped() {
    CTrackViewFrame* frame = GetTrackFrame();
    if (!frame)
        return;
    if (IClipsPane* clips = frame->GetClipsView())
        clips->OnTransportStopped();
    if (auto* lanes = dynamic_cast<CMainsDataView*>(frame->GetInnerPane(3, 1)))
        lanes->OnTransportStopped();
}

namespace {

// Carries transport and recording notices from a sequence to the track panes that show it. It
// holds no state and looks the panes up among the live views each time, so panes need not register
// here.
class CTrackPaneTransport final : public ITrackViewTransport {
public:
    void TransportStarted(CSeq* seq) override { Tell(seq, true); }
    void TransportStopped(CSeq* seq) override { Tell(seq, false); }
    void SetRecordingState(CSeq* seq, CUndoAutomationRecord* record) override {
        if (!seq)
            return;
        for (CTVBaseView* view : CTVBaseView::LiveViews()) {
            auto* pane = dynamic_cast<CTrackView*>(view);
            CQuorvaneDoc* doc = pane ? pane->GetProjectDocument() : nullptr;
            // Several panes can show the same sequence, so the loop goes on after a match and
            // tells each pane's frame.
            if (doc && doc->GetSeq() == seq)
                if (CTrackViewFrame* frame = pane->GetTrackFrame())
                    frame->SetRecordingState(record);
        }
    }

private:
    static void Tell(CSeq* seq, bool started) {
        if (!seq)
            return;
        // The panes are collected first: what they are told may open or close views.
        std::vector<CTrackView*> panes;
        for (CTVBaseView* view : CTVBaseView::LiveViews()) {
            auto* pane = dynamic_cast<CTrackView*>(view);
            CQuorvaneDoc* doc = pane ? pane->GetProjectDocument() : nullptr;
            if (doc && doc->GetSeq() == seq)
                panes.push_back(pane);
        }
        for (CTrackView* pane : panes) {
            // An earlier pane's answer may have closed this one. The pointer is only looked up in
            // the live set, not followed, until it is known to be there.
            if (!CTVBaseView::LiveViews().count(pane))
                continue;
            if (started)
                pane->OnTransportStarted();
            else
                pane->OnTransportStopped();
        }
    }
};

}  // namespace

// One object for the whole process, made on the first call. Callers get a plain pointer to it and
// must not delete it.
ITrackViewTransport* GetTrackPaneTransport() {
    static CTrackPaneTransport transport;
    return &transport;
}
