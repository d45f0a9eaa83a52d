/*
 * Implements the strip that stands for one track folder in the track pane: its header buttons,
 * count labels, description box, context menu and painting. Each group button holds one part per
 * member track, keyed by track id. A click runs through ApplyToMembers to the parts, whose change
 * notices reach OnControlValueChanged, which drives the parameter binding and writes the track.
 * View hints bring changes back the other way: SyncMemberParts follows the membership, and
 * RefreshMemberParts rereads the values without writing them. Folder and tracks are looked up by
 * id at each use, so no pointer to them is kept between calls.
 */
#include "ui/views/track/tv_folder_track_strip.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "audio/plugins/params/notify_groups.h"
#include "foundation/persist/legacy_file.h"
#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/audio_bus.h"
#include "interfaces/engine_state.h"
#include "interfaces/topology_manager.h"
#include "interfaces/widget_param_connection.h"
#include "model/seq/folder_tracks.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "platform/com/unknown.h"
#include "platform/ui/input.h"
#include "platform/ui/cmenu.h"
#include "platform/ui/menu.h"
#include "resources/string_table.h"
#include "ui/commands/selection.h"
#include "ui/commands/track_states.h"
#include "ui/framework/controls/nw_bitmap_draw.h"
#include "ui/framework/controls/nw_buttons.h"
#include "ui/framework/controls/nw_edits.h"
#include "ui/framework/controls/nw_poly.h"
#include "ui/framework/controls/widget_automation.h"
#include "ui/framework/props/prop_text.h"
#include "ui/shell/track_folder_commands.h"
#include "ui/views/track/tv_state_manager.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "ui/framework/controls/console_services.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/views/track/tv_base_view.h"
#include "ui/views/track/tv_name_controls.h"
#include "ui/views/track/tv_track_inputs.h"
#include "ui/views/track/tv_track_strip.h"
#include "ui/views/track/tv_track_view.h"

namespace {

// Looks the folder up anew through document, sequence and collection, and gives null as soon as
// one link is missing or the lookup fails. Callers should fetch it again after anything that may
// delete folders, as EditDescription does.
CFolderTrack* FolderOf(CQuorvaneDoc* doc, std::int32_t id) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolder(id, &folder)))
        return nullptr;
    return folder;
}

// The name control of a folder: the folder's display name.
class FolderStripNameControl final : public CTVNameControl {
public:
    FolderStripNameControl(CNWControlSite* site, CTVStripBase* strip) : CTVNameControl(site, strip) {}
    // The result is a reference, so the fresh name is stored in m_strName first; returning the
    // temporary from GetName directly would leave the caller with a dangling reference.
    const CString& GetDisplayName() override {
        m_strName = m_strip ? m_strip->GetName() : CString();
        return m_strName;
    }
};

// Stores the lowest byte first whatever the machine's byte order, so the saved state reads the
// same everywhere: 0x01020304 becomes 04 03 02 01. GetFolderWord is the inverse.
void PutFolderWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The pictures of the group buttons (off, on, mixed) and the parameters their parts bind.
struct GroupButtonSpec {
    UINT off;
    UINT on;
    UINT mixed;
    const GUID* parameter;
};
// The rows are indexed with the same numbers as m_group and MemberState, so their order must match
// the kGroup constants. A swapped row would bind a button's parts to another button's parameter.
const GroupButtonSpec kGroupSpecs[CTVFolderTrackStrip::kGroupCount] = {
    {731, 740, 2402, &CTVTrackStrip::kMuteParam},
    {739, 736, 2403, &CTVTrackStrip::kSoloParam},
    {717, 718, 2404, &CTVTrackStrip::kArmParam},
    {984, 983, 2405, &CTVTrackStrip::kEchoParam},
};
// The count labels' texts. The third label counts audio members whose device cannot be used; it
// has its own text, apart from the folder properties' count of MIDI tracks without an output.
constexpr UINT kCountStrings[4] = {17871, 17870, 17884, 17889};
constexpr int kLabelHeight = 14;
constexpr int kLabelWidth = 120;
// Counted in characters. EditDescription gives it to the editor and also cuts the returned text to
// it.
constexpr std::int32_t kDescriptionLimit = 1024;
constexpr int kHintSettings = 6;
constexpr int kHintTrackFlag = 15;

// Without an engine the transport counts as standing, so arming and archiving stay possible.
BOOL FolderTransportMoving() {
    ISeqEngineState* engine = GetSeqEngineState();
    return engine && (engine->IsPlaying() || engine->IsRecording());
}

// Carries a number through the pointer argument of a view or host hint, so the result must never
// be dereferenced. Callers pass a track id, the folder's id, or -1 when no single object is meant.
void* HintObject(std::intptr_t value) { return reinterpret_cast<void*>(value); }

// Every strip of the pane whose object is one of the ids reads its values again.
void RefreshStripsOf(CTVBaseView* view, const std::set<std::int32_t>& ids) {
    if (!view)
        return;
    // The ids are track ids, while a folder strip's object id is a folder id, so folder strips are
    // passed over: an equal number there would not mean the same object.
    for (CTVStripBase* strip : view->GetStrips())
        if (strip && strip->GetStripKind() != kStripFolder && ids.count(strip->GetObjectId()) != 0) {
            strip->UpdateAll();
            strip->InvalidateHost();
        }
}

// A control of the strip whose tool tip the strip words (CTVFolderTrackStrip::GetControlTipText).
template <class Base>
class FolderTipped final : public Base {
public:
    template <class... Args>
    explicit FolderTipped(CTVFolderTrackStrip* strip, Args... args) : Base(strip, args...), m_strip(strip) {}
    // The strip's wording comes first; when the strip does not know the control, the base class
    // supplies its own tip. A null text is ignored.
    void GetToolTipText(CString* text) override {
        if (text && !m_strip->GetControlTipText(this, text))
            Base::GetToolTipText(text);
    }

private:
    // Not owned. The strip owns these controls through unique_ptr members, so it is there for as
    // long as they are.
    CTVFolderTrackStrip* m_strip;
};

// Each byte is widened to 32 bits unsigned before the shift; as a plain int, a top byte of 0x80 or
// more would be shifted into the sign bit.
std::uint32_t GetFolderWord(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

CTVFolderTrackStrip::CTVFolderTrackStrip(CTVBaseView* view, std::int32_t folderId, CQuorvaneDoc* document)
    : CTVStripBase(folderId, view, document) {
    SetStripKind(kStripFolder);
    m_name = std::make_unique<FolderStripNameControl>(this, this);
    AddControl(m_name.get(), TRUE, FALSE);
    // When the folder cannot be found, m_open keeps its initial value.
    if (CFolderTrack* folder = FolderOf(document, folderId))
        m_open = folder->GetExpanded() != 0 ? TRUE : FALSE;
    for (int i = 0; i < kGroupCount; ++i) {
        const GroupButtonSpec& g = kGroupSpecs[i];
        m_group[static_cast<std::size_t>(i)] =
            std::make_unique<FolderTipped<CNWPolyBitmapButton>>(this, g.off, g.on, g.mixed, 0u, TRUE, 0);
        // The button is as large as its picture (a missing picture: the size of the others).
        SIZE size = nwdraw::BitmapSize(g.off);
        if (size.cx <= 0 || size.cy <= 0)
            size = SIZE{16, 14};
        m_group[static_cast<std::size_t>(i)]->SetSize(&size, FALSE);
    }
    m_archive = std::make_unique<FolderTipped<CNWBitmapButton>>(this, kArchiveOff, kArchiveOn, 0u, TRUE, 0);
    for (auto& label : m_labels)
        label = std::make_unique<CNWLabelButton>(this, TRUE);
    m_descriptionBox = std::make_unique<FolderTipped<CNWEditControlLong>>(this);
    for (auto& b : m_group)
        AddControl(b.get(), TRUE, FALSE);
    AddControl(m_archive.get(), TRUE, FALSE);
    for (auto& label : m_labels) {
        AddControl(label.get(), FALSE, FALSE);
        // The labels only show counts, so they take no input. The description box below does,
        // because a click on it opens the editor.
        label->EnableInput(0);
        const SIZE size{kLabelWidth, kLabelHeight};
        label->SetSize(&size, FALSE);
    }
    AddControl(m_descriptionBox.get(), TRUE, FALSE);
    m_descriptionBox->EnableInput(1);
    // The order matters. SyncMemberParts creates the parts, EnableGroupButtons then decides by
    // whether the mute button has parts, and RefreshMemberParts fills in the values and settles
    // the archive button. All four calls need the controls made above.
    SyncMemberParts();
    UpdateCountLabels();
    EnableGroupButtons();
    RefreshMemberParts();
}

CTVFolderTrackStrip::~CTVFolderTrackStrip() {
    // The bindings go before the controls they serve.
    UnbindAllParts();
    // The base class was given raw pointers and outlives this class's members during destruction,
    // so each control is taken out while its pointer is still valid.
    RemoveControl(m_descriptionBox.get());
    for (auto& label : m_labels)
        RemoveControl(label.get());
    RemoveControl(m_archive.get());
    for (auto& b : m_group)
        RemoveControl(b.get());
    RemoveControl(m_name.get());
}

void CTVFolderTrackStrip::GetContainerGuid(GUID* out) { *out = CTVTrackStrip::kTrackContainer; }

CString CTVFolderTrackStrip::GetName() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    CString name;
    if (folders)
        folders->GetFolderDisplayName(m_objectId, &name);
    return name;
}

