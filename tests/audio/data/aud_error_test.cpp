// Error numbers of the last audio error and the per-document report object.
#include "audio/data/aud_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/data/aud_prompt.h"
#include "audio/data/last_audio_error.h"
#include "platform/com/unknown.h"
#include "resources/string_table.h"

namespace {

using platform::com::ComPtr;

// Checks how a status becomes an audio error number and code, how an error object builds its text
// and shows it once, and how posted reports wait in a queue until they are drained to such an
// object. The fake prompt records the message boxes instead of opening them. The fixture registers
// it before it creates the error object, so what Show and DrainAudioReports display ends up in the
// shown list. The last audio error and the report queue are shared between tests, so the queue
// test empties both.
class ErrorFakePrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t icon,
                     std::int32_t helpContext) override {
        // Copies the text, since the tests compare it after the report has been shown and cleared.
        shown.push_back({text, icon, helpContext});
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    struct Box {
        std::u16string text;
        std::uint32_t icon;
        std::int32_t help;
    };
    std::vector<Box> shown;
};

TEST(AudErrorNumber, StatusesMapToTheirNumbers) {
    struct Case {
        std::uint32_t status;
        std::int32_t number;
        std::int32_t code;
    };
    // The code is the low 16 bits of the status, while the number depends on the rest too:
    // 0x80000057 and 0x80070057 both give code 87, but numbers 14 and 8.
    const Case cases[] = {
        {0x00000000, 0, 0},       {0x00000001, 0, 1},       {0x8CA00106, 18, 0x106},
        {0x8CA00103, 16, 0x103},  {0x8CA00105, 16, 0x105},  {0x8CA00107, 16, 0x107},
        {0x8CA00101, 15, 0x101},  {0x8CA00020, 17, 0x20},   {0x8CA10001, 19, 1},
        {0x80004001, 10, 0x4001}, {0x80004002, 11, 0x4002}, {0x80004003, 14, 0x4003},
        {0x80004004, 4, 0x4004},  {0x80000006, 14, 6},      {0x8000000E, 13, 14},
        {0x80000057, 14, 87},     {0x80004005, 8, 0x4005},  {0x8007000E, 8, 14},
        {0x80070057, 8, 87},      {0x80030109, 5, 0x109},   {0x80030108, 8, 0x108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        SetLastAudioError(static_cast<HRESULT>(c.status));
        std::int32_t code = -1;
        HRESULT status = 0;
        EXPECT_EQ(GetLastAudioError(&code, &status), c.number);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(static_cast<std::uint32_t>(status), c.status);
        // Taken means cleared.
        EXPECT_EQ(GetLastAudioError(nullptr, nullptr), 0);
    }
}

class ErrorUITest : public ::testing::Test {
protected:
    void SetUp() override {
        SetAudUserPrompt(&prompt);
        IErrorUI* raw = nullptr;
        ASSERT_EQ(CreateErrorUI(&raw, nullptr), S_OK);
        ui.Attach(raw);
    }
    // The prompt is a member of the fixture, so its registration has to end before the fixture is
    // destroyed.
    void TearDown() override { SetAudUserPrompt(nullptr); }
    ErrorFakePrompt prompt;
    ComPtr<IErrorUI> ui;
};

TEST_F(ErrorUITest, TextNumbersOfReportCodes) {
    EXPECT_EQ(AudioReportTextId(static_cast<HRESULT>(0x50000100)), 17928u);
    EXPECT_EQ(AudioReportTextId(static_cast<HRESULT>(0xC0000100)), 29500u);
    // 0xC0000119 lies 25 past 0xC0000100, and its text 25 past 29500. One code further the general
    // text 29519 serves instead, as it does for E_FAIL.
    EXPECT_EQ(AudioReportTextId(static_cast<HRESULT>(0xC0000119)), 29525u);
    EXPECT_EQ(AudioReportTextId(static_cast<HRESULT>(0xC000011A)), 29519u);
    EXPECT_EQ(AudioReportTextId(E_FAIL), 29519u);
    for (std::uint32_t id = 29500; id <= 29525; ++id) {
        EXPECT_FALSE(resources::loadString(id).empty()) << id;
    }
}

TEST_F(ErrorUITest, GeneralTextGetsTheStatusLineAndShowsOnce) {
    ASSERT_EQ(ui->SetError(static_cast<HRESULT>(0xC0000113), u"take.wav", u"%2 %1"), S_OK);
    EXPECT_TRUE(ui->HasError());
    std::u16string text;
    ASSERT_EQ(ui->GetText(&text), S_OK);
    std::u16string expected = resources::loadString(29519);
    const auto first = expected.find(u"%1");
    ASSERT_NE(first, std::u16string::npos);
    expected.replace(first, 2, u"take.wav");
    const auto second = expected.find(u"%2");
    ASSERT_NE(second, std::u16string::npos);
    // An insertion is never read as format text.
    expected.replace(second, 2, u"%2 %1");
    // The status is added as an unsigned decimal: 0xC0000113 is 3221225472 + 275.
    expected += u"\nHRESULT: 3221225747";
    EXPECT_EQ(text, expected);

    EXPECT_EQ(ui->Show(), S_OK);
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, expected);
    EXPECT_EQ(prompt.shown[0].icon, PROMPT_ICON_ERROR);
    EXPECT_EQ(prompt.shown[0].help, -1);
    EXPECT_FALSE(ui->HasError());
    // Showing empties the object, so a second Show opens no box and GetText blanks the string it
    // is given.
    EXPECT_EQ(ui->Show(), S_FALSE);
    EXPECT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(ui->GetText(&text), S_FALSE);
    EXPECT_TRUE(text.empty());
}

