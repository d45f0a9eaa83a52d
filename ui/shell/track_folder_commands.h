// The project document's undoable operations on track folders, track order, new tracks and track
// outputs, as the track view's strips ask for them, and the three undo records of the folder
// operations: a change of the row order, tracks moving into or out of a folder, a new folder. Each operation applies one composite record and
// pushes it onto the document's undo history only when every step succeeded; a step that fails
// undoes what was applied before. The records' bodies are the edit commands' (ITrackFolderEdits,
// registered by the application). User-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "interfaces/track_folder_edits.h"
#include "interfaces/undo_action.h"

class IProjectDocument;
class IUserPrompt;

// The edit commands' folder operations; null until the application registers them.
void SetTrackFolderEdits(ITrackFolderEdits* edits);
ITrackFolderEdits* GetTrackFolderEdits();

// Undo-record states.
inline constexpr std::int32_t kRecordNew = 0;
inline constexpr std::int32_t kRecordDone = 1;
inline constexpr std::int32_t kRecordUndone = 2;

class CCmdTrackOrder final : public CUndoAction {
public:
    CCmdTrackOrder(IProjectDocument* doc, std::vector<std::int32_t> oldOrder, std::vector<std::int32_t> newOrder,
                   std::int32_t reorder, std::int32_t notify);
    // The text of menu command 32932 in the main window's menu.
    CString GetName() override;
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    BOOL Undo() override;
    BOOL Redo() override;
    // Gives the project an order; the state becomes done when it took it.
    BOOL ApplyOrder(const std::vector<std::int32_t>& order);
    std::int32_t GetState() const { return m_state; }

private:
    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::vector<std::int32_t> m_oldOrder;
    std::vector<std::int32_t> m_newOrder;
    std::int32_t m_reorder;
    std::int32_t m_notify;
};

class CCmdMoveToFromFolder final : public CUndoAction {
public:
    // Folder ids -1: none.
    CCmdMoveToFromFolder(std::set<std::int32_t> tracks, IProjectDocument* doc, std::int32_t from, std::int32_t to);
    CString GetName() override { return CString(); }
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    // Only from a new record.
    BOOL Apply();
    // Only from done, and from undone.
    BOOL Undo() override;
    BOOL Redo() override;
    std::int32_t GetState() const { return m_state; }

private:
    BOOL Move(std::int32_t from, std::int32_t to);

    std::set<std::int32_t> m_tracks;
    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::int32_t m_from;
    std::int32_t m_to;
};

class CCmdInsertFolder final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameText = 18493;
    CCmdInsertFolder(IProjectDocument* doc, std::int32_t row, const CString& name = CString(),
                     const CString& description = CString());
    CString GetName() override;
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    // Makes the folder afresh (a new id).
    BOOL DoInsert();
    BOOL Undo() override;
    // Makes the folder (again, with its id once it has one).
    BOOL Redo() override;
    std::int32_t GetFolderId() const { return m_folderId; }
    std::int32_t GetState() const { return m_state; }

private:
    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::int32_t m_folderId = -1;
    std::int32_t m_row;
    CString m_name;
    CString m_description;
};

// Undo names of the operations.
inline constexpr std::uint32_t kMoveIntoFolderName = 17887;
inline constexpr std::uint32_t kMoveOutOfFolderName = 17886;

// The selected tracks (selected, or the current one) that are in no folder move into the folder
// (-1: a new folder at the current track's row, or at the first moved track's row when several
// move), right after its last member. S_OK; E_FAIL when nothing moves or a step is refused; the
// folder look-up's status for an unknown folder.
HRESULT MoveTracksIntoFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId);
// The folder's selected members move out of it, just above the folder row.
HRESULT MoveTracksOutOfFolder(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId);

inline constexpr std::uint32_t kInsertAudioTrackName = 18225;
inline constexpr std::uint32_t kInsertMidiTrackName = 18226;