CString CTVFolderTrackStrip::GetDescription() {
    CString text;
    if (CFolderTrack* folder = FolderOf(m_document, m_objectId))
        folder->GetDescription(&text);
    return text;
}

// One member with its layers on is enough for TRUE. The kCmdLayerFlag command sets the opposite on
// all members, so with states 0, 1, 0 the first use clears all three and the next one sets all
// three.
BOOL CTVFolderTrackStrip::GetTrackFlag() {
    CFolderTrack* folder = FolderOf(m_document, m_objectId);
    std::set<std::int32_t> members;
    if (!folder || FAILED(folder->GetExistingMembers(&members)))
        return FALSE;
    // m_document needs no test here, because FolderOf can find a folder only through it.
    for (std::int32_t id : members)
        if (CTrack* track = m_document->GetTrackById(id))
            if (track->LayersOn() != 0)
                return TRUE;
    return FALSE;
}

// Gives the name the width it asks for, limited by the header, and then lets LayoutControls
// shorten it to what the buttons leave. The icon must be placed first, since the name's position
// and width are measured from its right edge.
void CTVFolderTrackStrip::LayoutHeader() {
    m_icon = RECT{kIconLeft, m_header.top + 2, kIconLeft + kIconSize, m_header.top + 2 + kIconSize};
    // The header's left area is the selection area of the strip.
    m_bottomHit = RECT{m_header.left, m_header.top + kBorderWidth, kIconLeft, m_header.bottom};
    SIZE size{};
    m_name->GetSize(&size);
    const int right = m_header.right - 40;
    // The outer max keeps the width from going negative in a narrow header. With the icon ending
    // at 30 and right at 60, a name of 100 is cut to 28; with right at 20 it becomes 0.
    const SIZE nameSize{std::max<int>(0, std::min<int>(size.cx, right - m_icon.right - 2)), kHeaderHeight - 3};
    m_name->SetSize(&nameSize, FALSE);
    const POINT nameAt{m_icon.right + 1, m_header.top + 1};
    m_name->SetPosition(&nameAt, FALSE);
    LayoutControls();
}

void CTVFolderTrackStrip::LayoutControls() {
    // The header row from the right: the archive button, then mute, solo, arm and echo, then the
    // two size buttons.
    constexpr int gap = 3;
    constexpr int sizeButtonsGap = 6;
    // The row is aligned to the right but placed from left to right, so its full width is summed
    // before anything is positioned. With five pictures 16 wide this gives 13 + 16 + 4 * 18 = 101,
    // plus twice the width of a size button.
    int needed = 2 * gap + 5 + 2 * CTVSizeButton::kWidth + 2;
    SIZE sizes[kGroupCount + 1]{};
    m_archive->GetSize(&sizes[kGroupCount]);
    needed += sizes[kGroupCount].cx;
    for (int i = 0; i < kGroupCount; ++i) {
        m_group[static_cast<std::size_t>(i)]->GetSize(&sizes[i]);
        needed += sizes[i].cx + 2;
    }
    // In a strip too narrow for the row, the buttons start just after the icon and run past the
    // right edge instead of covering the icon.
    int x = std::max<int>(m_header.right - needed, kIconLeft + kIconSize + 3);
    const POINT archiveAt{x, m_header.top + 2};
    m_archive->SetPosition(&archiveAt, FALSE);
    const int archiveLeft = x;
    x += sizes[kGroupCount].cx + gap;
    for (int i = 0; i < kGroupCount; ++i) {
        const POINT at{x, m_header.top + 2};
        m_group[static_cast<std::size_t>(i)]->SetPosition(&at, FALSE);
        x += sizes[i].cx + (i == kGroupArm ? gap : 2);
    }
    // Measured from the echo button itself, because x already includes the 2 pixels added after it
    // in the loop; the distance is thus exactly sizeButtonsGap.
    x = m_group[kGroupEcho]->GetRect().right + sizeButtonsGap;
    for (CNWControl* button : {static_cast<CNWControl*>(GetMinimizeButton()), static_cast<CNWControl*>(GetMaximizeButton())}) {
        const POINT at{x, m_header.top + 2};
        button->SetPosition(&at, FALSE);
        button->SetVisible(1);
        x += CTVSizeButton::kWidth + 2;
    }
    // The name ends before the buttons.
    SIZE nameSize{};
    // This step can only shorten the name. A name that should grow again after the strip gets
    // wider has to go through LayoutHeader, which starts from the control's own size before
    // calling here.
    m_name->GetSize(&nameSize);
    const int nameRight = m_name->GetRect().left + nameSize.cx;
    if (nameRight > archiveLeft - 3) {
        const SIZE fitted{std::max<int>(0, archiveLeft - 3 - m_name->GetRect().left), nameSize.cy};
        m_name->SetSize(&fitted, FALSE);
    }
    // The labels flow below the header, two to a row where they fit; the description below them.
    const int bodyLeft = kIconSize / 2 + 4;
    const int bodyTop = m_header.bottom + 1;
    const int bodyRight = std::max<int>(m_header.right, bodyLeft + 1);
    int lx = bodyLeft + 7;
    int ly = bodyTop + 2;
    int bottom = ly;
    for (auto& label : m_labels) {
        // The second condition keeps the first label of a row in place even when it does not fit,
        // so a very narrow strip gets one label per row and no blank rows. Counting from the row's
        // start with 250 pixels of room, the second label spans 123 to 243 and fits, while the
        // third would end at 366 and moves 16 pixels down.
        if (lx + kLabelWidth > bodyRight && lx > bodyLeft + 7) {
            lx = bodyLeft + 7;
            ly += kLabelHeight + 2;
        }
        const POINT at{lx, ly};
        label->SetPosition(&at, FALSE);
        label->SetVisible(1);
        lx += kLabelWidth + 3;
        bottom = ly + kLabelHeight;
    }
    const int boxTop = bottom + 2;
    // The box takes what is left down to the strip's lower edge, but never less than 14 pixels:
    // with 9 left it is still 14 high and reaches beyond the edge.
    int height = m_client.bottom - boxTop - 2;
    if (height < 15)
        height = 14;
    const POINT boxAt{bodyLeft + 7, boxTop};
    const SIZE boxSize{std::max<int>(1, bodyRight - bodyLeft - 10), height};
    m_descriptionBox->SetPosition(&boxAt, FALSE);
    m_descriptionBox->SetSize(&boxSize, FALSE);
    m_descriptionBox->SetVisible(1);
    // Mute, solo and arm are visible or hidden according to the members' archive state, so each
    // layout ends by settling that again.
    UpdateArchiveButton();
}