TEST_F(ErrorUITest, IconAndHelpFollowTheCode) {
    ASSERT_EQ(ui->SetError(static_cast<HRESULT>(0x50000100), nullptr, nullptr), S_OK);
    ui->Show();
    ASSERT_EQ(ui->SetError(static_cast<HRESULT>(0xC0000105), u"a", nullptr), S_OK);
    ui->Show();
    ASSERT_EQ(ui->SetError(static_cast<HRESULT>(0xC0000102), u"b", nullptr), S_OK);
    ui->Show();
    ASSERT_EQ(prompt.shown.size(), 3u);
    EXPECT_EQ(prompt.shown[0].icon, PROMPT_ICON_NONE);
    EXPECT_EQ(prompt.shown[0].help, -1);
    EXPECT_EQ(prompt.shown[1].help, 0);
    EXPECT_EQ(prompt.shown[2].help, -1);
    // 0xC0000105 has a text of its own, without the status line that the general text gets.
    EXPECT_EQ(prompt.shown[1].text.find(u"HRESULT"), std::u16string::npos);
}

TEST_F(ErrorUITest, LaterReportReplacesAndClearEmpties) {
    ui->SetError(static_cast<HRESULT>(0xC0000100), u"one", nullptr);
    ui->SetError(static_cast<HRESULT>(0xC0000101), u"two", nullptr);
    std::u16string text;
    ui->GetText(&text);
    EXPECT_NE(text.find(u"two"), std::u16string::npos);
    // This holds as long as the resource text for 0xC0000101 does not itself contain the letters
    // "one".
    EXPECT_EQ(text.find(u"one"), std::u16string::npos);
    EXPECT_EQ(ui->Clear(), S_OK);
    EXPECT_FALSE(ui->HasError());
    EXPECT_EQ(ui->Show(), S_FALSE);
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ErrorUITest, QueryInterfaceAnswersItsTwoInterfaces) {
    IUnknown* unk = nullptr;
    EXPECT_EQ(ui->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
    unk->Release();
    void* other = nullptr;
    EXPECT_EQ(
        ui->QueryInterface(platform::com::guidOf("00000001-0000-0000-C000-000000000046"), &other),
        E_NOINTERFACE);
}

TEST_F(ErrorUITest, PostedReportsAreDrainedInOrderAndDroppedWhenFull) {
    // Empties the queue first, so reports left by an earlier test do not change the counts below.
    DrainAudioReports(nullptr);
    const std::u16string longName(200, u'n');
    EXPECT_TRUE(PostAudioReport(static_cast<HRESULT>(0xC0000100), E_FAIL, u"first.wav"));
    EXPECT_TRUE(PostAudioReport(static_cast<HRESULT>(0xC0000102), E_OUTOFMEMORY, longName.c_str()));
    EXPECT_EQ(DrainAudioReports(ui.Get()), 2u);
    // After draining, the last audio error is the status of the later report.
    EXPECT_EQ(PeekLastAudioError(), E_OUTOFMEMORY);
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_NE(prompt.shown[0].text.find(u"first.wav"), std::u16string::npos);
    // A run of kAudioReportInsertChars letters is found and a run of one more is not, so the
    // 200-letter name was cut at exactly that length.
    EXPECT_NE(prompt.shown[1].text.find(std::u16string(kAudioReportInsertChars, u'n')),
              std::u16string::npos);
    EXPECT_EQ(prompt.shown[1].text.find(std::u16string(kAudioReportInsertChars + 1, u'n')),
              std::u16string::npos);

    const std::uint64_t droppedBefore = DroppedAudioReports();
    int accepted = 0;
    // Fills the queue up to the first refusal; the bound inside ends the test if no post is ever
    // refused.
    while (PostAudioReport(static_cast<HRESULT>(0xC0000100), E_FAIL, u"x")) {
        ++accepted;
        ASSERT_LT(accepted, 100000);
    }
    EXPECT_GT(accepted, 0);
    // The refused post counts as one drop, and the accepted ones are still there to drain. The
    // counter runs on across tests, hence the comparison with its earlier value.
    EXPECT_EQ(DroppedAudioReports(), droppedBefore + 1);
    EXPECT_EQ(DrainAudioReports(nullptr), static_cast<std::size_t>(accepted));
    // Draining makes room for new posts.
    EXPECT_TRUE(PostAudioReport(static_cast<HRESULT>(0xC0000100), E_FAIL, u"again"));
    EXPECT_EQ(DrainAudioReports(nullptr), 1u);
    // Clears the last error for the tests that follow.
    TakeLastAudioError();
}

}  // namespace
