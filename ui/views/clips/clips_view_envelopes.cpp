// The clips pane's context menu with the envelope submenus of the track under the pointer, the
// envelope commands those submenus hand out, and the pane commands that act on envelopes and at
// the now time (volume and pan envelopes, split at the now time, snap offset at the now time).
#include <algorithm>
#include <memory>
#include <new>

#include "foundation/text/string_helpers.h"
#include "interfaces/automation.h"
#include "interfaces/time_ruler.h"
#include "interfaces/time_server.h"
#include "interfaces/track_midi_connection_factory.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/stream_midi_connections.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "model/undo/shape_records.h"
#include "model/undo/track_connection_records.h"
#include "model/undo/undo_composite.h"
#include "model/undo/undo_history.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/input.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "platform/ui/message_box.h"
#include "ui/commands/clip_edit_common.h"
#include "ui/commands/cmd_split_clips.h"
#include "ui/commands/command_context.h"
#include "ui/commands/selection.h"
#include "ui/commands/shape_cache.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/clips/base/menu_item_string.h"
#include "ui/views/clips/base/mouse_tool.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/clips/envelopes/envelope_manager.h"
#include "ui/views/clips/envelopes/envelope_names.h"
#include "ui/views/clips/envelopes/midi_param_dialogs.h"

using namespace envelope_ids;

namespace {

constexpr UINT kContextMenu = 339;
constexpr UINT kEnvelopeItem = 33456;
constexpr UINT kCmdVolumeEnvelope = 33454;
constexpr UINT kCmdPanEnvelope = 33455;
constexpr UINT kCmdSnapOffsetAtNow = 33619;
constexpr UINT kCmdSplitAtNow = 33620;
constexpr UINT kCmdShowAllEnvelopes = 33515;
constexpr UINT kCmdHideAllEnvelopes = 33516;
constexpr UINT kCmdPrint = 57607;
constexpr UINT kCmdPrintPreview = 57609;
constexpr std::uint32_t kStrMidiEnvelopeExists = 17466;
constexpr std::uint32_t kStrNoMemory = 17146;

// The text of a menu item by command, the empty text when it has none.
CString MenuItemText(HMENU menu, UINT item, UINT flags) {
    CString text;
    GetMenuItemString(menu, item, &text, flags);
    return text;
}

}  // namespace

// Commands reach the pane in two ways: ids from the envelope submenus go by range to
// OnEnvelopeMenu, and the fixed ids each get a handler of their own. The handlers carry no track,
// so those about the clicked track ask GetContextTrack, while the volume, pan and now-time
// commands work on the current track or the selection.
void CClipsView::InitEnvelopeCommands() {
    onCommandRange(CEnvelopeManager::kFirstTrackMenuId, CEnvelopeManager::kLastTrackMenuId,
                   [this](UINT id) { OnEnvelopeMenu(id); });
    // The whole range is enabled without a look at the id, because OnEnvelopeMenu resolves it and
    // does nothing when the manager does not know it.
    onUpdateCommandUIRange(CEnvelopeManager::kFirstTrackMenuId, CEnvelopeManager::kLastTrackMenuId,
                           [](CCmdUI* ui) { ui->Enable(TRUE); });
    onCommand(CEnvelopeManager::kCmdMidiEnvelope, [this] { OnCommand33480(); });
    onUpdateCommandUI(CEnvelopeManager::kCmdMidiEnvelope, [this](CCmdUI* ui) {
        CTrack* track = GetContextTrack();
        // OnCommand33480 repeats this test, since the track is looked up afresh when the command
        // runs.
        ui->Enable(track && !track->IsAudioTrack());
    });
    onCommand(kCmdVolumeEnvelope, [this] { ShowLevelEnvelope(FALSE); });
    onCommand(kCmdPanEnvelope, [this] { ShowLevelEnvelope(TRUE); });
    onCommand(kCmdSplitAtNow, [this] { SplitClipsAtNow(); });
    // The recording test is made here; SplitClipsAtNow itself checks for a document, a sequence
    // and a selection.
    onUpdateCommandUI(kCmdSplitAtNow, [this](CCmdUI* ui) {
        CSelection* selection = Selection();
        ui->Enable(!IsRecording() && selection && !selection->IsEmpty());
    });
    // Every track's envelope lanes shown, or all hidden (their points leave the selection).
    onCommand(kCmdShowAllEnvelopes, [this] { ShowAllEnvelopes(TRUE); });
    onCommand(kCmdHideAllEnvelopes, [this] { ShowAllEnvelopes(FALSE); });
    onCommand(kCmdSnapOffsetAtNow, [this] { SetSnapOffsetAtNow(); });
    onUpdateCommandUI(kCmdSnapOffsetAtNow, [this](CCmdUI* ui) {
        CSelection* selection = Selection();
        ui->Enable(selection && !selection->IsEmpty());
    });
    // The pane does not print.
    for (UINT id : {kCmdPrint, kCmdPrintPreview})
        onUpdateCommandUI(id, [](CCmdUI* ui) { ui->Enable(FALSE); });
}