void CTVFolderTrackStrip::ToggleOpen() {
    m_open = !m_open;
    if (m_view)
        m_view->SetFolderState(m_objectId, m_open);
    InvalidateHost();
}

// Returns TRUE for each command the strip handles itself, even when a missing pane or document or
// a moving transport means that nothing is done. Other ids go to the base class.
BOOL CTVFolderTrackStrip::OnContextCommand(UINT id) {
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    // Decides the target of the mute, solo, arm, archive and automation commands: the selected
    // tracks when there are some, in this folder or not, otherwise the folder's members.
    const bool tracksSelected = selection && selection->IsAnyTrackSelected();
    // Does from the menu what a click on the group button does. A value of 0.5 or more counts as
    // on, so such a button turns its members off.
    auto toggle = [this](int which) {
        CNWPolyBitmapButton* button = m_group[static_cast<std::size_t>(which)].get();
        const double value = button->GetValue() >= 0.5 ? 0.0 : 1.0;
        button->SetValue(value, FALSE);
        ApplyToMembers(button, value);
        RefreshStripsOf(m_view, Members());
        if (m_document)
            m_document->UpdateAllViews(m_view, kHintSettings, static_cast<CObject*>(HintObject(-1)));
    };
    std::int32_t bus = -1;
    // Send items are recognised by lookup and not by a case label, so they are handled before the
    // switch; bus receives the target that belongs to the item.
    if (id <= track_sends::kLastItem && track_sends::FindAddSendItem(id, &bus)) {
        track_sends::AddSendsFromMenu(this, m_document, bus, m_objectId);
        return TRUE;
    }
    // Null when there is no view or when it is not a CTrackView, so the pane commands below test
    // it before use.
    auto* pane = dynamic_cast<CTrackView*>(m_view);
    switch (id) {
        case kCmdFolderProperties:
            EditProperties();
            return TRUE;
        case kCmdPlaybackMeters:
        case kCmdInputMeters:
            // All on when none was on, else all off.
            if (pane) {
                const int which = id == kCmdPlaybackMeters ? 0 : 1;
                pane->SetFolderAudioMeters(m_objectId, which, pane->AreFolderAudioMetersOff(m_objectId, which));
            }
            return TRUE;
        case kCmdInsertFolder:
            if (pane)
                pane->InsertFolderAt(m_objectId);
            return TRUE;
        case kCmdHideFolder:
            // This folder, and every other folder that holds a selected track.
            if (pane) {
                // This folder is put in first and skipped in the loop, so it is listed once even
                // when it holds a selected track itself.
                std::vector<std::int32_t> folders{m_objectId};
                CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
                CFolderTrackColl* all = seq ? seq->GetFolderColl() : nullptr;
                std::vector<std::int32_t> ids;
                if (all)
                    all->GetFolderIds(&ids);
                for (const std::int32_t other : ids)
                    if (other != m_objectId && pane->FolderHoldsSelectedTrack(other))
                        folders.push_back(other);
                pane->HideFolders(folders);
            }
            return TRUE;
        case kCmdMute:
        case kCmdSolo:
        case kCmdArm:
        case kCmdArchive:
        case kCmdAutomationArm:
            // In the branch for selected tracks m_document cannot be null, because the selection
            // was obtained from it.
            if (tracksSelected) {
                // The selected tracks, as the document's own commands treat them.
                switch (id) {
                    case kCmdMute: MuteSelectedTracks(selection); break;
                    case kCmdSolo: SoloSelectedTracks(selection); break;
                    case kCmdArm: ArmSelectedTracks(selection); break;
                    case kCmdArchive: {
                        // The braces limit the guard to this case: it is released at the break,
                        // before the parts and strips below read the new state.
                        CSeqEditGuard guard(m_document->GetSeq(), CSeqEditGuard::kNotifyDocument);
                        ArchiveSelectedTracks(selection);
                        break;
                    }
                    default: ArmAutomationOfSelectedTracks(selection); break;
                }
                // The selection commands write to the tracks without passing through this strip's
                // parts, so the parts are reread here. If no member was selected, this finds
                // nothing new.
                RefreshMemberParts();
                RefreshStripsOf(m_view, Members());
                return TRUE;
            }
            // With no track selected, arm and archive are passed over while the transport moves;
            // mute, solo and the automation arm work at any time.
            if (id == kCmdMute)
                toggle(kGroupMute);
            else if (id == kCmdSolo)
                toggle(kGroupSolo);
            else if (id == kCmdArm && !FolderTransportMoving())
                toggle(kGroupArm);
            else if (id == kCmdArchive && !FolderTransportMoving())
                ToggleArchive();
            else if (id == kCmdAutomationArm)
                ToggleMembersAutomationArm();
            return TRUE;
        case kCmdLayerFlag:
            SetMembersTrackFlag(GetTrackFlag() ? FALSE : TRUE);
            return TRUE;
        case kCmdMoveIntoFolder:
            // The current track and the selected tracks in no folder join this one (one undo step).
            if (m_document)
                MoveTracksIntoFolder(m_document, m_document->GetCurrentTrack(), m_objectId);
            return TRUE;
        case kCmdInsertAudioTrack:
        case kCmdInsertMidiTrack:
            // A new track in this folder, at its first member's place in the track order.
            if (m_document) {
                const std::int32_t position = InsertPosition();
                if (id == kCmdInsertAudioTrack)
                    InsertAudioTrackAt(m_document, position, FALSE, m_objectId);
                else
                    InsertMidiTrackAt(m_document, position, FALSE, m_objectId);
            }
            return TRUE;
        case kCmdEffectsBypass:
            // Both result pointers are null because this call is meant to act. UpdateContextMenu
            // calls the same function with a pointer to learn the state for the menu.
            if (m_document)
                ToggleTrackOutputState(m_document, m_document->GetCurrentTrack(), m_objectId, nullptr, nullptr);
            return TRUE;
        case kCmdDeleteFolder:
            // The pane asks first when the folder has members; it runs once this menu is over,
            // since deleting the folder destroys this strip.
            if (auto* pane = dynamic_cast<CTrackView*>(m_view))
                pane->PostDeleteFolder(m_objectId);
            return TRUE;
        case kCmdShowMembers:
            // ApplyStripVisibility is given the complete list of strips to show, so the strips
            // visible now are collected along with the members; otherwise showing the members
            // could hide the rest. A member that is already visible is listed twice.
            if (CTVStateManager* manager = m_view ? m_view->GetStateManager() : nullptr) {
                // Every strip shown now stays shown; the members are shown as well.
                std::vector<std::int32_t> shown;
                for (CTVStripBase* strip : m_view->GetStrips()) {
                    CStripSizeInfo info;
                    if (strip && SUCCEEDED(manager->FindStripState(0, strip->GetObjectId(), &info)) &&
                        (info.hideFlags & CStripSizeInfo::kHiddenByUser) == 0)
                        shown.push_back(strip->GetObjectId());
                }
                for (std::int32_t member : Members())
                    shown.push_back(member);
                m_view->ApplyStripVisibility(shown);
            }
            UpdateCountLabels();
            return TRUE;
        default:
            return CTVStripBase::OnContextCommand(id);
    }
}

// Gives the lowest track index among the members. The set is ordered by id and not by position, so
// every member is compared: indexes 7, 3 and 5 give 3. Ids that the sequence does not know have a
// negative index and are passed over.
std::int32_t CTVFolderTrackStrip::InsertPosition() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    if (!seq)
        return 0;
    std::int32_t first = -1;
    for (std::int32_t id : Members()) {
        const std::int32_t index = seq->GetTrackIndex(id);
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    }
    if (first >= 0)
        return first;
    // Without members: the folder's own row, or 0 when it has none.
    CFolderTrackColl* folders = seq->GetFolderColl();
    // The call gets the folder's id with row still at -1, and a row that remains negative means
    // the folder has none.
    std::int32_t folderId = m_objectId;
    std::int32_t row = -1;
    BOOL isFolder = FALSE;
    if (!folders || FAILED(folders->RowToItem(&folderId, &row, &isFolder)) || row < 0)
        return 0;
    // The row is limited to the track count, so the position never lies beyond the end of the
    // tracks: row 12 with 8 tracks gives 8.
    return std::min(row, seq->GetTrackCount(FALSE));
}

