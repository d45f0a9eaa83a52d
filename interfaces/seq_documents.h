// ISeqDocuments: the application's documents as a project sequence reaches
// them: the document that shows a project, if any, gets notices (edit begins
// 30, edit ends 31) with its views. The application registers it at start-up.
// User-interface thread.
#pragma once

#include <cstdint>
#include <string>

class CSeq;
class IProjectDocument;

class ISeqDocuments {
public:
    // Nothing when no document shows the project.
    virtual void NotifyDocOfSeq(CSeq* seq, std::int32_t hint) = 0;

    // The project document of the sequence, or null.
    virtual IProjectDocument* GetDocFromSeq(CSeq* seq) {
        (void)seq;
        return nullptr;
    }

    // The path of the document that shows the project; empty when none.
    virtual std::u16string GetDocumentPath(CSeq* seq) {
        (void)seq;
        return {};
    }

protected:
    ~ISeqDocuments() = default;
};
