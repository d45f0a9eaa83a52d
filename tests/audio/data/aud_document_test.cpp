// The audio document: creation over an automation document, format
// defaults and locks, the references it holds, its audio folder and the
// names it gives new audio files.
#include "audio/data/aud_document.h"

#include <gtest/gtest.h>

#include <fstream>

#include "audio/data/aud_prompt.h"
#include "foundation/text/path_utils.h"
#include "interfaces/automation.h"
#include "model/time/time_server.h"
#include "platform/system/clock.h"
#include "tests/Automation/fake_automation_doc.h"
#include "tests/audio/data/file_ref_fixtures.h"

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
    doc->SetTimeServer(server);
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

TEST(AudDocumentTest, KeepsTheThreeAutomationFacesAndFailsWithoutAnyOfThem) {
    automation_test::FakeAutomationDoc fake;
    {
        CAudDocument* doc = CAudDocument::Create(&fake, 44100, 16, 0, nullptr);
        ASSERT_NE(doc, nullptr);
        // Each face is the one the automation document answered, counted.
        platform::com::ComPtr<IParamConnections> connections;
        platform::com::ComPtr<IParamConnectionGroups> groups;
        platform::com::ComPtr<IParamGangs> gangs;
        ASSERT_EQ(doc->GetParamConnections(connections.GetAddressOf()), S_OK);
        ASSERT_EQ(doc->GetParamConnectionGroups(groups.GetAddressOf()), S_OK);
        ASSERT_EQ(doc->GetParamGangs(gangs.GetAddressOf()), S_OK);
        IParamGangs* expected = nullptr;
        ASSERT_EQ(fake.QueryInterface(IID_PPV_ARGS(&expected)), S_OK);
        EXPECT_EQ(gangs.Get(), expected);
        expected->Release();
        EXPECT_EQ(doc->GetParamConnectionGroupsBorrowed(), groups.Get());
        // A mixdown copy shares them.
        CAudDocument* copy = doc->CreateMixdownCopy();
        ASSERT_NE(copy, nullptr);
        platform::com::ComPtr<IParamGangs> copied;
        ASSERT_EQ(copy->GetParamGangs(copied.GetAddressOf()), S_OK);
        EXPECT_EQ(copied.Get(), gangs.Get());
        copy->Delete();
        doc->Delete();
    }
    EXPECT_EQ(fake.references, 0);

    // A failure at the faces leaves nothing behind: no document, no
    // reference on the automation document, and the handed topology gone.
    struct Case {
        const char* what;
        bool connections, groups, gangs;
    };
    const Case cases[] = {
        {"no connections", true, false, false},
        {"no groups", false, true, false},
        {"no gangs", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        automation_test::FakeAutomationDoc refusing;
        refusing.refuseConnections = c.connections;
        refusing.refuseGroups = c.groups;
        refusing.refuseGangs = c.gangs;
        bool destroyed = false;
        auto topology = std::make_unique<vexil_test::FakeTopologyManager>();
        topology->destroyed = &destroyed;
        EXPECT_EQ(CAudDocument::Create(&refusing, 44100, 16, 0, std::move(topology)), nullptr);
        EXPECT_EQ(refusing.references, 0);
        EXPECT_TRUE(destroyed);
    }
}

class AudDocumentFormatTest : public file_ref_test::FileRefFixture {};

TEST_F(AudDocumentFormatTest, RatesLockOnceAccepted) {
    struct Case {
        const char* what;
        bool locked;
        std::int32_t asked;
        bool force;
        bool refused;
        bool topologyFails;
        bool result;
        std::int32_t rateAfter;
        bool lockedAfter;
    };
    const Case cases[] = {
        {"unlocked takes", false, 48000, false, false, false, true, 48000, true},
        {"locked refuses", true, 48000, false, false, false, false, 44100, true},
        {"locked same", true, 44100, false, false, false, true, 44100, true},
        {"forced", true, 48000, true, false, false, true, 48000, true},
        {"engine refuses", false, 22050, false, true, false, false, 44100, false},
        {"forced, engine refuses", true, 22050, true, true, false, false, 44100, false},
        {"graph refuses", false, 48000, false, false, true, false, 44100, false},
    };
    file_ref_test::ScopedFakeAudioLayer layer;
    layer.Engine().refusedRates = {22050};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owned = std::make_unique<vexil_test::FakeTopologyManager>();
        vexil_test::FakeTopologyManager* topology = owned.get();
        CAudDocument* doc = CAudDocument::Create(&automation_, 44100, 16, 0, std::move(owned));
        ASSERT_NE(doc, nullptr);
        CTimeServer* server = CTimeServer::Create();
        doc->SetTimeServer(server);
        if (c.locked) {
            ASSERT_TRUE(doc->SetSampleRate(44100, false));
        }
        if (c.topologyFails)
            topology->failWith = E_FAIL;
        topology->sampleRate = 0;
        EXPECT_EQ(doc->SetSampleRate(c.asked, c.force), c.result);
        EXPECT_EQ(doc->GetSampleRate(), c.rateAfter);
        EXPECT_EQ(doc->IsSampleRateLocked(), c.lockedAfter);
        if (c.rateAfter != 44100) {
            EXPECT_EQ(server->GetSampleRate(), c.rateAfter);
            EXPECT_EQ(topology->sampleRate, 44100u);  // told with the rate it held so far
        }
        doc->Delete();
        automation_.timeServer = nullptr;  // the fake keeps it uncounted; the next case must not see it
        server->Release();
    }
}

