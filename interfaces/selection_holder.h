// ISelectionHolder: the project document's holder of its selection and of the summaries of the
// selection as it was announced. Whoever changes the selection asks the document to announce
// it; the holder then refreshes its summaries and the document's views hear hint 13 with both,
// previous first. The document hands the holder every hint before its views hear it, so that
// tracks the project deleted (hint 20) leave the selection first. The edit commands' library
// makes holders through the factory the application registers.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/system/win_scalars.h"

class CSelection;
class CStream;
class CUndoAction;
class CXTime;
class IProjectDocument;
struct ITimeServer;

// What a selection announcement says: the ids of the tracks that counted as selected (whole or
// through selected events), in the project's track order, and From and Thru as 48.16 fixed-point ticks. A new summary is empty with
// both times 0.
struct CSelectionSummary {
    std::vector<std::int32_t> trackIds;
    std::int64_t fromTicks = 0;
    std::int64_t thruTicks = 0;
};

class ISelectionHolder {
public:
    // The argument of hint 13: the address of two summaries, previous then current.
    static constexpr std::int32_t kHintSelectionChanged = 13;
    static constexpr std::int32_t kHintTracksDeleted = 20;

    // The selection; null only when it could not be made.
    virtual CSelection* GetSelection() = 0;
    // The two summaries, previous then current.
    virtual const CSelectionSummary* GetSummaries() const = 0;
    // Refreshes the summaries, then the document tells its views (hint 13, from `sender`, a view
    // or null).
    virtual void NotifySelectionChanged(void* sender) = 0;
    // Every hint the document is about to send its views: tracks deleted (hint 20) leave the
    // selection with their streams' event sets; other hints are ignored.
    virtual void ForwardTracksDeletedHint(std::int32_t hint, std::intptr_t argument) = 0;
    // Lets go of every stream's events (before streams leave the project).
    virtual void DropContents() = 0;
    // Converts times with `server` from now on.
    virtual void SetTimeServer(ITimeServer* server) = 0;
    // Runs an edit command on the selection, as the user asked for it (it may ask questions and
    // be cancelled); TRUE when it ran. The caller keeps the command.
    virtual BOOL RunInteractive(CUndoAction* command) = 0;
    // What play selection asks: FALSE when no event of any stream is selected, else TRUE with
    // the selection's time range (48.16 ticks); and whether a clip is part of the selection.
    virtual BOOL GetSelectedRange(std::int64_t* from, std::int64_t* thru) = 0;
    virtual BOOL ContainsClip(CStream* clip) = 0;
    // Whether some stream of the selection has a selected audio event (the loop construction
    // view opens only then).
    virtual BOOL HasSelectedAudioEvents() = 0;
    // The selection's time range From..Thru, whether or not anything is selected; FALSE
    // without a selection.
    virtual BOOL GetTimeRange(CXTime* from, CXTime* thru) = 0;
    // Sets From..Thru; what is selected stays. FALSE without a selection. The caller announces
    // the change.
    virtual BOOL SetTimeRange(const CXTime& from, const CXTime& thru) = 0;

protected:
    ~ISelectionHolder() = default;
};

class ISelectionHolderFactory {
public:
    // A holder of an empty selection over the document's project (From = Thru = the project's
    // Now) with empty summaries; freed with FreeSelectionHolder. Its selection is null when it
    // could not be made; null when not even the holder could be.
    virtual ISelectionHolder* InitSelectionHolder(IProjectDocument* document) = 0;
    // Deletes the selection (its observers hear of it) and the summaries. Null does nothing.
    virtual void FreeSelectionHolder(ISelectionHolder* holder) = 0;

protected:
    ~ISelectionHolderFactory() = default;
};