// Gives null without a document, and also when the document's manager is of another type, so
// callers test the result before use.
CEnvelopeManager* CClipsView::GetEnvelopeManager() const {
    return m_doc ? dynamic_cast<CEnvelopeManager*>(m_doc->GetEnvelopeManager()) : nullptr;
}

// Resolves the id that OnContextMenu stored when it opened the menu. A negative id means the click
// was on a folder row or on no row, and the result is null, as it is when no track answers to the
// id.
CTrack* CClipsView::GetContextTrack() {
    // Looked up each time: the track may have been deleted since the menu opened.
    return m_contextTrackId >= 0 ? TrackById(m_contextTrackId) : nullptr;
}

// Searches the track's streams from last to first, so where clips of the class overlap at the
// point, the one later in the track's order wins. Folder rows and points outside the rows give
// null.
CStream* CClipsView::FindClipAtPoint(int x, int y, int cls) {
    int row = -1, layer = -1;
    HitTestRow(y, &row, &layer, nullptr);
    BOOL folder = FALSE;
    const std::int32_t id = row >= 0 && row < GetRowCount() ? GetRowTrackId(row, &folder) : -1;
    CTrack* track = folder ? nullptr : TrackById(id);
    if (!track)
        return nullptr;
    // The layer under the pointer counts only when the track is drawn in more than one band. With
    // a single band the layer becomes -1, which switches off the ClipLayer test below.
    const bool layered = LayerBands(track) > 1;
    if (!layered)
        layer = -1;
    const std::int64_t time = XToTime(x);
    for (std::int32_t i = track->GetStreamCount() - 1; i >= 0; --i) {
        CStream* s = track->GetStreamAt(i);
        if (!s || s->GetStreamClass() != cls)
            continue;
        // The span is half open: a clip from 1920 to 3840 is hit at 1920 and at 3839 but not at
        // 3840, so of two clips that touch, only the later one answers at the seam.
        if (GetClipStartTicks(s) > time || GetClipEndTicks(s) <= time)
            continue;
        if (layer >= 0 && ClipLayer(s) != layer)
            continue;
        return s;
    }
    return nullptr;
}

