// The audio document's video player list and video engine: made with the
// document through the registered factory, taken down with it in order,
// and duplicated or shared by a mixdown copy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_document.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/fake_video_factory.h"

namespace {

using vexil_test::FakeVideoFactory;
using vexil_test::ScopedVideoFactory;

// Creates CAudDocument objects over a fake video factory and checks who makes, shares and destroys
// the video player list and the video engine. The factory numbers its lists and engines and logs
// their copying, emptying and destruction, so the tests can compare the order of events with
// expected strings. The automation fake counts references, which must be back at zero once the
// documents are deleted. The last test registers no factory and hands the video in through
// SetVideo.
TEST(AudDocumentVideoTest, OwnsItsListAndEngineAndDestroysTheEngineFirst) {
    FakeVideoFactory factory;
    ScopedVideoFactory registered(&factory);
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(factory.lastList, nullptr);
    ASSERT_NE(factory.lastEngine, nullptr);
    EXPECT_EQ(doc->GetVideoPlayerList(), factory.lastList);
    EXPECT_EQ(doc->GetVideoEngine(), factory.lastEngine);
    EXPECT_TRUE(doc->OwnsVideoEngine());
    // The engine is the document's and plays the document's list.
    EXPECT_EQ(factory.lastEngine->owner, static_cast<IAudioDocument*>(doc));
    EXPECT_EQ(factory.lastEngine->list, factory.lastList);

    // After Delete the document, its list and its engine are gone; the factory's log and the
    // automation's count can still be read.
    doc->Delete();
    // The engine holds a pointer to the list, so it has to go while the list still exists.
    const std::vector<std::string> expected{"engine 1 destroyed", "list 1 emptied",
                                            "list 1 destroyed"};
    EXPECT_EQ(factory.log, expected);
    EXPECT_EQ(automation.references, 0);
}

TEST(AudDocumentVideoTest, AFailedListOrEngineLeavesNothingBehind) {
    struct Case {
        const char* what;
        bool refuseList;
        bool returnFailedEngine;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"no list", true, false, {}},
        {"no engine", false, false, {"list 1 emptied", "list 1 destroyed"}},
        {"an engine that reports a failure",
         false,
         true,
         {"engine 1 destroyed", "list 1 emptied", "list 1 destroyed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVideoFactory factory;
        // A count of 0 fails the very first request. Without a list there is no engine and the log
        // stays empty; without an engine the list made before it has to be undone.
        if (c.refuseList)
            factory.refuseListsAfter = 0;
        else
            factory.failEnginesAfter = 0;
        // An engine can be handed back together with a failure. The document then has to destroy
        // that object too, hence engine 1 in the third log.
        factory.returnFailedEngine = c.returnFailedEngine;
        ScopedVideoFactory registered(&factory);
        automation_test::FakeAutomationDoc automation;
        bool destroyed = false;
        auto topology = std::make_unique<vexil_test::FakeTopologyManager>();
        topology->destroyed = &destroyed;
        // The topology manager is moved in, so even a failed Create has to see it destroyed; the
        // flag lives outside because the object itself is gone by then.
        EXPECT_EQ(CAudDocument::Create(&automation, 44100, 16, 0, std::move(topology)), nullptr);
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(automation.references, 0);
        EXPECT_EQ(factory.log, c.log);
    }
}

TEST(AudDocumentVideoTest, MixdownCopyHasItsOwnListAndEngine) {
    FakeVideoFactory factory;
    ScopedVideoFactory registered(&factory);
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 48000, 24, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    doc->GetVideoEngine()->SetVideoEnabled(0);
    // Creation logs nothing, so copying list 1 into list 2 is the single entry until the mixdown
    // is deleted.
    factory.log.clear();

    CAudDocument* copy = doc->CreateMixdownCopy();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(factory.lists, 2);
    ASSERT_EQ(factory.engines, 2);
    EXPECT_EQ(copy->GetVideoPlayerList(), factory.lastList);
    EXPECT_EQ(copy->GetVideoEngine(), factory.lastEngine);
    EXPECT_TRUE(copy->OwnsVideoEngine());
    EXPECT_EQ(factory.lastEngine->owner, static_cast<IAudioDocument*>(copy));
    EXPECT_EQ(factory.lastEngine->list, copy->GetVideoPlayerList());
    // The copy's engine takes over whether video shows at all.
    EXPECT_EQ(factory.lastEngine->enabled, 0);
    EXPECT_EQ(factory.log, std::vector<std::string>{"list 1 copied to 2"});

    // The copy goes without touching the original's video.
    copy->Delete();
    EXPECT_EQ(static_cast<FakeVideoFactory::List*>(doc->GetVideoPlayerList())->id, 1);
    const std::vector<std::string> afterCopy{"list 1 copied to 2", "engine 2 destroyed",
                                             "list 2 emptied", "list 2 destroyed"};
    EXPECT_EQ(factory.log, afterCopy);
    doc->Delete();
    EXPECT_EQ(automation.references, 0);
}

TEST(AudDocumentVideoTest, MixdownCopyFailsWithoutItsOwnVideoAndIgnoresAFailedListCopy) {
    automation_test::FakeAutomationDoc automation;
    {
        FakeVideoFactory factory;
        ScopedVideoFactory registered(&factory);
        CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
        ASSERT_NE(doc, nullptr);
        // One engine exists already, so a limit of 1 fails the mixdown's engine, at a point where
        // list 2 has been made.
        factory.failEnginesAfter = 1;
        EXPECT_EQ(doc->CreateMixdownCopy(), nullptr);
        // The copy's list went with it.
        EXPECT_EQ(factory.log.back(), "list 2 destroyed");
        // Lists 1 and 2 have been made by now, so a limit of 2 refuses the third. Engines are
        // allowed again with -1, yet their count stays at 1: no engine is made once the list is
        // refused.
        factory.refuseListsAfter = 2;
        factory.failEnginesAfter = -1;
        EXPECT_EQ(doc->CreateMixdownCopy(), nullptr);
        EXPECT_EQ(factory.engines, 1);

        // A list that cannot be copied leaves the mixdown without video.
        factory.refuseListsAfter = -1;
        static_cast<FakeVideoFactory::List*>(doc->GetVideoPlayerList())->copyResult = E_INVALIDARG;
        CAudDocument* copy = doc->CreateMixdownCopy();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy->GetVideoPlayerList(), doc->GetVideoPlayerList());
        copy->Delete();
        doc->Delete();
    }
    EXPECT_EQ(automation.references, 0);
}

TEST(AudDocumentVideoTest, VideoHandedInIsSharedNotOwned) {
    // Without a factory the document makes no video; what it is handed it
    // shares with its mixdown copy and never destroys.
    ASSERT_EQ(GetVideoFactory(), nullptr);
    automation_test::FakeAutomationDoc automation;
    // The list and engine live on the stack, so a document that deleted them would corrupt memory.
    // The log is declared before them and so outlives both.
    std::vector<std::string> log;
    FakeVideoFactory::List list(&log, 7);
    FakeVideoFactory::Engine engine(&log, 8, nullptr, &list);
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetVideoPlayerList(), nullptr);
    EXPECT_EQ(doc->GetVideoEngine(), nullptr);
    doc->SetVideo(&list, &engine);
    EXPECT_FALSE(doc->OwnsVideoEngine());
    CAudDocument* copy = doc->CreateMixdownCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetVideoPlayerList(), &list);
    EXPECT_EQ(copy->GetVideoEngine(), &engine);
    EXPECT_FALSE(copy->OwnsVideoEngine());
    copy->Delete();
    doc->Delete();
    // Read while the list and engine are still in scope; their own destructors run after this
    // check.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(automation.references, 0);
}

}  // namespace