BOOL CTVFolderTrackStrip::EditProperties() {
    auto* pane = dynamic_cast<CTrackView*>(m_view);
    return pane ? pane->EditFolderProperties(m_objectId) : FALSE;
}

// ------------------------------------------------------------------------- members

std::set<std::int32_t> CTVFolderTrackStrip::Members() {
    // Callers get a set of their own, so they can loop over it while their changes alter the
    // folder. A failed query gives an empty set and not a partly filled one.
    std::set<std::int32_t> members;
    CFolderTrack* folder = FolderOf(m_document, m_objectId);
    if (!folder || FAILED(folder->GetExistingMembers(&members)))
        members.clear();
    return members;
}

CTrack* CTVFolderTrackStrip::Member(std::int32_t id) { return m_document ? m_document->GetTrackById(id) : nullptr; }

namespace {

// A member can record unless it is an audio track whose device cannot be used.
bool CanRecord(CTrack* track) { return track && !track->IsMidiPortUnavailable(); }

}  // namespace

// Each answer is reduced to exactly TRUE or FALSE, which WriteMemberState relies on when it
// compares the state with the wanted one. An unknown group or a null track reads as off.
BOOL CTVFolderTrackStrip::MemberState(int which, CTrack* track) {
    if (!track)
        return FALSE;
    switch (which) {
        case kGroupMute:
            return (track->GetStrip().GetStatusFlags() & CStrip::kMutedByUser) != 0;
        case kGroupSolo:
            return track->GetStrip().solo != 0;
        case kGroupArm:
            return track->GetStrip().recordArmed != 0;
        case kGroupEcho:
            return track->GetStrip().GetInputEcho() != 0;
        default:
            return FALSE;
    }
}

void CTVFolderTrackStrip::WriteMemberState(int which, std::int32_t trackId, BOOL on) {
    CTrack* track = Member(trackId);
    // A member that already has the wanted state is not written again. The test uses ==, so on
    // must be TRUE or FALSE and not just some nonzero value.
    if (!track || MemberState(which, track) == on)
        return;
    switch (which) {
        case kGroupMute:
            track->SetMute(on);
            break;
        case kGroupSolo:
            track->SetSolo(on);
            break;
        case kGroupArm:
            track->SetRecordArm(on);
            break;
        case kGroupEcho:
            track->GetStrip().SetInputEcho(on ? 1 : 0);
            break;
        default:
            break;
    }
}

// Ties one part to one member's parameter. S_FALSE means there is no audio document to bind to;
// when Attach fails, its error is returned and the half-made binding is destroyed with its
// unique_ptr. In both cases m_bindings is left unchanged.
HRESULT CTVFolderTrackStrip::BindPart(const GUID& parameter, CNWOwnedControl* part, std::int32_t trackId) {
    if (!part)
        return E_POINTER;
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    IAudioDocument* audio = seq ? seq->GetAudioDocument() : nullptr;
    auto binding = std::make_unique<CWidgetAutomationImpl>(part);
    if (!audio)
        return S_FALSE;  // the part works as a button but writes no parameter
    const CString label = GetGuidNameString(parameter);
    WidgetConnectionParams params;
    params.name = label.GetString();
    params.connectionType = CTVTrackStrip::kConnectionTrack;
    params.container = CTVTrackStrip::kTrackContainer;
    // The container index is the member's track id, which is what makes the parts of one button
    // address different tracks.
    params.containerIndex = static_cast<std::uint32_t>(trackId);
    // In the strips' category, as the member's own strip binds it: the connection joins the
    // member's group only so.
    params.category = CTVControl::kStripCategory;
    params.parameter = parameter;
    params.parameterIndex = static_cast<std::uint32_t>(-1);
    // The part's present value goes along with the connection, so the caller must have given the
    // part its member's state before binding.
    const HRESULT hr = binding->Attach(audio, params, part->GetValue(), FALSE);
    if (FAILED(hr))
        return hr;
    // The map owns the binding and is keyed by the part's address. The entry therefore has to be
    // erased before the part is destroyed, or the key and the binding would refer to a control
    // that is gone.
    m_bindings[part] = std::move(binding);
    return hr;
}

// E_INVALIDARG just says that the part had no binding, which is normal for parts made without an
// audio document; SyncMemberParts ignores it.
HRESULT CTVFolderTrackStrip::UnbindPart(CNWControl* part) {
    auto it = m_bindings.find(part);
    if (it == m_bindings.end())
        return E_INVALIDARG;
    m_bindings.erase(it);
    return S_OK;
}

void CTVFolderTrackStrip::UnbindAllParts() { m_bindings.clear(); }

CWidgetAutomationImpl* CTVFolderTrackStrip::FindBinding(CNWControl* part) const {
    auto it = m_bindings.find(part);
    return it == m_bindings.end() ? nullptr : it->second.get();
}

// Brings the buttons' parts in line with the folder's membership, first dropping parts and then
// adding the missing ones. It can be run repeatedly: parts that still fit are left alone, together
// with their bindings and values.
void CTVFolderTrackStrip::SyncMemberParts() {
    const std::set<std::int32_t> members = Members();
    // The mute button's keys serve as the list of known members, since arm parts are left out for
    // members that cannot record.
    CNWPolyBitmapButton* mute = m_group[kGroupMute].get();
    auto dropPart = [&](int which, std::int32_t key) {
        CNWPolyBitmapButton* button = m_group[static_cast<std::size_t>(which)].get();
        if (CNWOwnedControl* part = button->FindPart(key)) {
            // The binding refers to the part, so it is released before the part is removed.
            UnbindPart(part);
            button->RemovePart(key);
        }
    };
    // The keys are copied first, because parts are removed from the button inside the loop.
    std::vector<std::int32_t> keys;
    mute->GetPartKeys(&keys);
    for (std::int32_t key : keys) {
        if (members.count(key) == 0) {
            for (int i = 0; i < kGroupCount; ++i)
                dropPart(i, key);
        } else if (!CanRecord(Member(key))) {
            // The track is still a member, but its device is no longer usable, so it loses its arm
            // part and keeps the other three.
            dropPart(kGroupArm, key);
        }
    }
    for (std::int32_t id : members) {
        CTrack* track = Member(id);
        // Read before the inner loop, which itself adds the mute part and would otherwise make a
        // new member look old.
        const bool fresh = mute->FindPart(id) == nullptr;
        for (int i = 0; i < kGroupCount; ++i) {
            CNWPolyBitmapButton* button = m_group[static_cast<std::size_t>(i)].get();
            if (i == kGroupArm && !CanRecord(track))
                continue;
            // An old member can still lack a part, such as its arm part after the device becomes
            // usable again, so the buttons are checked one by one.
            if (!fresh && button->FindPart(id))
                continue;
            CNWOwnedControl* part = button->AddPart(id);
            if (!part)
                continue;
            part->EnableInput(1);
            // The part starts with its member's state, without writing it back.
            part->SetValue(MemberState(i, track) ? 1.0 : 0.0, FALSE);
            // The result can be ignored: a part without a binding still writes to its track
            // through OnControlValueChanged.
            BindPart(*kGroupSpecs[i].parameter, part, id);
        }
    }
    for (auto& b : m_group)
        b->UpdateFromParts();
}