// Works in order: an active tool may take the click, the selection is brought in line with what
// lies under the pointer, the menu is built and shown, and the chosen command is run. The
// selection has to be settled before the menu appears, because several of its commands act on it.
void CClipsView::OnContextMenu(POINT screen) {
    // No menu opens while a window of this thread holds the mouse capture, as during a drag.
    if (::GetCapture())
        return;
    for (const auto& [id, tool] : m_toolMap)
        if (tool && tool->IsActive() && tool->OnContextMenu(this, screen))
            return;
    POINT client = screen;
    ::ScreenToClient(m_hWnd, &client);
    int row = -1;
    HitTestRow(client.y, &row, nullptr, nullptr);
    CTrkEvtSelection* selection = TrkSelection();
    BOOL folder = FALSE;
    const std::int32_t rowId = row >= 0 && row < GetRowCount() ? GetRowTrackId(row, &folder) : -1;
    if (rowId >= 0 && selection) {
        if (folder) {
            std::vector<CStream*> clips;
            // On a folder row the clips found at this x become the selection; when none are found,
            // the selection stays as it was.
            if (CollectFolderStreamsAt(client.x, rowId, &clips) > 0) {
                SelectClipList(selection, clips, TRUE);
                InvalidateSelectedTracks();
                NotifySelection(nullptr);
            }
        } else {
            CStream* clip = nullptr;
            int hitRow = -1;
            HitTestClip(client.x, client.y, &hitRow, &clip, 0, CStream::kClassAutomation, kFilterExcept);
            // A clip that is already selected leaves the selection alone, so a right click on one
            // of five selected clips keeps all five for the command. An unselected clip replaces
            // the selection.
            if (clip && !selection->IsStreamSelected(clip)) {
                if (!selection->IsEmpty()) {
                    // The tracks are invalidated before the old selection is cleared and again
                    // after the new clip is selected, so both the rows that lose the highlight and
                    // the one that gains it are redrawn.
                    InvalidateSelectedTracks();
                    selection->SelectNone();
                }
                selection->SelectClip(clip);
                InvalidateSelectedTracks();
                NotifySelection(nullptr);
            }
        }
    }

    CMenu menu;
    if (!menu.Attach(::LoadMenuW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(kContextMenu)))))
        return;
    CMenu envelopes;
    envelopes.CreatePopupMenu();
    HMENU popup = ::GetSubMenu(menu.GetSafeHmenu(), 0);
    if (popup) {
        // Kept in the member rather than a local because the command handlers read it through
        // GetContextTrack after the menu has closed. It must be set before GetContextTrack is
        // called below.
        m_contextTrackId = folder ? -1 : rowId;
        CEnvelopeManager* manager = GetEnvelopeManager();
        if (CTrack* track = GetContextTrack(); track && manager) {
            const bool audio = track->IsAudioTrack();
            // The clip may be null when the pointer is over an empty part of the track; the menus
            // are built for the track all the same.
            CStream* clip = FindClipAtPoint(client.x, client.y, audio ? CStream::kClassAudio : CStream::kClassMidi);
            manager->BuildTrackMenus(track, audio ? FALSE : TRUE, clip, &envelopes);
            // The item's text is read first because ModifyMenuW replaces the whole item, text
            // included. Detach then gives the submenu's handle to the popup, so that destroying
            // the loaded menu destroys the submenu with it.
            const CString text = MenuItemText(popup, kEnvelopeItem, MF_BYCOMMAND);
            ::ModifyMenuW(popup, kEnvelopeItem, MF_BYCOMMAND | MF_POPUP | MF_STRING,
                          reinterpret_cast<UINT_PTR>(envelopes.Detach()), text.GetString());
        }
        CWnd* main = AfxGetMainWnd();
        HWND owner = main && main->m_hWnd ? main->m_hWnd : m_hWnd;
        // With TPM_RETURNCMD the choice comes back as the return value instead of a WM_COMMAND
        // message; 0 means that nothing was chosen.
        const UINT chosen = static_cast<UINT>(
            ::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, 0, owner, nullptr));
        // This comes before the command is run, so OnEnvelopeMenu looks up its id after the menus
        // have been detached. The manager's id lookups must still work at that point.
        if (manager)
            manager->DetachMenus();
        if (chosen != 0) {
            // The pane's own commands run here; any other goes to the main window's routing.
            AFX_CMDHANDLERINFO info{};
            // Passing the info structure only asks whether the pane has a handler for the command;
            // the second call, without it, runs the handler. A command without a handler here is
            // posted to the owner window.
            if (OnCmdMsg(chosen, CN_COMMAND, nullptr, &info))
                OnCmdMsg(chosen, CN_COMMAND, nullptr, nullptr);
            else
                ::PostMessageW(owner, WM_COMMAND, chosen, 0);
        }
    }
    // The handle is still held here only when the submenu was never given to the popup, for
    // example on a folder row. After Detach it is null, and the submenu goes with the menu
    // destroyed below.
    if (envelopes.GetSafeHmenu())
        envelopes.DestroyMenu();
    menu.DestroyMenu();
}

