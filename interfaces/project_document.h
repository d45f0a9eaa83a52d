// IProjectDocument: a project document as the data model and the edit
// commands reach it: its project, undo history, current selection and the
// update notices to its views. The application shell implements it; the
// sequence's document registry (ISeqDocuments::GetDocFromSeq) finds it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

class CSeq;
class CSelection;
class CUndoHistory;
class IEnvelopeManager;
struct ITimeServer;

class IProjectDocument {
public:
    // Update hints the journal and the commands send.
    static constexpr std::int32_t kHintMarkers = 1;
    static constexpr std::int32_t kHintTempoMap = 2;
    static constexpr std::int32_t kHintMeterMap = 3;
    static constexpr std::int32_t kHintTrackExchanged = 6;
    static constexpr std::int32_t kHintTrackTouched = 15;
    static constexpr std::int32_t kHintStreamLeaves = 17;
    static constexpr std::int32_t kHintTrackLeaves = 19;
    static constexpr std::int32_t kHintTrackListChanged = 20;
    // The envelopes shown in the track view changed.
    static constexpr std::int32_t kHintEnvelopesShown = 32;

    virtual CSeq* GetSeq() = 0;
    virtual CUndoHistory* GetUndoHistory() = 0;
    // The document's track and event selection, or null.
    virtual CSelection* GetSelection() = 0;
    // The document's envelope manager; null while it has none.
    virtual IEnvelopeManager* GetEnvelopeManager() = 0;
    // Tells every view; `argument` is a track id, -1 or an object's address,
    // as the hint says.
    virtual void Notify(void* sender, std::int32_t hint, std::intptr_t argument) = 0;
    // The project changed in a way no hint tells (it is to be saved).
    virtual void MarkModified() = 0;
    // The selection changed: the selection holder refreshes its summaries and the views hear
    // of it (hint 13), `sender` being the view that changed it, or null.
    virtual void NotifySelectionChanged(void* sender) = 0;
    // The selection lets go of everything it holds (before streams leave
    // the project). A document without a selection does nothing.
    virtual void DropSelectionContents() {}
    // The selection converts times with `server` from now on (a project
    // that was handed a new time server). A document without a selection
    // does nothing.
    virtual void SetSelectionTimeServer(ITimeServer* server) { (void)server; }
    // Selecting a clip selects the shown parameter envelopes over it too;
    // on unless the user turned it off.
    virtual bool GetSelectEnvelopesWithClips() { return true; }
    // The selected track ids of the view that owns the keyboard focus, when
    // that is one of this document's views other than its first; false (ids
    // untouched) when there is no such view.
    virtual bool GetFocusedViewSelectedTrackIds(std::vector<std::int32_t>* ids) {
        (void)ids;
        return false;
    }

protected:
    ~IProjectDocument() = default;
};