void CTVFolderTrackStrip::ApplyToMembers(CNWPolyBitmapButton* button, double value) {
    if (!button)
        return;
    // The button stays frozen while its parts change one after the other, and is brought up to
    // date once after the loop.
    button->SetFrozen(TRUE);
    BOOL archivedMet = FALSE;
    std::vector<std::int32_t> keys;
    button->GetPartKeys(&keys);
    for (std::int32_t key : keys) {
        CTrack* track = Member(key);
        if (!track)
            continue;
        // Example: turning mute on in a folder of three with one archived member writes the other
        // two, and because archivedMet is set the button itself ends at 0.0 and not 1.0.
        if (track->GetStrip().archived != 0) {
            archivedMet = TRUE;  // an archived member keeps its state
            continue;
        }
        if (CNWOwnedControl* part = button->FindPart(key)) {
            // The value reaches the member through the part's change notice, even when the part
            // already showed it (the member may have changed meanwhile).
            if (part->GetValue() == value)
                part->SetValue(value >= 0.5 ? 0.0 : 1.0, FALSE);
            // This call gives notice, which leads to OnControlValueChanged. A part already at 1.0
            // that is to become 1.0 was silently put to 0.0 just above, so that this counts as a
            // change.
            part->SetValue(value, TRUE);
        }
    }
    button->SetFrozen(FALSE);
    button->UpdateFromParts();
    // On exactly when the value is on and no archived member kept its own.
    button->SetValue(value > 0.5 && !archivedMet ? 1.0 : 0.0, FALSE);
    InvalidateControl(button);
}

// Finds out by address whether the control is a member's part. If so, the button's index and the
// part's key say which state of which track to write; the group buttons themselves are no parts
// and fall through to the end.
void CTVFolderTrackStrip::OnControlValueChanged(CNWControl* control) {
    for (int i = 0; i < kGroupCount; ++i) {
        CNWPolyBitmapButton* button = m_group[static_cast<std::size_t>(i)].get();
        std::vector<std::int32_t> keys;
        button->GetPartKeys(&keys);
        for (std::int32_t key : keys) {
            if (button->FindPart(key) != control)
                continue;
            // The binding is served before the track. If it has already changed the member,
            // WriteMemberState sees the wanted state and does nothing.
            if (CWidgetAutomationImpl* binding = FindBinding(control))
                binding->SetUserValue(control->GetValue());
            WriteMemberState(i, key, control->GetValue() >= 0.5 ? TRUE : FALSE);
            return;
        }
    }
    // A button without binding: the arm and archive buttons can be changed only while the
    // transport stands.
    if (control == m_group[kGroupArm].get() || control == m_archive.get())
        control->EnableInput(FolderTransportMoving() ? 0 : 1);
}

void CTVFolderTrackStrip::OnControlClicked(CNWControl* control, UINT flags) {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    // The group buttons take no value of their own from the mouse: a click turns the members
    // on, or off when the button shows them (or some of them) on.
    const double flipped = control && control->GetValue() >= 0.5 ? 0.0 : 1.0;
    // The address comparison proves that control is a group button, so the cast below is valid. A
    // null control matches none of the buttons and ends in the base class.
    if (control == m_group[kGroupMute].get() || control == m_group[kGroupSolo].get()) {
        ApplyToMembers(static_cast<CNWPolyBitmapButton*>(control), flipped);
        // The pane is named as the sender in UpdateAllViews and is thereby left out of the update,
        // so its own strips are refreshed directly.
        RefreshStripsOf(m_view, Members());
        if (m_document)
            m_document->UpdateAllViews(m_view, kHintSettings, static_cast<CObject*>(HintObject(-1)));
        return;
    }
    if (control == m_group[kGroupArm].get()) {
        if (FolderTransportMoving())
            return;
        {
            // The inner block limits the pause to the change itself; it is over before the strips
            // and views are refreshed.
            CTransportPauser pause(seq);
            ApplyToMembers(m_group[kGroupArm].get(), flipped);
        }
        RefreshStripsOf(m_view, Members());
        if (m_document)
            m_document->UpdateAllViews(m_view, 8, static_cast<CObject*>(HintObject(m_objectId)));
        return;
    }
    if (control == m_group[kGroupEcho].get()) {
        // Unlike arm, echo may be switched while the transport runs. This pause lasts until the
        // return and so covers the refresh as well.
        CTransportPauser pause(seq);
        ApplyToMembers(m_group[kGroupEcho].get(), flipped);
        RefreshStripsOf(m_view, Members());
        return;
    }
    if (control == m_archive.get()) {
        // A click while the transport moves archives nothing; the button is only set back to what
        // the members show.
        if (!FolderTransportMoving())
            ToggleArchive();
        else
            UpdateArchiveButton();
        return;
    }
    if (control == m_descriptionBox.get()) {
        EditDescription();
        return;
    }
    CTVStripBase::OnControlClicked(control, flags);
}

// Archives all members unless every one is archived already, in which case all are released. With
// two of three archived the command archives the third, and the next use releases all three. In an
// empty folder the loops have nothing to do.
void CTVFolderTrackStrip::ToggleArchive() {
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    const std::set<std::int32_t> members = Members();
    bool allArchived = true;
    for (std::int32_t id : members)
        if (CTrack* t = Member(id); t && t->GetStrip().archived == 0)
            allArchived = false;
    const BOOL archive = allArchived ? FALSE : TRUE;
    {
        // One guard spans the changes to all members, and the block ends it before the parts and
        // strips are read again.
        CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
        if (archive) {
            // Archiving clears solo and arm on each member, so both buttons are shown off at once,
            // silently. Their parts follow in RefreshMemberParts.
            m_group[kGroupSolo]->SetValue(0.0, FALSE);
            m_group[kGroupArm]->SetValue(0.0, FALSE);
        }
        platform::com::ComPtr<IParamConnectionGroups> groups;
        if (seq)
            seq->GetParamConnectionGroups(groups.GetAddressOf());
        for (std::int32_t id : members) {
            CTrack* track = Member(id);
            if (!track)
                continue;
            // Arm and solo are cleared directly on the track, past the parts and their bindings.
            // The connection groups are therefore told the value 0.0, so that other controls
            // connected to the same parameter can follow. This happens when releasing as well as
            // when archiving.
            if (track->GetStrip().recordArmed != 0) {
                track->SetRecordArm(FALSE);
                if (groups)
                    NotifyParamConnectionGroups(groups.Get(), &CTVTrackStrip::kTrackContainer, &CTVTrackStrip::kArmParam,
                                                0.0, id);
            }
            track->GetStrip().SetArchived(archive);
            if (track->GetStrip().solo != 0) {
                track->SetSolo(FALSE);
                if (groups)
                    NotifyParamConnectionGroups(groups.Get(), &CTVTrackStrip::kTrackContainer,
                                                &CTVTrackStrip::kSoloParam, 0.0, id);
            }
            // With nullptr as the sender no view is left out, so this pane gets the hint too.
            if (m_document)
                m_document->UpdateAllViews(nullptr, kHintSettings, static_cast<CObject*>(HintObject(id)));
        }
    }
    RefreshMemberParts();
    RefreshStripsOf(m_view, members);
}

// Works out from the members whether all, some or none are archived. With one of three archived,
// all is false and any is true: the button is on with the kArchivePartly picture, and mute, solo
// and arm stay visible. Only when all are archived are those three hidden. An empty folder counts
// as none, and a member without a track counts as not archived.
void CTVFolderTrackStrip::UpdateArchiveButton() {
    const std::set<std::int32_t> members = Members();
    bool all = !members.empty();
    bool any = false;
    for (std::int32_t id : members) {
        CTrack* t = Member(id);
        const bool archived = t && t->GetStrip().archived != 0;
        all = all && archived;
        any = any || archived;
    }
    for (int i : {kGroupMute, kGroupSolo, kGroupArm})
        m_group[static_cast<std::size_t>(i)]->SetVisible(all ? 0 : 1);
    // The second picture is the one for the on state. With no member archived the value below is
    // 0.0, so kArchiveOn is merely made ready for the next change.
    m_archive->SetBitmaps(kArchiveOff, all || !any ? kArchiveOn : kArchivePartly, 0);
    m_archive->SetValue(any ? 1.0 : 0.0, FALSE);
    InvalidateHost();
}

