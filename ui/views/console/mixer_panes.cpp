// The console's track pane and mains pane.
#include "ui/views/console/mixer_panes.h"

#include <algorithm>
#include <new>

#include "interfaces/audio_bus.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "foundation/persist/legacy_file.h"
#include "model/undo/undo_history.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "ui/commands/track_commands.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/console/mixer_audio_track_strip.h"
#include "ui/views/console/mixer_midi_track_strip.h"
#include "ui/views/console/mixer_output_strip.h"

namespace {

// Fills the console's two strip panes from the project and answers their menus. Each RebuildStrips
// runs under the pane's lock. The track pane matches its strips to the document's tracks by id,
// reusing, creating and destroying as needed, while the mains pane replaces its single strip on
// each rebuild. New strips are registered with the layout manager before their windows are
// created, and the rebuild then sets scroll sizes, lays the strips out and turns on their meters.
// A track move goes through an undo record on the document instead of touching the strip list
// directly.
const CRuntimeClass kMixerTrackViewClass("CMixerTrackView", []() -> CWnd* { return new CMixerTrackView; });
const CRuntimeClass kMixerMainsViewClass("CMixerMainsView", []() -> CWnd* { return new CMixerMainsView; });

class StripPaneHold {
public:
    // Enters the pane's lock for the lifetime of the object, so each early return in a rebuild
    // leaves the lock again. Copying is deleted because a copy would leave the lock a second time.
    explicit StripPaneHold(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~StripPaneHold() { m_lock.Leave(); }
    StripPaneHold(const StripPaneHold&) = delete;
    StripPaneHold& operator=(const StripPaneHold&) = delete;

private:
    CRecursiveLock& m_lock;
};

// Ends a strip that no list needs any more. The window goes first, while the object behind it is
// still alive to receive the messages of its destruction; the object is then freed here. Null is
// accepted, and so is a strip without a window.
void DestroyPaneStrip(CMixerBaseStrip* strip) {
    if (!strip)
        return;
    if (strip->GetSafeHwnd())
        strip->DestroyWindow();
    delete strip;
}

// The point a pane menu opens at: a keyboard request ((-1, -1)) opens it at the pane's corner.
POINT PaneMenuPoint(CWnd* pane, POINT screen) {
    // Only the pair (-1, -1) counts as a keyboard request. A point such as (-1, 200), possible on
    // a monitor left of the primary one, is used as it is.
    if (screen.x == -1 && screen.y == -1) {
        RECT r{};
        pane->GetWindowRect(&r);
        screen = POINT{r.left, r.top};
    }
    return screen;
}

// Loads submenu `sub` of the panes' menu; the loaded menu (to destroy) goes into *loaded.
HMENU LoadPaneSubMenu(UINT menuId, int sub, HMENU* loaded) {
    *loaded = ::LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId));
    // The result can be null while *loaded is not, when the menu exists but has no such submenu.
    // Callers therefore destroy *loaded whatever comes back, and never the submenu itself, which
    // goes with its parent.
    return *loaded ? ::GetSubMenu(*loaded, sub) : nullptr;
}