TEST_F(AudDocumentFormatTest, DepthsLockAndDefaultsComeFromTheEngine) {
    CAudDocument* doc = NewDocument(44100, 16);
    EXPECT_TRUE(doc->SetBitDepth(24, false));
    EXPECT_EQ(doc->GetBitDepth(), 24);
    EXPECT_FALSE(doc->SetBitDepth(16, false));
    EXPECT_TRUE(doc->SetBitDepth(24, false));
    EXPECT_TRUE(doc->SetBitDepth(16, true));
    EXPECT_EQ(doc->GetBitDepth(), 16);
    doc->Delete();

    EXPECT_EQ(CAudDocument::GetDefaultSampleRate(), 44100);
    EXPECT_EQ(CAudDocument::GetDefaultBitDepth(), 16);
    file_ref_test::ScopedFakeAudioLayer layer;
    EXPECT_EQ(CAudDocument::GetDefaultSampleRate(), 48000);
    EXPECT_EQ(CAudDocument::GetDefaultBitDepth(), 24);
    doc = NewDocument(-1, -1);
    EXPECT_EQ(doc->GetSampleRate(), 48000);
    EXPECT_EQ(doc->GetBitDepth(), 24);
    EXPECT_FALSE(doc->IsSampleRateLocked());
    EXPECT_FALSE(doc->SetBitDepth(8, false));  // the engine takes 16 to 32
    EXPECT_FALSE(doc->IsBitDepthLocked());
    doc->Delete();
    layer.factory.root_.config.fileBitDepthStatus = E_FAIL;
    EXPECT_EQ(CAudDocument::GetDefaultBitDepth(), 16);
}

// Picks a fixed folder, or cancels when it has none.
class DocFolderPrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR* title, std::u16string& folder) override {
        titles.emplace_back(title);
        if (pick.empty())
            return false;
        folder = pick;
        return true;
    }
    void ShowMessage(const WCHAR*, const WCHAR*, std::uint32_t, std::int32_t) override {}
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::u16string pick;
    std::vector<std::u16string> titles;
};

TEST_F(AudDocumentFormatTest, AudioFolderIsMadeAfterOneQuestionOrChosen) {
    CAudDocument* doc = NewDocument();
    EXPECT_TRUE(doc->SetAudioFolder(Path("").c_str()));
    EXPECT_EQ(doc->GetAudioFolder(), Path(""));

    std::vector<CString> questions;
    bool answer = false;
    const auto previous = foundation::SetFolderConfirmHandler([&](const CString& text) {
        questions.push_back(text);
        return answer;
    });
    // Refused and nobody to choose: unchanged.
    EXPECT_FALSE(doc->SetAudioFolder(Path("a/b").c_str()));
    EXPECT_EQ(doc->GetAudioFolder(), Path(""));
    EXPECT_FALSE(Exists(Path("a")));
    ASSERT_EQ(questions.size(), 1u);

    // Refused, then chosen in the browser.
    DocFolderPrompt prompt;
    prompt.pick = Path("picked");
    SetAudUserPrompt(&prompt);
    EXPECT_TRUE(doc->SetAudioFolder(Path("a/b").c_str()));
    EXPECT_EQ(doc->GetAudioFolder(), Path("picked"));
    ASSERT_EQ(prompt.titles.size(), 1u);
    EXPECT_EQ(prompt.titles[0], u"Choose the folder for audio data");
    prompt.pick.clear();
    EXPECT_FALSE(doc->SetAudioFolder(Path("c").c_str()));
    EXPECT_EQ(doc->GetAudioFolder(), Path("picked"));

    // Agreed: every missing folder is made after the one question.
    answer = true;
    questions.clear();
    EXPECT_TRUE(doc->SetAudioFolder(Path("a/b").c_str()));
    EXPECT_TRUE(Exists(Path("a/b")));
    EXPECT_EQ(doc->GetAudioFolder(), Path("a/b"));
    EXPECT_EQ(questions.size(), 1u);
    SetAudUserPrompt(nullptr);
    foundation::SetFolderConfirmHandler(previous);
    doc->Delete();
}

