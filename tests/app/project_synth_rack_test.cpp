// A project made with the program's audio documents hands its document its
// own soft-synth rack, so that the graph and the render engine find the
// project's synths; a mixdown copy's document gets the copy's rack.
#include <gtest/gtest.h>

#include "audio/data/aud_document.h"
#include "midi/host/synth_rack.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "tests/app/project_audio_wiring.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

class ProjectSynthRackTest : public ::testing::Test {
protected:
    ProjectSynthRackTest() { SetSynthRackFactory(&SynthRackFactory()); }
    ~ProjectSynthRackTest() override { SetSynthRackFactory(nullptr); }

    static ISynthRack* DocumentRack(CSeq* project) {
        auto* document = dynamic_cast<CAudDocument*>(project->GetAudioDocument());
        return document != nullptr ? document->GetSynthRack() : nullptr;
    }

    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    app_test::ProgramDocuments documents;
};

TEST_F(ProjectSynthRackTest, TheDocumentOfANewProjectAndOfItsMixdownCopyPlaysTheirOwnRack) {
    ASSERT_TRUE(library.Registered());
    const platform::com::ComPtr<IAutomationDoc> automation = library.NewDocument(&time);
    ASSERT_TRUE(automation);
    documents.next = automation.Get();
    CSeq* project = CSeq::Create(nullptr, FALSE, 0);
    documents.next = nullptr;
    ASSERT_NE(project, nullptr);
    ASSERT_NE(project->GetSynthRack(), nullptr);
    EXPECT_EQ(DocumentRack(project), project->GetSynthRack());

    CSeq* copy = project->CreateMixdownCopy(FALSE, 0);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetSynthRack(), nullptr);
    EXPECT_NE(copy->GetSynthRack(), project->GetSynthRack());
    EXPECT_EQ(DocumentRack(copy), copy->GetSynthRack());
    EXPECT_EQ(CSeq::Destroy(copy), S_OK);
    EXPECT_EQ(DocumentRack(project), project->GetSynthRack());
    EXPECT_EQ(CSeq::Destroy(project), S_OK);
}

}  // namespace