// Common end of the envelope commands: redraws the track's row, empties the selection and tells
// the other views. A null track skips only the redraw, and a track without a row gives a negative
// index and is not redrawn.
void CClipsView::FinishEnvelopeCommand(CTrack* track) {
    if (track) {
        const int row = GetRowOfTrack(track->GetTrackId());
        if (row >= 0)
            InvalidateRow(row, nullptr);
    }
    if (CSelection* selection = Selection())
        selection->SelectNone();
    if (m_doc)
        m_doc->Notify(nullptr, CQuorvaneDoc::kHintSelection, 0);
}

void CClipsView::ShowParameterEnvelope(CTrack* track, const GUID& parameter, std::uint32_t number,
                                       const GUID& containerGuid, BOOL show) {
    CEnvelopeManager* manager = GetEnvelopeManager();
    if (!track || !manager)
        return;
    // Before an envelope is hidden, its events leave the selection and its nodes are deselected in
    // the shape cache. Otherwise a later edit of the selection would still reach points the user
    // can no longer see.
    if (!show) {
        if (auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(m_doc)) {
            CStream* stream = doc->FindEnvelopeStream(track, parameter, static_cast<std::int32_t>(number),
                                                      &containerGuid, nullptr, nullptr);
            if (CTrkEvtSelection* selection = TrkSelection(); selection && stream)
                selection->DeselectStreamEvents(stream);
        }
        if (CShapeCache* cache = FindParameterShapeCache(GetRowOfTrack(track->GetTrackId()), parameter, number))
            cache->ClearNodeSelection();
    }
    // GUID_NULL stands for no particular container and is passed on as a null pointer;
    // ShowLevelEnvelope calls in this way.
    const GUID* container = containerGuid == GUID_NULL ? nullptr : &containerGuid;
    manager->SetShownForTrack(show, track, &parameter, &number, nullptr, nullptr, container, nullptr);
}

// Handles three cases in turn: a plug-in item opens the parameter picker, an entry whose stream
// has events toggles that envelope, and any other entry creates or reopens an envelope as an undo
// step. The toggle puts nothing on the history.
void CClipsView::OnEnvelopeMenu(UINT id) {
    CEnvelopeManager* manager = GetEnvelopeManager();
    if (!manager)
        return;
    CTrack* track = GetContextTrack();
    // A plug-in instance's item: the picker over that instance's parameters.
    if (CEnvelopeManager::PlugInItem item; manager->FindPlugInItem(id, &item)) {
        if (track)
            manager->ChooseParameters(item, track);
        // The row redrawn is found from the item's own container number, so it does not depend on
        // the context track. This branch returns without FinishEnvelopeCommand, which leaves the
        // selection as it is.
        const int row = GetRowOfTrack(item.containerNumber);
        if (row >= 0)
            InvalidateRow(row, nullptr);
        return;
    }
    ConnectionAttributesEx entry;
    if (!manager->FindEntryById(id, &entry))
        return;  // an id of an older build
    const CONNECTION_ATTRIBUTES& a = entry.attributes;
    // An entry whose stream has no events is not toggled; it falls to the branch below, which
    // gives the envelope its first segment. When the context track is gone, the stream's parent
    // track takes its place.
    if (entry.Stream && entry.Stream->GetEventCount() > 0) {
        ShowParameterEnvelope(track ? track : dynamic_cast<CTrack*>(entry.Stream->GetParent()), a.guidParameterType,
                              a.dwParameterNum, a.guidContainerGUID, entry.Stream->GetEnvelopeShown() ? FALSE : TRUE);
    } else if (track) {
        auto composite = std::unique_ptr<CUndoComposite>(
            new (std::nothrow) CUndoComposite(CEnvelopeManager::kStrCreateStep));
        if (!composite)
            return;
        auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(m_doc);
        const GUID container = a.guidContainerGUID;
        // The document is searched before anything is created, so an envelope stream that already
        // exists for the parameter is shown and given a first segment instead of getting a
        // duplicate beside it.
        CStream* stream = doc ? doc->FindEnvelopeStream(track, a.guidParameterType,
                                                        static_cast<std::int32_t>(a.dwParameterNum), &container,
                                                        nullptr, nullptr)
                              : nullptr;
        if (!stream) {
            stream = manager->CreateEnvelope(track, composite.get(), &entry);
        } else {
            stream->SetEnvelopeShown(1);
            manager->AddFirstSegment(stream, composite.get());
        }
        // The step goes on the history even when the creation failed: the user chose it.
        if (m_doc && m_doc->GetUndoHistory()->Push(composite.get()))
            composite.release();
        // For a clip envelope the container must name the clip itself, so the entry's GUID is
        // overwritten with the one read from the stream.
        GUID shownContainer = a.guidContainerGUID;
        if (a.guidContainerID == kClipContainer && stream)
            stream->GetClipGuid(&shownContainer);
        if (stream)
            manager->SetEnvelopeShown(track, a.guidParameterType, a.dwParameterNum, TRUE, shownContainer);
    }
    FinishEnvelopeCommand(track);
}

