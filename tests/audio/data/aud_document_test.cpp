// The audio document as the project sequence uses it: creation over an
// automation document, format defaults and the references it holds.
#include "audio/data/aud_document.h"

#include <gtest/gtest.h>

#include "interfaces/automation.h"
#include "model/time/time_server.h"
#include "tests/Automation/fake_automation_doc.h"

namespace {

TEST(AudDocumentTest, HoldsItsAutomationDocumentAndFormat) {
    automation_test::FakeAutomationDoc fake;
    IAutomationDoc* automation = &fake;
    CAudDocument* doc = CAudDocument::Create(automation, -1, 0, 3, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetSampleRate(), CAudDocument::kDefaultSampleRate);
    EXPECT_EQ(doc->GetBitDepth(), CAudDocument::kDefaultBitDepth);
    EXPECT_EQ(doc->GetFlags(), 3u);
    EXPECT_EQ(doc->GetTopology(), nullptr);

    IAutomationDoc* out = nullptr;
    ASSERT_EQ(doc->GetAutomationDoc(&out), S_OK);
    EXPECT_EQ(out, automation);
    out->Release();
    EXPECT_EQ(doc->GetAutomationDoc(nullptr), E_POINTER);

    // The listener is counted until the document goes.
    CTimeServer* server = CTimeServer::Create();
    ASSERT_NE(server, nullptr);
    doc->SetListener(server);
    doc->Delete();
    EXPECT_EQ(server->Release(), 0u);

    CAudDocument* other = CAudDocument::Create(automation, 48000, 24, 0, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetSampleRate(), 48000);
    EXPECT_EQ(other->GetBitDepth(), 24);
    other->Delete();
}

TEST(AudDocumentTest, WithoutAnyAutomationDocumentThereIsNoDocument) {
    // No automation component is registered in this test program.
    EXPECT_EQ(CAudDocument::Create(nullptr, 44100, 16, 0, nullptr), nullptr);
}

}  // namespace