// Whether there are members is read from the mute button's parts, so this has to run after
// SyncMemberParts when the membership has changed.
void CTVFolderTrackStrip::EnableGroupButtons() {
    std::vector<std::int32_t> keys;
    m_group[kGroupMute]->GetPartKeys(&keys);
    const int on = keys.empty() ? 0 : 1;
    for (auto& b : m_group)
        b->EnableInput(on);
    m_archive->EnableInput(on);
}

// Copies the state of the tracks into the parts that exist, without adding or removing any. The
// values are set without notice; otherwise each one would go through OnControlValueChanged and be
// written back to its track.
void CTVFolderTrackStrip::RefreshMemberParts() {
    for (int i = 0; i < kGroupCount; ++i) {
        CNWPolyBitmapButton* button = m_group[static_cast<std::size_t>(i)].get();
        std::vector<std::int32_t> keys;
        button->GetPartKeys(&keys);
        for (std::int32_t key : keys)
            if (CNWOwnedControl* part = button->FindPart(key))
                part->SetValue(MemberState(i, Member(key)) ? 1.0 : 0.0, FALSE);
        button->UpdateFromParts();
    }
    UpdateArchiveButton();
}

// Recounts the members and also renews the description, so a hint that leads here updates both.
// When the folder is gone it returns FALSE and leaves the labels and the stored counts as they
// were.
BOOL CTVFolderTrackStrip::UpdateCountLabels() {
    CFolderTrack* folder = FolderOf(m_document, m_objectId);
    if (!folder)
        return FALSE;
    int counts[4] = {0, 0, 0, 0};
    CTVStateManager* manager = m_view ? m_view->GetStateManager() : nullptr;
    for (std::int32_t id : Members()) {
        CTrack* track = Member(id);
        if (!track)
            continue;
        // Each member falls into exactly one of these three counts, while the hidden count is
        // taken in addition. One MIDI track, two usable audio tracks and one unusable one, with
        // one of them hidden, give 1, 2, 1 and a hidden count of 1.
        if (!track->IsAudioTrack())
            ++counts[kCountMidi];
        else if (track->IsMidiPortUnavailable())
            ++counts[kCountUnavailable];
        else
            ++counts[kCountAudio];
        CStripSizeInfo info;
        // Without a state manager no member counts as hidden.
        if (manager && SUCCEEDED(manager->FindStripState(0, id, &info)) &&
            (info.hideFlags & CStripSizeInfo::kHiddenByUser) != 0)
            ++counts[kCountHidden];
    }
    // Label, text and count share one index, so the order of kCountStrings has to match the kCount
    // constants.
    for (int i = 0; i < 4; ++i) {
        CString text;
        text.Format(CString(resources::loadString(kCountStrings[i]).c_str()), counts[i]);
        m_labels[static_cast<std::size_t>(i)]->SetName(text);
        InvalidateControl(m_labels[static_cast<std::size_t>(i)].get());
    }
    // Both counts are kept for later: UpdateContextMenu uses the audio count for the send menu,
    // and painting uses the hidden count for the folder's line.
    m_audioCount = counts[kCountAudio];
    m_hiddenCount = counts[kCountHidden];
    CString description;
    folder->GetDescription(&description);
    m_descriptionBox->SetEditText(description);
    m_descriptionBox->SetName(description);
    InvalidateControl(m_descriptionBox.get());
    return TRUE;
}

void CTVFolderTrackStrip::UpdateSelectionState() {
    const std::set<std::int32_t> members = Members();
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    std::size_t selected = 0;
    for (std::int32_t id : members)
        if (selection && selection->CheckTrackSelected(id, FALSE))
            ++selected;
    const std::int32_t current = m_document ? m_document->GetCurrentTrack() : -1;
    m_currentMember = members.count(current) != 0 ? TRUE : FALSE;
    // Zero is tested first because an empty folder would otherwise pass the next test, 0 >= 0, and
    // be painted as fully selected. Two of three selected gives kSomeSelected.
    m_selection = selected == 0 ? kNoneSelected : selected >= members.size() ? kAllSelected : kSomeSelected;
}

BOOL CTVFolderTrackStrip::EditDescription() {
    CFolderTrack* folder = FolderOf(m_document, m_objectId);
    if (!folder)
        return FALSE;
    CString text;
    folder->GetDescription(&text);
    CPropText property(text, kDescriptionLimit);
    // When the editor reports no change to take over, the folder's text and the modified mark stay
    // untouched.
    if (!EditControlText(&property, m_descriptionBox->GetRect(), &text))
        return FALSE;
    // The folder may have gone while the editor was open.
    folder = FolderOf(m_document, m_objectId);
    if (!folder)
        return FALSE;
    // The returned text is cut once more, so the folder never stores more than kDescriptionLimit
    // characters from here.
    if (text.GetLength() > kDescriptionLimit)
        text = text.Left(kDescriptionLimit);
    folder->SetDescription(text);
    m_descriptionBox->SetEditText(text);
    m_descriptionBox->SetName(text);
    InvalidateControl(m_descriptionBox.get());
    MarkModified();
    return TRUE;
}

// Arms all members unless all are armed already. The decision is made in a loop of its own,
// because deciding while writing would let the members changed first influence the later ones. One
// armed and one unarmed member both end up armed; the next use disarms both.
void CTVFolderTrackStrip::ToggleMembersAutomationArm() {
    const std::set<std::int32_t> members = Members();
    bool allArmed = true;
    for (std::int32_t id : members)
        if (CTrack* t = Member(id); t && !t->GetStrip().IsAutomationRecordEnabled())
            allArmed = false;
    for (std::int32_t id : members)
        if (CTrack* t = Member(id))
            t->GetStrip().EnableAutomationRecord(allArmed ? FALSE : TRUE);
    if (m_document)
        m_document->UpdateAllViews(nullptr, kHintSettings, static_cast<CObject*>(HintObject(-1)));
}

void CTVFolderTrackStrip::SetMembersTrackFlag(BOOL on) {
    for (std::int32_t id : Members())
        if (CTrack* t = Member(id)) {
            // The hint follows the write and carries the member's id, so the receiver finds the
            // new state and knows which track it concerns.
            t->SetLayersOn(on ? 1 : 0);
            NotifyHost(kHintTrackFlag, HintObject(id));
        }
}

// Any hide flag counts here, while UpdateCountLabels counts only kHiddenByUser. The command to
// show the members can therefore be available although the hidden label says 0.
BOOL CTVFolderTrackStrip::HasHiddenMember() {
    CTVStateManager* manager = m_view ? m_view->GetStateManager() : nullptr;
    if (!manager)
        return FALSE;
    for (std::int32_t id : Members()) {
        CStripSizeInfo info;
        if (SUCCEEDED(manager->FindStripState(0, id, &info)) && info.hideFlags != 0)
            return TRUE;
    }
    return FALSE;
}

// Maps each hint to the smallest refresh that covers it, and passes every hint on to the base
// class afterwards, handled here or not.
void CTVFolderTrackStrip::OnViewHint(int hint) {
    switch (hint) {
        case 5:
        case 31:
        case 39:
            UpdateCountLabels();
            break;
        case 6:
            RefreshMemberParts();
            break;
        case 9:
            // The parts must be in line with the members first, since EnableGroupButtons looks at
            // the parts.
            SyncMemberParts();
            EnableGroupButtons();
            break;
        case 13:
        case 23:
            UpdateSelectionState();
            InvalidateHost();
            break;
        case 20:
            // The full refresh. Parts are added and removed before the buttons are enabled and the
            // values reread, because both of those steps work on the parts.
            UpdateSelectionState();
            SyncMemberParts();
            UpdateCountLabels();
            EnableGroupButtons();
            RefreshMemberParts();
            InvalidateHost();
            break;
        default:
            break;
    }
    CTVStripBase::OnViewHint(hint);
}