// Turns the dialog's answer into an entry, refuses a parameter the track already has, creates the
// envelope and, where needed, its MIDI output connection. Both go into one composite, so a single
// undo takes back the two together.
void CClipsView::OnCommand33480() {
    CTrack* track = GetContextTrack();
    CEnvelopeManager* manager = GetEnvelopeManager();
    if (!track || track->IsAudioTrack() || !manager)
        return;
    CMidiEnvelopeDialog dialog(this, m_doc, track);
    if (dialog.DoModal() != IDOK)
        return;
    GUID type = GUID_NULL;
    switch (dialog.m_nKind) {
    case 1: type = kPitchWheel; break;
    case 2: type = kChannelPressure; break;
    case 3: type = kController; break;
    case 4: type = kRpn; break;
    case 5: type = kNrpn; break;
    default: return;
    }
    // The channel sits in the top 8 bits and the parameter number in the low 24. Controller 7 on
    // channel value 2 gives 0x02000007; on channel value 0 it stays plain 7.
    const std::uint32_t number = (static_cast<std::uint32_t>(dialog.m_nChannel) << 24) |
                                 (static_cast<std::uint32_t>(dialog.m_nNumber) & 0xFFFFFFu);
    ConnectionAttributesEx entry;
    entry.attributes.guidContainerID = kTrackContainer;
    entry.attributes.nContainerNum = track->GetTrackId();
    entry.attributes.guidCategoryID = kMidiCategory;
    entry.attributes.guidParameterType = type;
    entry.attributes.dwParameterNum = number;
    // An envelope of the parameter already on the track: nothing is made.
    for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
        const GUID kind = kTrackContainer, category = kMidiCategory;
        const std::int32_t container = track->GetTrackId();
        if (CEnvelopeManager::StreamMatches(track->GetStreamAt(i), &type, &number, &kind, &container, nullptr,
                                            &category)) {
            ::MessageBoxW(m_hWnd, LoadResString(kStrMidiEnvelopeExists), nullptr, MB_OK | MB_ICONINFORMATION);
            // Leaves before a composite exists, so the history and the selection are untouched.
            return;
        }
    }
    auto composite =
        std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(CEnvelopeManager::kStrCreateStep));
    if (!composite)
        return;
    CStream* stream = manager->CreateEnvelope(track, composite.get(), &entry);
    // Volume, pan, reverb and chorus on the first channel play through the track's own
    // connections; any other parameter needs an output connection of its own.
    const bool trackOwn = type == kController && (number == 7 || number == 10 || number == 91 || number == 93);
    // The comparison uses the packed number, so it matches the first channel only: controller 7
    // gives 7 on channel value 0, but 0x01000007 on channel value 1, which therefore gets its own
    // connection.
    if (stream && !trackOwn)
        AddMidiOutConnection(stream, type, number, dialog.m_nChannel, composite.get());
    // The history owns the composite only once Push accepts it. If Push refuses, or there is no
    // document, the unique_ptr deletes it on return.
    if (m_doc && m_doc->GetUndoHistory()->Push(composite.get()))
        composite.release();
    FinishEnvelopeCommand(track);
}

