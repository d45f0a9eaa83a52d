// A project document for the edit commands and the undo records: it owns an
// undo history, holds the selection the test gives it, and writes every
// update notice it gets into a list. Given a selection holder it uses it as
// the program's document does: the holder hears every hint before the notice
// is written, and announces selection changes. It registers itself as the
// documents' list, answering for its own project only. Test thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "interfaces/project_document.h"
#include "interfaces/selection_holder.h"
#include "interfaces/seq_documents.h"
#include "model/seq/seq_services.h"
#include "model/undo/undo_history.h"

namespace vexil_test {

class FakeProjectDocument : public IProjectDocument, public ISeqDocuments {
public:
    // One notice: the hint and its argument; hint 13 stands for a
    // selection-changed notice, 30 and 31 for the edit bracket's notices.
    using Notice = std::pair<std::int32_t, std::intptr_t>;
    static constexpr std::int32_t kSelectionChanged = 13;

    explicit FakeProjectDocument(CSeq* seq = nullptr) : seq(seq) { SetSeqDocuments(this); }
    ~FakeProjectDocument() {
        SetSeqDocuments(nullptr);
        history.Clear();
    }
    FakeProjectDocument(const FakeProjectDocument&) = delete;
    FakeProjectDocument& operator=(const FakeProjectDocument&) = delete;

    CSeq* GetSeq() override { return seq; }
    CUndoHistory* GetUndoHistory() override { return &history; }
    CSelection* GetSelection() override {
        return selection || !holder ? selection : holder->GetSelection();
    }
    IEnvelopeManager* GetEnvelopeManager() override { return envelopeManager; }
    void Notify(void* sender, std::int32_t hint, std::intptr_t argument) override {
        if (holder)
            holder->ForwardTracksDeletedHint(hint, argument);
        notices.emplace_back(hint, argument);
        senders.push_back(sender);
        if (onNotice)
            onNotice(hint, argument);
    }
    void MarkModified() override { ++modifiedMarks; }
    // Without a holder the notice is written with argument 0.
    void NotifySelectionChanged(void* sender) override {
        if (holder) {
            holder->NotifySelectionChanged(sender);
            return;
        }
        notices.emplace_back(kSelectionChanged, 0);
        senders.push_back(sender);
    }

    void DropSelectionContents() override { ++selectionDrops; }
    void SetSelectionTimeServer(ITimeServer* server) override { selectionTimeServer = server; }

    bool GetSelectEnvelopesWithClips() override { return selectEnvelopesWithClips; }
    bool GetFocusedViewSelectedTrackIds(std::vector<std::int32_t>* ids) override {
        if (!focusedViewTracks)
            return false;
        *ids = *focusedViewTracks;
        return true;
    }

    void NotifyDocOfSeq(CSeq* target, std::int32_t hint) override {
        if (target == seq)
            bracketNotices.push_back(hint);
    }
    IProjectDocument* GetDocFromSeq(CSeq* target) override {
        return target && target == seq ? this : nullptr;
    }

    CSeq* seq;
    CSelection* selection = nullptr;
    // Not owned; none: envelopes cannot be made.
    IEnvelopeManager* envelopeManager = nullptr;
    // Not owned; none: selection changes are only written down.
    ISelectionHolder* holder = nullptr;
    // Called with every notice once it is written (what a view would see).
    std::function<void(std::int32_t hint, std::intptr_t argument)> onNotice;
    CUndoHistory history;
    std::vector<Notice> notices;
    // The sender of each notice of `notices`, in the same order.
    std::vector<void*> senders;
    std::int32_t selectionDrops = 0;
    std::int32_t modifiedMarks = 0;
    // The last time server handed to the selection (not counted).
    ITimeServer* selectionTimeServer = nullptr;
    std::vector<std::int32_t> bracketNotices;
    bool selectEnvelopesWithClips = true;
    // The focused view's selected tracks; none: no such view.
    std::optional<std::vector<std::int32_t>> focusedViewTracks;
};

}  // namespace vexil_test