void CTVFolderTrackStrip::UpdateContextMenu(CMenu* menu) {
    CTVStripBase::UpdateContextMenu(menu);
    if (!menu)
        return;
    CSelection* selection = m_document ? m_document->GetSelection() : nullptr;
    const bool tracksSelected = selection && selection->IsAnyTrackSelected();
    const bool empty = Members().empty();
    // The member commands show the state of what they act on: the selection, else the members.
    auto check = [&](UINT id, int which) {
        // A which of -1 marks a command without a group button. Without selected tracks the
        // archive item takes its mark from the archive button, and the automation item is left
        // unchecked.
        BOOL on = FALSE;
        if (tracksSelected) {
            on = id == kCmdMute ? AreSelectedTracksMuted(selection)
                 : id == kCmdSolo ? AreSelectedTracksSoloed(selection)
                 : id == kCmdArm  ? AreSelectedTracksArmed(selection)
                 : id == kCmdArchive ? AreSelectedTracksArchived(selection)
                                     : AreSelectedTracksAutomationArmed(selection);
        } else if (which >= 0) {
            on = !empty && m_group[static_cast<std::size_t>(which)]->GetValue() >= 0.5 ? TRUE : FALSE;
        } else if (id == kCmdArchive) {
            on = m_archive->GetValue() >= 0.5 ? TRUE : FALSE;
        }
        ::CheckMenuItem(menu->GetSafeHmenu(), id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
        ::EnableMenuItem(menu->GetSafeHmenu(), id, MF_BYCOMMAND | (tracksSelected || !empty ? MF_ENABLED : MF_GRAYED));
    };
    check(kCmdMute, kGroupMute);
    check(kCmdSolo, kGroupSolo);
    check(kCmdArm, kGroupArm);
    check(kCmdArchive, -1);
    check(kCmdAutomationArm, -1);
    ::EnableMenuItem(menu->GetSafeHmenu(), kCmdShowMembers, MF_BYCOMMAND | (m_open && HasHiddenMember() ? MF_ENABLED : MF_GRAYED));
    // Moving tracks in needs a selected track that lies in no folder.
    bool outside = false;
    CSeq* seq = m_document ? m_document->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolderColl() : nullptr;
    // The loop ends at the first track that qualifies, and does not start when the selection, the
    // folders or the sequence are missing.
    for (std::int32_t i = 0; selection && folders && seq && i < seq->GetTrackCount(FALSE) && !outside; ++i) {
        CTrack* track = nullptr;
        std::int32_t in = -1;
        // The lookup is compared with S_OK and not tested with SUCCEEDED, so a success code such
        // as S_FALSE also counts as lying in no folder.
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track && selection->CheckTrackSelected(track->GetTrackId(), FALSE) &&
            folders->FindFolderOfTrack(track->GetTrackId(), &in) != S_OK)
            outside = true;
    }
    ::EnableMenuItem(menu->GetSafeHmenu(), kCmdMoveIntoFolder, MF_BYCOMMAND | (outside ? MF_ENABLED : MF_GRAYED));
    // The effects bypass needs an audio track among those it acts on, and shows whether any is
    // bypassed.
    BOOL hasAudio = FALSE;
    BOOL bypassed = FALSE;
    const std::int32_t current = m_document ? m_document->GetCurrentTrack() : -1;
    // Two questions in turn: the first call tells whether an audio track is concerned, and only if
    // so does the second one fetch the bypass state. Otherwise the item is greyed and unchecked.
    if (m_document && SUCCEEDED(ToggleTrackOutputState(m_document, current, m_objectId, &hasAudio, nullptr)) && hasAudio)
        ToggleTrackOutputState(m_document, current, m_objectId, nullptr, &bypassed);
    ::EnableMenuItem(menu->GetSafeHmenu(), kCmdEffectsBypass, MF_BYCOMMAND | (hasAudio ? MF_ENABLED : MF_GRAYED));
    ::CheckMenuItem(menu->GetSafeHmenu(), kCmdEffectsBypass, MF_BYCOMMAND | (bypassed ? MF_CHECKED : MF_UNCHECKED));
    // The add-send popup lists the project's aux buses; it offers nothing while recording or
    // when no member is an audio track that can be used.
    std::vector<std::pair<std::int32_t, CString>> buses;
    if (ITopologyManager* topology = seq ? seq->GetTopology() : nullptr) {
        std::uint32_t count = 0;
        // A failed call may have left something in count, so it is set back to 0 and the list
        // stays empty.
        if (FAILED(topology->GetBusCount(&count, 0)))
            count = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            IAudioBus* bus = nullptr;
            if (FAILED(topology->GetBusByIndex(k, 0, &bus)) || !bus)
                continue;
            std::u16string name;
            topology->GetBusName(bus->GetId(), &name);
            buses.emplace_back(bus->GetId(), CString(name.c_str()));
        }
    }
    // Must come before the send menu is filled, because that decides by m_audioCount, which is
    // renewed here.
    UpdateCountLabels();
    track_sends::FillAddSendMenu(menu->GetSafeHmenu(), kAddSendPosition, buses,
                                 track_inputs::IsRecording() || m_audioCount == 0);
    ::EnableMenuItem(menu->GetSafeHmenu(), kCmdInsertFolder,
                     MF_BYCOMMAND | (track_inputs::IsRecording() ? MF_GRAYED : MF_ENABLED));
    // The meter items speak for the members' audio strips.
    auto* pane = dynamic_cast<CTrackView*>(m_view);
    // False when there is no pane, and the && in the loop below then keeps the null pointer from
    // being used.
    const bool audioMembers = pane && pane->FolderHasAudioStrip(m_objectId);
    for (const UINT item : {kCmdPlaybackMeters, kCmdInputMeters}) {
        const int which = item == kCmdPlaybackMeters ? 0 : 1;
        const bool on = audioMembers && !pane->AreFolderAudioMetersOff(m_objectId, which);
        ::EnableMenuItem(menu->GetSafeHmenu(), item, MF_BYCOMMAND | (audioMembers ? MF_ENABLED : MF_GRAYED));
        ::CheckMenuItem(menu->GetSafeHmenu(), item, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    }
}

// Writes a record of 28 bytes ahead of the base class's state: the 16-byte id, then three words at
// offsets 16, 20 and 24, holding 0, the open flag and m_reserved. LoadState reads them in the same
// order.
BOOL CTVFolderTrackStrip::SaveState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t record[28];
    std::memcpy(record, &kFolderStateId, 16);
    PutFolderWord(record + 16, 0);
    PutFolderWord(record + 20, m_open ? 1 : 0);
    // This word is only carried along: LoadState keeps what it found, and it is written back
    // unchanged.
    PutFolderWord(record + 24, static_cast<std::uint32_t>(m_reserved));
    if (file->Write(record, sizeof record) != S_OK)
        return FALSE;
    return CTVStripBase::SaveState(file);
}

// Accepts a state with or without the folder record. The record is recognised by its id, and in
// either case the base class goes on to read its own part.
BOOL CTVFolderTrackStrip::LoadState(CFile* file) {
    if (!file)
        return FALSE;
    std::uint8_t head[16];
    const std::uint32_t got = file->Read(head, 16);
    if (got == 16 && std::memcmp(head, &kFolderStateId, 16) == 0) {
        std::uint8_t fields[12];
        const std::uint32_t n = file->Read(fields, 4);
        if (n == 4 && GetFolderWord(fields) == 0) {
            // A cut record keeps the open flag as it was.
            if (file->Read(fields + 4, 8) == 8) {
                m_open = GetFolderWord(fields + 4) != 0 ? TRUE : FALSE;
                m_reserved = static_cast<std::int32_t>(GetFolderWord(fields + 8));
            }
        }
    } else {
        // What was read belongs to the base class's state, so the file goes back by exactly the
        // number of bytes obtained: 16 after a different id, or 9 when only 9 were left.
        file->Seek(-static_cast<std::int64_t>(got));
    }
    return CTVStripBase::LoadState(file);
}