// Builds an output connection for the parameter that the envelope's own connection describes, then
// adds it to the track through a record in the caller's composite. A failure on the way returns
// early and leaves the envelope in place without the output connection.
void CClipsView::AddMidiOutConnection(CStream* stream, const GUID& parameter, std::uint32_t number,
                                      std::int32_t channel, CUndoComposite* composite) {
    platform::com::ComPtr<IParamConnectionEnvelope> envelope;
    // Attach takes over the reference that GetEnvelopeConnection returns without adding another,
    // so the ComPtr's release balances it.
    if (stream)
        envelope.Attach(stream->GetEnvelopeConnection());
    auto* track = stream ? dynamic_cast<CTrack*>(stream->GetParent()) : nullptr;
    CSeq* seq = track ? track->GetSeq() : nullptr;
    if (!envelope || !seq || !composite)
        return;
    GUID category = GUID_NULL, categoryClass = GUID_NULL, type = GUID_NULL;
    std::uint32_t index = 0;
    if (FAILED(envelope->GetCategoryAttributes(&category, &categoryClass)) ||
        FAILED(envelope->GetParameterAttributes(&type, &index)))
        return;
    ITrackMidiConnectionFactory* factory = GetTrackMidiConnectionFactory();
    platform::com::ComPtr<IAutomationDoc> document;
    if (!factory || FAILED(seq->GetAutomationDoc(document.GetAddressOf())) || !document)
        return;
    platform::com::ComPtr<IParamConnection> connection;  // our reference, dropped on every path
    ITrackMidiConnection* midi = nullptr;
    if (FAILED(factory->CreateTrackMidiOutConnection(document.Get(), connection.GetAddressOf(), &midi)) ||
        !connection || !midi)
        return;
    // The attributes are set between Lock(TRUE) and Lock(FALSE); any exit added in between must
    // unlock first, as the failure path below does.
    if (FAILED(connection->Lock(TRUE)))
        return;
    GUID connectionType = CONNTYPE_MIDI, container = CONTAINER_TRACK, mixer = CATEGORY_MIXER, none = GUID_NULL;
    if (FAILED(connection->SetConnectionType(&connectionType))) {
        connection->Lock(FALSE);
        return;
    }
    // Type and index are the values read from the envelope's connection, so both connections name
    // the same parameter.
    connection->SetParameterAttributes(&type, index);
    connection->SetContainerAttributes(&container, track->GetTrackId(), &none);
    connection->SetCategoryAttributes(&mixer, &none);
    connection->Lock(FALSE);

    // Drops the channel bits, which are passed separately through SetChannel: 0x02000007 becomes
    // 7.
    const auto low = static_cast<std::uint16_t>(number & 0xFFFFFFu);
    const std::int32_t kind = TrackMidiKind(parameter, number);
    // A negative kind leaves the message type unset, and only kinds 0 to 2 set a number; the
    // channel is set in every case.
    if (kind >= 0)
        midi->SetMessageType(kind);
    switch (kind) {
    case 0: midi->SetControllerNumber(low); break;
    case 1: midi->SetNrpnNumber(low); break;
    case 2: midi->SetRpnNumber(low); break;
    default: break;
    }
    midi->SetChannel(static_cast<std::uint16_t>(channel));

    // The record adds the connection to the track now; undo takes it out again.
    CInsertTrackMidiConnection* record = CInsertTrackMidiConnection::Create(track, nullptr, midi, nullptr);
    if (!record) {
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->ShowMessageById(kStrNoMemory, 0);
        return;
    }
    // Create has already put the connection on the track. If the composite does not take the
    // record, the connection must be removed again before the record is deleted, or it would stay
    // on the track with no undo step for it.
    if (!composite->Add(record)) {
        record->Undo();
        delete record;
    }
}