TEST_F(AudDocumentFormatTest, GeneratedNamesCountAndWrap) {
    CAudDocument* doc = NewDocument();
    ASSERT_TRUE(doc->SetAudioFolder(Path("").c_str()));
    platform::ManualClock clock;
    std::int64_t epoch = 1'700'000'000;
    SetWaveNameClock([&] { return epoch + static_cast<std::int64_t>(clock.nowMs() / 1000); },
                     [&](std::uint32_t ms) { clock.advance(ms); });
    SetWaveNameCounter(0);
    std::u16string first;
    std::u16string second;
    EXPECT_EQ(doc->MakeUniqueWaveFileName(&first, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(doc->MakeUniqueWaveFileName(&second, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(first, Path("~3hg5c0.WAV"));
    EXPECT_EQ(second, Path("~3hg5c1.WAV"));
    EXPECT_EQ(clock.nowMs(), 0u);

    // Prefix, extension and folder given; a stamp past the signed range
    // prints as a negative number.
    epoch = 200'000'000;
    SetWaveNameCounter(7);
    std::u16string wrapped;
    EXPECT_EQ(doc->MakeUniqueWaveFileName(&wrapped, u"rec", u"wav", u"/nowhere/"), S_OK);
    EXPECT_EQ(wrapped, u"/nowhere/rec-vhtqt5.wav");

    // Five names in use, one a second: no free name after about 5 s.
    epoch = 1'700'000'000;
    SetWaveNameCounter(0);
    for (const char* leaf :
         {"~3hg5c0.WAV", "~3hg5cb.WAV", "~3hg5cm.WAV", "~3hg5cx.WAV", "~3hg5d8.WAV"})
        std::ofstream(platform::text::toUtf8(Path(leaf))) << "x";
    std::u16string last;
    EXPECT_EQ(doc->MakeUniqueWaveFileName(&last, nullptr, nullptr, nullptr),
              static_cast<HRESULT>(0x8CA00103));
    EXPECT_EQ(last, Path("~3hg5d8.WAV"));
    EXPECT_EQ(clock.nowMs(), 5000u);
    SetWaveNameClock(nullptr, nullptr);
    doc->Delete();
}

TEST_F(AudDocumentFormatTest, DescriptiveNames) {
    CAudDocument* doc = NewDocument();
    ASSERT_TRUE(doc->SetAudioFolder(Path("").c_str()));
    doc->SetProjectTitle(u"Song");
    const std::u16string a40(40, u'a');
    const std::u16string b40(40, u'b');
    struct Case {
        std::u16string first;
        std::int32_t kind;
        std::u16string second;
        std::int32_t style;
        bool strict;
        std::u16string leaf;
    };
    const Case cases[] = {
        {std::u16string(60, u'x'), 0, u"ignored", 0, false, std::u16string(54, u'x') + u" (1).wav"},
        {u"", 2, u"Vocals", 0, false, u"Song, Vocals, Recording (2).wav"},
        {u"Lead", 5, u"", 1, false, u"Lead, Converted, Take 3.wav"},
        {a40, 1, b40, 2, false, a40.substr(0, 20) + u", " + b40.substr(0, 32) + u" - 4.wav"},
        {u"Take  (3) ", 0, u"", 3, false, u"Take 5.wav"},
        {u"Mix (0)", 0, u"", 0, false, u"Mix (0) (6).wav"},
        {u"(3)", 0, u"", 0, false, u"(3) (7).wav"},
        {u"a b?c", 0, u"", 0, true, u"a_b_c_8.wav"},
        {u"a b?c", 0, u"", 9, true, u"a_b_c (9).wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::text::toUtf8(c.leaf));
        std::u16string path;
        EXPECT_EQ(doc->CreateWaveFile(&path, c.first, c.kind, c.second, nullptr, c.style, c.strict),
                  0);
        EXPECT_EQ(path, Path(platform::text::toUtf8(c.leaf)));
    }
    // A name in use is skipped; a given folder is used as it is.
    std::ofstream(platform::text::toUtf8(Path("Next (10).wav"))) << "x";
    std::u16string path;
    doc->CreateWaveFile(&path, u"Next", 0, u"", nullptr, 0, false);
    EXPECT_EQ(path, Path("Next (11).wav"));
    doc->CreateWaveFile(&path, u"Next", 0, u"", u"/elsewhere", 0, false);
    EXPECT_EQ(path, u"/elsewhere/Next (12).wav");
    doc->Delete();
}

TEST_F(AudDocumentFormatTest, RecordingsGoToTheAudioFolderAsNumberedTakes) {
    CAudDocument* doc = NewDocument();
    ASSERT_TRUE(doc->SetAudioFolder(Path("").c_str()));
    doc->SetProjectTitle(u"Song");
    EXPECT_EQ(doc->GetRecordFolder(), doc->GetAudioFolder());
    IAudioDocument* face = doc;
    std::u16string first;
    std::u16string second;
    ASSERT_EQ(face->NameTakeFile(&first), S_OK);
    ASSERT_EQ(face->NameTakeFile(&second), S_OK);
    EXPECT_EQ(first, Path("Song, Recording, Take 1.wav"));
    EXPECT_EQ(second, Path("Song, Recording, Take 2.wav"));

    EXPECT_EQ(face->IsRecordingFailed(), 0);
    face->SetRecordingFailed(1);
    EXPECT_NE(face->IsRecordingFailed(), 0);
    face->SetRecordingFailed(0);
    EXPECT_EQ(face->IsRecordingFailed(), 0);
    // No track is armed for recording.
    EXPECT_EQ(face->GetRecordArmedInput(0), -1);
    doc->Delete();
}

}  // namespace
