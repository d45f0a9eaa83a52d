// A project over the fake neighbours whose automation document is a real one
// of the automation library, on a time converter the test moves. A project
// made to open a file gets a document that is not initialised: the file's
// document state is read into it.
#pragma once

#include "model/seq/seq.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace files_test {

// An automation document of the library on the converter: a new one, or for
// opening a file one whose state the file fills in. Null on failure.
inline platform::com::ComPtr<IAutomationDoc> NewLibraryAutomationDoc(
    vexil_test::PelmoxaDocuments& library, ITimeConvert* time, bool forOpening) {
    if (!forOpening)
        return library.NewDocument(time);
    platform::com::ComPtr<IAutomationDoc> doc = library.Create<IAutomationDoc>(CLSID_AutomationDoc);
    if (doc && FAILED(doc->SetTimeServer(time)))
        doc = nullptr;
    return doc;
}

struct LibraryProject {
    LibraryProject(vexil_test::PelmoxaDocuments& library, bool forOpening)
        : doc(NewLibraryAutomationDoc(library, &time, forOpening)) {
        if (!doc)
            return;
        factory.defaultAutomationDoc = doc.Get();
        seq = CSeq::CreateDefault();
    }
    ~LibraryProject() {
        if (seq)
            CSeq::Destroy(seq);
    }
    LibraryProject(const LibraryProject&) = delete;
    LibraryProject& operator=(const LibraryProject&) = delete;

    vexil_test::FakeTimeConvert time;
    platform::com::ComPtr<IAutomationDoc> doc;
    vexil_test::Journal journal;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    track_fuzz::PlainLayouts layouts;
    CSeq* seq = nullptr;
};

}  // namespace files_test
