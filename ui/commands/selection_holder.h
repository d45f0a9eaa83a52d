// The project document's selection holder: the track and event selection of its project, kept
// over the project for the document's life (the document builds a new holder when it replaces
// its project). Its refresh recomputes the selection's summary and tells the document's views;
// deleted tracks leave the selection when the document says so (hint 20). The application
// registers the factory with the shell. User-interface thread only.
#pragma once

#include "interfaces/selection_holder.h"
#include "ui/commands/selection.h"

class CTrkEvtSelectionHolder final : public ISelectionHolder {
public:
    CTrkEvtSelectionHolder(CSeq* seq, IProjectDocument* document);

    CSelection* GetSelection() override { return &m_selection; }
    CTrkEvtSelection& GetTrkEvtSelection() { return m_selection; }
    void Refresh(std::int32_t argument) override;
    void OnDocumentHint(std::int32_t hint, std::intptr_t argument) override;
    void DropContents() override;
    void SetTimeServer(ITimeServer* server) override;
    // Edit commands run; any other record is refused.
    BOOL RunInteractive(CUndoAction* command) override;
    BOOL GetSelectedRange(std::int64_t* from, std::int64_t* thru) override;
    BOOL ContainsClip(CStream* clip) override { return m_selection.IsStreamSelected(clip) ? TRUE : FALSE; }

private:
    CSeq* m_seq;
    IProjectDocument* m_document;
    CTrkEvtSelection m_selection;
};

class CTrkEvtSelectionHolders final : public ISelectionHolderFactory {
public:
    ISelectionHolder* CreateSelectionHolder(CSeq* seq, IProjectDocument* document) override {
        return seq ? new CTrkEvtSelectionHolder(seq, document) : nullptr;
    }
};

// The program's one factory of selection holders.
CTrkEvtSelectionHolders& GetSelectionHolders();
