// The project document's selection holder: the document's track and event selection over its
// project, with the summaries of the last two announcements (the document builds a new holder
// when it replaces its project). Announcing a change refreshes the summaries and sends the
// document's views hint 13 with both; deleted tracks leave the selection when the document is
// about to send hint 20. The application registers the factory with the shell.
// User-interface thread only.
#pragma once

#include <memory>

#include "interfaces/selection_holder.h"
#include "ui/commands/selection.h"

class CTrkEvtSelectionHolder final : public ISelectionHolder {
public:
    // Owns the selection, which may be null (it could not be made): every operation then does
    // what it can without one.
    CTrkEvtSelectionHolder(IProjectDocument* document, CTrkEvtSelection* selection);
    ~CTrkEvtSelectionHolder();

    CSelection* GetSelection() override { return m_selection.get(); }
    CTrkEvtSelection* GetTrkEvtSelection() { return m_selection.get(); }
    const CSelectionSummary* GetSummaries() const override { return m_summaries; }
    void NotifySelectionChanged(void* sender) override;
    void ForwardTracksDeletedHint(std::int32_t hint, std::intptr_t argument) override;
    void DropContents() override;
    void SetTimeServer(ITimeServer* server) override;
    // Edit commands run; any other record is refused.
    BOOL RunInteractive(CUndoAction* command) override;
    BOOL GetSelectedRange(std::int64_t* from, std::int64_t* thru) override;
    BOOL ContainsClip(CStream* clip) override {
        return m_selection && m_selection->IsStreamSelected(clip) ? TRUE : FALSE;
    }
    BOOL HasSelectedAudioEvents() override {
        return m_selection && m_selection->HasSelectedAudioEvents() ? TRUE : FALSE;
    }
    BOOL GetTimeRange(CXTime* from, CXTime* thru) override;
    BOOL SetTimeRange(const CXTime& from, const CXTime& thru) override;

    // The previous summary takes the current one; the current one then describes the
    // selection (empty with times 0 without one).
    void RefreshSelectionSummary(CTrkEvtSelection* selection);

private:
    IProjectDocument* m_document;
    std::unique_ptr<CTrkEvtSelection> m_selection;
    // Previous, then current.
    CSelectionSummary m_summaries[2];
};

class CTrkEvtSelectionHolders final : public ISelectionHolderFactory {
public:
    ISelectionHolder* InitSelectionHolder(IProjectDocument* document) override;
    void FreeSelectionHolder(ISelectionHolder* holder) override;
};

// The program's one factory of selection holders.
CTrkEvtSelectionHolders& GetSelectionHolders();
