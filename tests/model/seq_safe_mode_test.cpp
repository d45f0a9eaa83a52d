// A project's safe mode: which plug-ins the load question lets through, what
// the user's answers leave remembered, and the report of missing plug-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/seq_services.h"
#include "tests/support/fake_project_document.h"
#include "tests/support/fake_seq_project.h"

namespace {

// The prompt's scripted answers and the names it was shown.
std::vector<std::int32_t> g_safeModeAnswers;
std::vector<std::u16string> g_safeModeAsked;

std::int32_t SafeModeScriptedPrompt(const WCHAR* name) {
    g_safeModeAsked.emplace_back(name);
    const std::int32_t answer = g_safeModeAnswers.front();
    g_safeModeAnswers.erase(g_safeModeAnswers.begin());
    return answer;
}

class SeqSafeModeTest : public vexil_test::SeqFixture {
protected:
    SeqSafeModeTest() {
        CreateSeq();
        g_safeModeAnswers.clear();
        g_safeModeAsked.clear();
        SetAskLoadPlugInPrompt(&SafeModeScriptedPrompt);
    }
    ~SeqSafeModeTest() override { SetAskLoadPlugInPrompt(nullptr); }
};

TEST_F(SeqSafeModeTest, TheAudioDocumentKnowsTheProjectsSafeMode) {
    EXPECT_EQ(doc->safeMode, static_cast<ISafeMode*>(seq));
}

// A chain's EQ that could not be re-created reaches the documents of the
// active project only.
TEST_F(SeqSafeModeTest, AnEqNotRestoredIsToldOnlyWhileTheProjectIsActive) {
    vexil_test::FakeProjectDocument documents(seq);
    ISafeMode* safeMode = seq;
    SetActiveSeq(nullptr);
    safeMode->NotifyEqNotRestored();
    EXPECT_TRUE(documents.bracketNotices.empty());
    SetActiveSeq(seq);
    safeMode->NotifyEqNotRestored();
    SetActiveSeq(nullptr);
    EXPECT_EQ(documents.bracketNotices, std::vector<std::int32_t>{12});
}

TEST_F(SeqSafeModeTest, AnswersLoadSkipAndRememberAllOrNone) {
    EXPECT_EQ(seq->AskLoadPlugIn(u"Reverb"), 1);  // not in safe mode: no question
    EXPECT_TRUE(g_safeModeAsked.empty());

    seq->SetSafeModeActive(1);
    g_safeModeAnswers = {kAskLoadPlugInLoad, kAskLoadPlugInSkip, 0, kAskLoadPlugInSkipAll};
    EXPECT_EQ(seq->AskLoadPlugIn(u"Reverb"), 1);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Delay"), 0);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Chorus"), 0);  // a closed dialog skips
    EXPECT_EQ(seq->GetSkipAllPlugIns(), 0);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Synth"), 0);
    EXPECT_EQ(seq->GetSkipAllPlugIns(), 1);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Flanger"), 0);  // no further question
    EXPECT_EQ(g_safeModeAsked, (std::vector<std::u16string>{u"Reverb", u"Delay", u"Chorus", u"Synth"}));

    // "Load all" wins over "skip all".
    seq->SetSkipAllPlugIns(0);
    g_safeModeAnswers = {kAskLoadPlugInLoadAll};
    EXPECT_EQ(seq->AskLoadPlugIn(u"Phaser"), 1);
    EXPECT_EQ(seq->GetLoadAllPlugIns(), 1);
    seq->SetSkipAllPlugIns(1);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Echo"), 1);
    EXPECT_EQ(g_safeModeAsked.size(), 5u);

    // Without a prompt the plug-in is skipped.
    SetAskLoadPlugInPrompt(nullptr);
    seq->SetLoadAllPlugIns(0);
    seq->SetSkipAllPlugIns(0);
    EXPECT_EQ(seq->AskLoadPlugIn(u"Gate"), 0);
}

TEST_F(SeqSafeModeTest, TheSequenceBeingLoadedAnswersAndCollectsTheResult) {
    CSeq* loading = CSeq::Create(nullptr, 0, 0);
    ASSERT_NE(loading, nullptr);
    loading->SetSafeModeActive(1);
    loading->SetSkipAllPlugIns(1);
    {
        CSeqLoadingScope scope(loading);
        EXPECT_EQ(seq->AskLoadPlugIn(u"Reverb"), 0);  // the loading project's settings
        seq->AddMissingItem(17, 3, "Reverb", GUID_NULL);
    }
    ASSERT_EQ(seq->GetMissingItems().size(), 1u);
    EXPECT_EQ(seq->GetMissingItems()[0].name, "Reverb");
    EXPECT_EQ(seq->GetMissingItems()[0].number, 3);
    EXPECT_EQ(loading->GetFileResults().count(11), 1u);
    EXPECT_TRUE(seq->GetFileResults().empty());
    EXPECT_EQ(CSeq::Destroy(loading), S_OK);
}

}  // namespace