// Works on the document's current track, not on the one the menu was opened over. Audio tracks are
// addressed by the volume or pan parameter with any number, other tracks by controller 7 or 10
// with no channel bits. It only shows, so choosing the command again does not hide the envelope.
void CClipsView::ShowLevelEnvelope(BOOL pan) {
    auto* base = dynamic_cast<CBaseDocument*>(m_doc);
    CTrack* track = base ? TrackById(base->GetCurrentTrack()) : nullptr;
    if (!track)
        return;
    const bool audio = track->IsAudioTrack();
    const GUID parameter = audio ? (pan ? kPan : kVolume) : kController;
    const std::uint32_t number = audio ? connection_attributes::kAnyParameterNumber : (pan ? 10u : 7u);
    ShowParameterEnvelope(track, parameter, number, GUID_NULL, TRUE);
    FinishEnvelopeCommand(track);
}

void CClipsView::SplitClipsAtNow() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CSelection* selection = Selection();
    if (!seq || !selection)
        return;
    // The ruler's now time is preferred; the pane's own m_tNow serves when there is no ruler.
    const std::int64_t now = m_pRuler ? m_pRuler->GetNowTime() : m_tNow;
    auto command = std::unique_ptr<CCmdSplitClips>(new (std::nothrow) CCmdSplitClips);
    // Only a split that succeeded and reports itself done is handed on, and release passes its
    // ownership along. In the other cases the unique_ptr deletes the command and the history gets
    // no step.
    if (command && command->SplitAt(selection, CXTime(seq->GetTimeServer(), std::int64_t{now}), nullptr) && command->IsDone())
        commands::PushOrTakeBack(m_doc, command.release());
}

// Goes through the rows from the top, up to the first folder row, and sets the offset on the first
// selected audio clip that contains the now time. It returns after that one clip, even if more
// selected clips lie under the now time.
void CClipsView::SetSnapOffsetAtNow() {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CTrkEvtSelection* selection = TrkSelection();
    if (!seq || !selection)
        return;
    const std::int64_t now = m_pRuler ? m_pRuler->GetNowTime() : m_tNow;
    const int rows = GetRowCount();
    for (int row = 0; row < rows; ++row) {
        BOOL folder = FALSE;
        const std::int32_t id = GetRowTrackId(row, &folder);
        if (folder)
            break;
        CTrack* track = TrackById(id);
        if (!track)
            continue;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* clip = track->GetStreamAt(i);
            if (!clip || clip->GetStreamClass() != CStream::kClassAudio || !selection->IsStreamSelected(clip))
                continue;
            // The end is exclusive: with a clip from 1920 to 3840, a now time of 3840 does not
            // count as inside.
            if (GetClipStartTicks(clip) > now || GetClipEndTicks(clip) <= now)
                continue;
            const CXTime nowTime(seq->GetTimeServer(), std::int64_t{now});
            // Both positions are converted to samples before subtracting, because the length of a
            // tick in samples depends on the tempo where it lies. With the clip starting at sample
            // 88200 and the now time at 132300, the offset is 44100.
            const std::int64_t offset = nowTime.GetSamples(nullptr, 0) - clip->GetAbsStart().GetSamples(nullptr, 0);
            // A null record ends the command without a change. A record the history refuses still
            // belongs to this method and is deleted here.
            if (CModifySnapOffset* record = CModifySnapOffset::Create(m_doc, clip, offset, nullptr))
                if (!m_doc->GetUndoHistory()->Push(record))
                    delete record;
            return;
        }
    }
}