void CTVFolderTrackStrip::PaintHeader(CDC* dc) {
    if (!dc->RectVisible(&m_header))
        return;
    // The header's tiles (bluer while the current track is a member); while members are
    // selected the selection area left of the icon has tiles of its own, darker when all are.
    const int tilesFrom = m_selection != kNoneSelected ? kSelectionAreaRight : m_header.left;
    TileHeader(dc, m_currentMember ? kCurrentTilePicture : kTilePicture, tilesFrom, m_header.right, m_header.top,
               kHeaderHeight);
    if (m_selection != kNoneSelected)
        TileHeader(dc, m_selection == kAllSelected ? kAllSelectedTilePicture : kSomeSelectedTilePicture,
                   m_header.left, kSelectionAreaRight, m_header.top, kHeaderHeight);
    if (m_bottomEnabled)
        DrawSeparator(dc, kSelectionAreaRight - 1, m_header.top + 2, m_header.top + kHeaderHeight - 2);
    // The folder icon, open or closed, its light grey left out.
    CBitmap icon;
    BITMAP info{};
    // If the picture cannot be loaded or measured, the icon is left out and the rest of the header
    // is still painted.
    if (m_topEnabled && icon.LoadBitmap(m_open ? kOpenIconPicture : kClosedIconPicture) &&
        ::GetObjectW(icon.m_hObject, sizeof info, &info)) {
        CDC memory;
        memory.CreateCompatibleDC(dc);
        HGDIOBJ old = memory.SelectObject(icon);
        ::TransparentBlt(dc->GetSafeHdc(), m_icon.left, m_icon.top, m_icon.right - m_icon.left,
                         m_icon.bottom - m_icon.top, memory.GetSafeHdc(), 0, 0, info.bmWidth, info.bmHeight,
                         RGB(192, 192, 192));
        // The old bitmap goes back in before the memory DC and the icon are destroyed, because GDI
        // does not delete a bitmap that is still selected into a DC.
        memory.SelectObject(old);
    }
    if (m_name) {
        m_name->SetColors(GetColorFromTable(190), GetColorFromTable(191));
        // The line is drawn only when there is room between name and archive button: with the name
        // ending at 100 the button must start at 107 or later, and the line stands at 104.
        if (m_name->IsVisible() && m_archive && m_name->GetRect().right + 6 < m_archive->GetRect().left)
            DrawSeparator(dc, m_name->GetRect().right + 4, m_header.top + 2, m_header.top + kHeaderHeight - 2);
    }
}

LRESULT CTVFolderTrackStrip::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Computed for every message but meaningful only for the mouse messages, whose lParam holds
    // client coordinates.
    const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    const bool onIcon = at.x >= m_icon.left && at.x < m_icon.right && at.y >= m_icon.top && at.y < m_icon.bottom;
    switch (message) {
        case WM_LBUTTONDOWN:
            // The icon works like a button: the press is remembered here, and the folder toggles
            // only if the release also falls on the icon. A release elsewhere is swallowed without
            // effect.
            m_iconPressed = onIcon ? TRUE : FALSE;
            if (onIcon)
                return 0;
            break;
        case WM_LBUTTONUP:
            if (m_iconPressed) {
                m_iconPressed = FALSE;
                if (onIcon)
                    ToggleOpen();
                return 0;
            }
            break;
        case WM_LBUTTONDBLCLK: {
            // A double click on the icon must not open the properties. It also leaves
            // m_iconPressed unset, so the release that follows does not toggle the folder a second
            // time.
            if (onIcon)
                return 0;
            // Outside every control and the borders and selection area, the folder's properties.
            const int area = HitTestArea(at);
            if (area != kAreaTopBorder && area != kAreaBottomBorder && area != kAreaBottom && !ControlFromPoint(at)) {
                EditProperties();
                return 0;
            }
            break;
        }
        case WM_PAINT: {
            // CPaintDC validates the update region, and the case returns without the base class,
            // so everything has to be painted here. The background goes first and the controls are
            // drawn over it.
            CPaintDC dc(this);
            RECT client{};
            GetClientRect(&client);
            dc.FillSolidRect(&client, GetColorFromTable(72));
            PaintHeader(&dc);
            // The folder's extent: a line down the strip while it is open and shows members.
            if (m_open) {
                std::vector<std::int32_t> keys;
                m_group[kGroupMute]->GetPartKeys(&keys);
                // At least one member must be visible: with three parts the line is drawn for up
                // to two hidden members and left out for three. The hidden count is the one from
                // the last UpdateCountLabels.
                if (!keys.empty() && m_hiddenCount < static_cast<int>(keys.size())) {
                    const RECT column{client.left, m_header.bottom, client.left + kIconSize / 2, client.bottom};
                    dc.FillSolidRect(&column, GetColorFromTable(96));
                    const RECT line{kIconSize / 2, m_header.bottom, kIconSize / 2 + 1, client.bottom};
                    dc.FillSolidRect(&line, GetColorFromTable(195));
                }
            }
            DrawHeaderControls(&dc, &client);
            DrawBodyControls(&dc, &client);
            DrawFocusMark(&dc);
            return 0;
        }
        default:
            break;
    }
    return CTVStripBase::WindowProc(message, wParam, lParam);
}

namespace {

CString FolderString(UINT id) { return CString(resources::loadString(id).c_str()); }

}  // namespace

// Returns FALSE for controls it has no text for, which makes FolderTipped fall back to the base
// class's tip.
BOOL CTVFolderTrackStrip::GetControlTipText(CNWControl* control, CString* text) {
    constexpr UINT kStateOn = 18268, kStateOff = 18269;
    constexpr UINT kMuteOn = 17528, kMuteOff = 17529, kSolo = 17346, kArm = 17347, kEchoOn = 18443,
                   kEchoOff = 18444, kArchive = 17921, kDescription = 17922;
    if (!control || !text)
        return FALSE;
    // Solo, arm and archive share one format text each, into which the word for on or off is
    // inserted; mute and echo have a complete text for each state instead.
    const bool on = control->GetValue() >= 0.5;
    const CString state(FolderString(on ? kStateOn : kStateOff));
    if (control == m_group[kGroupMute].get()) {
        *text = FolderString(on ? kMuteOn : kMuteOff);
    } else if (control == m_group[kGroupSolo].get()) {
        text->Format(FolderString(kSolo), state.GetString());
    } else if (control == m_group[kGroupArm].get()) {
        text->Format(FolderString(kArm), state.GetString());
    } else if (control == m_group[kGroupEcho].get()) {
        *text = FolderString(on ? kEchoOn : kEchoOff);
    } else if (control == m_archive.get()) {
        text->Format(FolderString(kArchive), state.GetString());
    } else if (control == m_descriptionBox.get()) {
        *text = FolderString(kDescription);
    } else {
        return FALSE;
    }
    return TRUE;
}

void CTVFolderTrackStrip::ShowControlStatus(CNWControl* control) {
    CQuorvaneApp* app = GetQuorvaneApp();
    // Without an application object the mode is 0 and the method ends at the next test, so app is
    // known to be valid where it is used further down.
    const std::uint32_t mode = app ? app->GetAccessibilityMode() : 0;
    if (!control || mode == 0)
        return;
    // Only the controls listed here have their text shown; the count labels, for instance, are
    // passed over.
    const bool hinted = std::any_of(m_group.begin(), m_group.end(), [control](const auto& b) { return b.get() == control; }) ||
                        control == m_archive.get() || control == m_descriptionBox.get() || control == m_name.get() ||
                        control == static_cast<CNWControl*>(GetMinimizeButton()) ||
                        control == static_cast<CNWControl*>(GetMaximizeButton());
    if (!hinted)
        return;
    CString tip;
    control->GetToolTipText(&tip);
    CString text = tip;
    // A tip that already starts with @ is used as it is. Any other gets the folder's name
    // appended, so the tip Mute in a folder called Drums becomes Mute@Drums.
    if (tip.IsEmpty() || tip.GetString()[0] != u'@')
        text.Format(u"%s@%s", tip.GetString(), GetName().GetString());
    // Mode 1 puts the text into the parent window's title; every other nonzero mode sends it to
    // the application's hint window.
    if (mode == 1) {
        if (CWnd* parent = GetParent())
            parent->SetWindowText(text.GetString());
        return;
    }
    app->SetHintWindowText(text.GetString());
}
