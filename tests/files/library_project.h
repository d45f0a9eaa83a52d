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

struct LibraryProject {
    LibraryProject(vexil_test::PelmoxaDocuments& library, bool forOpening) {
        if (forOpening) {
            doc = library.Create<IAutomationDoc>(CLSID_AutomationDoc);
            if (doc && FAILED(doc->SetTimeServer(&time)))
                doc = nullptr;
        } else {
            doc = library.NewDocument(&time);
        }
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