// Gives null when the document, its sequence or the topology is absent, so the caller has a single
// test to make.
ITopologyManager* MainsTopology(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? seq->GetTopology() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the track pane

const CRuntimeClass& CMixerTrackView::RuntimeClass() { return kMixerTrackViewClass; }

CMixerTrackView::CMixerTrackView()
    : m_midiControls{MIXMIDICTRL{176, 91, 0}, MIXMIDICTRL{176, 93, 0}, MIXMIDICTRL{176, 11, 0},
                     MIXMIDICTRL{176, 74, 0}} {
    // Both option sets carry the pane's number in f[5] and are handed to the manager with each new
    // strip. They must be filled in before the first CreateTrackStrip.
    m_meterOpts.f[5] = CMixerManager::kPaneTracks;
    m_meterOpts2.f[0] = 3;
    m_meterOpts2.f[5] = CMixerManager::kPaneTracks;
}

// Picks the strip class by the kind of track and uses the track's id as the strip's id.
// RebuildStrips relies on that id to find the strip again. The caller gets the strip and must put
// it in a list or destroy it.
CMixerTrackStrip* CMixerTrackView::CreateTrackStrip(CTrack* track) {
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
    // Registration is keyed by the track id and comes before Create, so a lookup by id made while
    // the window is being created can find the record. The current width state of the pane goes
    // into it.
    if (m_pManager)
        m_pManager->RegisterStrip(id, MIXSTRIPREC{m_nWidthState, 1, CMixerManager::kPaneTracks, 0}, m_meterOpts,
                                  &m_meterOpts2, &m_midiControls);
    // The window starts with an empty rectangle and without WS_VISIBLE, unlike the output strip's,
    // so it covers nothing before the pane lays its strips out. If creation fails, there is only
    // the object to free.
    if (!strip->Create(nullptr, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    // A strip made while the transport runs starts in the transport's state.
    if (ISeqEngineState* engine = GetSeqEngineState()) {
        const int arg = static_cast<int>(reinterpret_cast<std::intptr_t>(doc));
        if (engine->IsPlaying())
            strip->OnPlaybackStarted(arg);
        if (engine->IsRecording())
            strip->OnRecordingStarted(arg);
    }
    return strip;
}

// Makes the strip list follow the document's track order. Nothing in m_strips changes until every
// track position has been read, which is what lets the error path return with the old list whole.
HRESULT CMixerTrackView::RebuildStrips() {
    StripPaneHold hold(m_lock);
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc)
        return E_FAIL;
    const std::int32_t count = std::max(0, doc->GetTrackCount(FALSE));
    // The copy holds the strips not yet claimed by a track. With strips for ids 3, 5, 7 and tracks
    // 5, 3, 9, the loop takes 5 and 3 out of it, creates 9, and leaves 7 behind to be destroyed.
    std::vector<CMixerBaseStrip*> old = m_strips;
    std::vector<CMixerBaseStrip*> made;
    std::vector<CMixerBaseStrip*> list;
    list.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        CTrack* track = doc->GetTrack(i);
        // Only strips in made are destroyed here. Those already moved from old to list are still
        // owned by m_strips, so destroying them would leave dangling pointers in the pane.
        if (!track) {
            // The strips made in this pass are in no list: they go; the pane keeps its strips.
            for (CMixerBaseStrip* s : made)
                DestroyPaneStrip(s);
            return E_UNEXPECTED;
        }
        const std::int32_t id = track->GetTrackId();
        // The search goes by id and not by position, so a reordered track keeps its strip and
        // window. Erasing the hit ensures that one strip cannot be claimed twice.
        const auto it = std::find_if(old.begin(), old.end(), [id](CMixerBaseStrip* s) {
            return s && static_cast<std::int32_t>(s->GetStripId()) == id;
        });
        if (it != old.end()) {
            list.push_back(*it);
            old.erase(it);
        } else if (CMixerTrackStrip* s = CreateTrackStrip(track)) {
            list.push_back(s);
            made.push_back(s);
        }
    }
    // What remains belongs to tracks that are gone. The active pointer is cleared before its strip
    // is deleted, so that SetActiveStrip below does not meet a freed strip as the previous one.
    for (CMixerBaseStrip* s : old) {
        if (s == m_pActiveStrip)
            m_pActiveStrip = nullptr;
        DestroyPaneStrip(s);
    }
    m_strips = std::move(list);
    // The current track's strip is current; none for no current track or the bus track.
    CMixerBaseStrip* current = nullptr;
    const std::int32_t currentId = doc->GetCurrentTrack();
    if (currentId != kBusTrackId && doc->HasTrack(currentId)) {
        const std::int32_t p = doc->GetTrackIndex(currentId);
        // The index comes from the document, so it is checked against the strip list before use.
        // When it is out of range, no strip becomes active.
        if (p >= 0 && p < static_cast<std::int32_t>(m_strips.size()))
            current = m_strips[static_cast<std::size_t>(p)];
    }
    SetActiveStrip(current, FALSE);
    CountMaxSends();
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    EnableStripMeters(TRUE);
    return 0;
}

// The base handles the hint first. Only the track-list hint causes a rebuild; the result is not
// needed, since a failed rebuild keeps the old strips and the repaint then shows those.
void CMixerTrackView::OnUpdate(CView* sender, LPARAM hint, CObject* object) {
    CMixerBaseView::OnUpdate(sender, hint, object);
    if (hint == kHintTracksChanged) {
        RebuildStrips();
        Invalidate(TRUE);
    }
}

void CMixerTrackView::MoveStrip(int from, int to) { MoveTrack(from, to); }

// Both arguments are track positions, not ids. For tracks A B C D, moving 1 to 3 gives A C D B.
// Equal, negative or too large positions do nothing, so no empty step reaches the undo history.
// The document must be a CQuorvaneMFCDoc, as the command record needs that type.
void CMixerTrackView::MoveTrack(int from, int to) {
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(GetProjectDocument());
    if (!doc || from < 0 || to < 0 || from == to)
        return;
    const std::int32_t count = doc->GetTrackCount(FALSE);
    if (from >= count || to >= count)
        return;
    // The project's move puts the track at its final place, which is the place of the strip it
    // was dropped on in either direction.
    auto* record = new (std::nothrow) CCmdMoveTrack(doc);
    if (!record)
        return;
    record->m_from = from;
    record->m_to = to;
    // The move is applied before it is recorded. A record that fails to apply is simply freed,
    // since there is nothing to take back.
    if (!record->Apply()) {
        delete record;
        return;
    }
    CUndoHistory* history = doc->GetUndoHistory();
    // Once pushed, the record belongs to the history and must not be deleted here. Without a
    // history, or when the push fails, the move is undone first, so the project never keeps a
    // change that the user cannot undo.
    if (!history || !history->Push(record)) {
        record->Undo();
        delete record;
    }
}

// Writes 16 zero bytes and then the base's state; LoadState must skip the same 16 bytes. A null
// file returns 1 without writing, and a failed write returns 0.
int CMixerTrackView::SaveState(CFile* file, int flag) {
    if (!file)
        return 1;
    const std::uint8_t spare[16] = {};
    if (FAILED(file->Write(spare, sizeof spare)))
        return 0;
    return CMixerBaseView::SaveState(file, flag);
}

int CMixerTrackView::LoadState(CFile* file) {
    if (!file)
        return 1;
    std::uint8_t spare[16];
    // A short read means the state ends inside the spare words, so the base is not asked to read
    // on. The strips are built from the document instead, and 0 is returned.
    if (file->Read(spare, sizeof spare) != sizeof spare) {
        RebuildStrips();
        return 0;
    }
    return CMixerBaseView::LoadState(file);
}

void CMixerTrackView::ShowPaneMenu(POINT screen) {
    screen = PaneMenuPoint(this, screen);
    HMENU loaded = nullptr;
    HMENU menu = LoadPaneSubMenu(kPaneMenu, kPaneSubMenu, &loaded);
    if (!menu) {
        if (loaded)
            ::DestroyMenu(loaded);
        return;
    }
    // No view routes the insert commands yet, so the pane decides: not while recording.
    ISeqEngineState* engine = GetSeqEngineState();
    const UINT state = engine && engine->IsRecording() ? MF_GRAYED : MF_ENABLED;
    for (UINT id : {kCmdInsertAudio, kCmdInsertMidi})
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | state);
    // With TPM_RETURNCMD the call gives back the chosen command, or 0 when the menu is dismissed,
    // and 0 matches none of the branches below. The menu runs its own message loop, so the
    // document is fetched only after it has closed.
    const UINT chosen =
        static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hWnd, nullptr));
    ::DestroyMenu(loaded);
    CQuorvaneDoc* doc = GetProjectDocument();
    if (!doc)
        return;
    // The track count as position places the new track after the last one.
    if (chosen == kCmdInsertAudio)
        InsertAudioTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1);
    else if (chosen == kCmdInsertMidi)
        InsertMidiTrackAt(doc, doc->GetTrackCount(FALSE), FALSE, -1);
    else if (chosen == kCmdShowStrips && m_pManager)
        m_pManager->ShowStripsDialog(doc, m_hWnd);
}

