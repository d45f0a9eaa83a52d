// The project document's edit-menu rows of the edit commands' library: the update rules every
// edit item asks (the enable tests), the pattern by which a menu handler runs a new command, the
// undo history's items (Undo, Redo with the record's name, the history dialog), Select All and
// Select by Time. The application registers InstallDocCommandRows with the shell, so that every
// new project document carries these rows in its command table; later commands add their rows
// the same way. User-interface thread only.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "platform/system/win_scalars.h"

class CCmdUI;
class CMainFrame;
class CQuorvaneMFCDoc;
class CSelection;
class CSeq;
class CUndoAction;

namespace commands {

// Command ids of the rows built here.
inline constexpr UINT kCmdUndo = 57643;
inline constexpr UINT kCmdRedo = 57644;
inline constexpr UINT kCmdUndoHistory = 32836;
// The SoundFont banks dialog; the views update with hint 25 after it.
inline constexpr UINT kCmdSoundFonts = 32843;
inline constexpr std::intptr_t kSoundFontsHint = 25;
inline constexpr UINT kCmdSlide = 32835;
inline constexpr UINT kCmdSelectAll = 33589;
inline constexpr UINT kCmdSelectByTime = 32847;
inline constexpr UINT kCmdGlobalOptions = 34098;
inline constexpr UINT kCmdCopy = 57634;
inline constexpr UINT kCmdCut = 57635;
inline constexpr UINT kCmdDelete = 32800;
// The tempo dialogs the time views register (ITimeViewDialogs); the series is off while the
// transport runs.
inline constexpr UINT kCmdTempo = 32893;
inline constexpr UINT kCmdSeriesOfTempos = 32898;

// The enable tests of the edit items; each is FALSE while recording and for a null selection.
// Copy: selected audio, MIDI or envelope nodes, or tempo, meter or marker entries in From..Thru.
BOOL CanCopySelection(CSelection* selection);
// Cut: selected events, or From before Thru.
BOOL CanCutSelection(CSelection* selection);
// Delete: FALSE while recording; TRUE for a selection without a time range, else exactly when
// From lies before Thru.
BOOL SelectionStartsBeforeEnd(CSelection* selection);
// Audio processing: selected audio events.
BOOL CanProcessSelectedAudio(CSelection* selection);
// Quantize: selected events, not all of them inside loop clips.
BOOL CanQuantizeSelection(CSelection* selection);
// Length: selected events, none in a loop clip.
BOOL CanChangeLength(CSelection* selection);
BOOL CanEditSelectedEvents(CSelection* selection);
BOOL CanFitSelection(CSelection* selection);
// Insert controllers: a selected track (whole or through events) that is not an audio track.
BOOL CanInsertControllers(CSelection* selection);
// Unlink: not recording, and a selected clip shares its event data.
BOOL CanUnlinkClips(CSelection* selection);
// Slide: selected events, or marker entries in From..Thru.
BOOL CanSlideSelection(CSelection* selection);

// Selected events exist, all in streams that loop; some selected event lies in such a stream.
BOOL AllSelectionInLoopClips(CSelection* selection);
BOOL HasLoopClipSelection(CSelection* selection);

// The handler pattern: the command is made (a failed allocation gives null) and handed to the
// document, which runs it on its selection and keeps it on the undo history when it is done,
// deleting it otherwise. The handler never touches it afterwards.
template <class Command, class... Args>
void RunNewCommand(CQuorvaneMFCDoc& doc, Args&&... args);
void ExecuteOnDocument(CQuorvaneMFCDoc& doc, CUndoAction* command);

// The history items: TRUE when the item is enabled (neither recording nor a start pending).
BOOL CanUndoNow(CQuorvaneMFCDoc& doc);
BOOL CanRedoNow(CQuorvaneMFCDoc& doc);
BOOL CanShowHistoryNow(CQuorvaneMFCDoc& doc);
// Undo and Redo, then the automation groups follow the project's now time.
void UndoOnDocument(CQuorvaneMFCDoc& doc);
void RedoOnDocument(CQuorvaneMFCDoc& doc);
// The automation groups of the project jump to its now time (start and end both now).
void ResyncAutomationToNow(CSeq* seq);
// Every track selected: nothing is; otherwise every track with the whole time range.
void SelectAllOrNone(CQuorvaneMFCDoc& doc);
// The select-by-time dialog over the selection's From and Thru; OK re-selects the range.
void SelectByTime(CQuorvaneMFCDoc& doc);

// The global options sheet opened on a page; the preferences library registers it. Without one
// the item is disabled.
using GlobalOptionsRunner = void (*)(CMainFrame* frame, int page);
void SetGlobalOptionsRunner(GlobalOptionsRunner runner);

// Adds the rows to a new document's command table.
void InstallDocCommandRows(CQuorvaneMFCDoc& doc);

template <class Command, class... Args>
void RunNewCommand(CQuorvaneMFCDoc& doc, Args&&... args) {
    ExecuteOnDocument(doc, new (std::nothrow) Command(std::forward<Args>(args)...));
}

}  // namespace commands