// A new audio or MIDI track at a position of the track order (the track count: after the last),
// unmuted, as one undo step. `inHeader` says whether the user asked from a strip's header; the
// track's place does not depend on it. With a folder id (-1: none) the track joins that folder.
// A new audio track switches a project on the internal clock to the audio clock while the
// transport is stopped (the document is then modified). S_OK, or E_FAIL when refused.
HRESULT InsertAudioTrackAt(IProjectDocument* doc, std::int32_t position, BOOL inHeader, std::int32_t folderId);
HRESULT InsertMidiTrackAt(IProjectDocument* doc, std::int32_t position, BOOL inHeader, std::int32_t folderId);

// Output choices of AssignTrackOutputs besides a bus index.
inline constexpr std::int32_t kOutputNewBus = -1;
inline constexpr std::int32_t kOutputNewMainBus = -2;
// Asked when some tracks cannot reach the chosen output (the output's name and their names).
inline constexpr std::uint32_t kUnreachableOutputQuestion = 17657;

// Routes the main output of the folder's audio tracks (folder -1, or a selection holding tracks:
// the selected audio tracks) to the output with that index among the project's aux and output
// buses, or to a new bus (kOutputNewBus, kOutputNewMainBus). When some tracks cannot reach the
// output the user is asked first; anything but Yes leaves every track as it was (S_FALSE).
HRESULT AssignTrackOutputs(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t output,
                           std::int32_t folderId, IUserPrompt* prompt);

// Sends added to one bus from several tracks, as one undo step: undone, the sends go (and the bus
// when the step made it); redone, they are made again (a bus made anew gets a new id). Each send
// is announced with hint 22 and its node, a bus made or removed with hint 21.
class CCmdAddSends final : public CUndoAction {
public:
    static constexpr std::uint32_t kNameText = 18227;
    // `busId` -1: the step makes a bus of `newBusFlags` (1 a stereo bus, 3 a surround bus).
    CCmdAddSends(IProjectDocument* doc, std::vector<std::int32_t> nodes, std::int32_t busId, std::uint32_t newBusFlags);
    CString GetName() override;
    BOOL IsDone() override { return m_state == kRecordDone; }
    BOOL IsUndone() override { return m_state == kRecordUndone; }
    // Only from a new record; a failing step takes back what it made.
    BOOL Apply();
    BOOL Undo() override;
    BOOL Redo() override;
    std::int32_t GetBusId() const { return m_busId; }
    // The sends made: (node, output stream) pairs in track order.
    const std::vector<std::pair<std::int32_t, std::int32_t>>& GetSends() const { return m_sends; }

private:
    BOOL Add();
    BOOL Remove();

    IProjectDocument* m_doc;
    std::int32_t m_state = kRecordNew;
    std::vector<std::int32_t> m_nodes;
    std::int32_t m_busId;
    std::uint32_t m_newBusFlags;
    bool m_makesBus;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_sends;
};

// Destinations of AddSendsToBus besides a bus id.
inline constexpr std::int32_t kSendToNewBus = -1;
inline constexpr std::int32_t kSendToNewSurroundBus = -2;

// Adds a send to the bus with that id (or to a new stereo or surround bus) on every audio track
// of the folder, or with folder -1 on the current and the selected audio tracks, as one undo
// step (CCmdAddSends). The tracks that cannot send there (they send to it
// already, or it feeds them) are named in a question first; anything but Yes changes nothing
// (S_FALSE). S_OK also when no track was left; E_FAIL when a send was refused.
HRESULT AddSendsToBus(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t busId, std::int32_t folderId,
                      IUserPrompt* prompt);

// The effects bypass of the folder's tracks (no folder, or a selection holding tracks: the selected
// audio tracks). With `hasAudio`: whether there is a track it applies to; with `bypassed`: whether
// any of them has its effects bypassed; with neither, every one of them is switched to the opposite
// of that (hint 24). Nothing changes while asking. E_INVALIDARG when both are asked.
HRESULT ToggleTrackOutputState(IProjectDocument* doc, std::int32_t currentTrack, std::int32_t folderId,
                               BOOL* hasAudio, BOOL* bypassed);