LRESULT CMixerTrackView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RBUTTONUP) {
        // The message carries client coordinates, which can be negative while the mouse is
        // captured, hence the signed macros. The menu needs screen coordinates. Returning 0
        // without calling the base keeps default processing from sending a WM_CONTEXTMENU for the
        // same click.
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &at);
        ShowPaneMenu(at);
        return 0;
    }
    return CMixerBaseView::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- the mains pane

const CRuntimeClass& CMixerMainsView::RuntimeClass() { return kMixerMainsViewClass; }

CMixerMainsView::CMixerMainsView() { m_meterOpts.f[5] = CMixerManager::kPaneMains; }

// Made like a track strip, but registered under the bus id with the mains pane's number and
// without second meter options or MIDI controls. The window is visible from the start. Null means
// that the object or its window could not be made.
CMixerOutputStrip* CMixerMainsView::CreateOutputStrip(std::int32_t outputId) {
    CQuorvaneDoc* doc = GetProjectDocument();
    auto* strip = new (std::nothrow) CMixerOutputStrip(this, doc, static_cast<UINT>(outputId), 0);
    if (!strip)
        return nullptr;
    if (m_pManager)
        m_pManager->RegisterStrip(outputId, MIXSTRIPREC{m_nWidthState, 1, CMixerManager::kPaneMains, 0}, m_meterOpts,
                                  nullptr, nullptr);
    if (!strip->Create(nullptr, u"outputstrip", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    return strip;
}

HRESULT CMixerMainsView::RebuildStrips() {
    StripPaneHold hold(m_lock);
    ITopologyManager* topology = MainsTopology(GetProjectDocument());
    if (!topology)
        return E_FAIL;
    // The first output bus is looked up before any strip is destroyed. If that order were turned
    // round, a failed lookup would leave the pane empty.
    IAudioBus* first = nullptr;
    if (HRESULT hr = topology->GetBusByIndex(0, IAudioBus::kOutputBus, &first); FAILED(hr) || !first)
        return FAILED(hr) ? hr : E_FAIL;
    // The old strip is not matched by id here: it always goes, and a new one is made for the bus
    // at index 0. Pointers to the output strip do not survive a rebuild.
    DestroyAllStrips();
    if (CMixerOutputStrip* strip = CreateOutputStrip(first->GetId()))
        m_strips.push_back(strip);
    UpdateScrollSizes();
    LayoutStrips(FALSE);
    EnableStripMeters(TRUE);
    return 0;
}

void CMixerMainsView::ShowPaneMenu(POINT screen) {
    screen = PaneMenuPoint(this, screen);
    HMENU loaded = nullptr;
    HMENU menu = LoadPaneSubMenu(kPaneMenu, kPaneSubMenu, &loaded);
    // Without a submenu the choice is 0, so the code falls through to the cleanup and the command
    // test fails.
    const UINT chosen = menu ? static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x,
                                                                    screen.y, 0, m_hWnd, nullptr))
                             : 0;
    if (loaded)
        ::DestroyMenu(loaded);
    if (chosen == kCmdShowStrips && m_pManager)
        m_pManager->ShowStripsDialog(GetProjectDocument(), m_hWnd);
}

LRESULT CMixerMainsView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_RBUTTONUP) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ClientToScreen(m_hWnd, &at);
        ShowPaneMenu(at);
        return 0;
    }
    return CMixerBaseView::WindowProc(message, wParam, lParam);
}
