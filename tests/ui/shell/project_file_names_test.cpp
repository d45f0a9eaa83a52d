// The small rules of the document's files: the default extension added or exchanged, the texts
// of failed loads and saves by result code, the author and copyright stamp of new projects, and a
// template that is missing (a built-in name quietly gives a new project, any other name is tried
// and reported first).
#include "tests/ui/shell/project_doc_fixture.h"

#include <cctype>
#include <ctime>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "resources/file_extensions.h"

namespace {

using shell_doc_test::ProjectDocTest;

// The path is changed in place. An extension counts only if it is in the table of known ones, in
// any letter case; any other is treated as part of the name, so song.txt becomes song.txt.qzp even
// when replacing is asked for.
TEST(ProjectFileNames, EnsureKnownExtensionAddsOrExchangesTheDefault) {
    const struct {
        const char16_t* path;
        BOOL replace;
        const char16_t* expected;
    } cases[] = {
        {u"/music/song", FALSE, u"/music/song.qzp"},
        {u"/music.v2/song", FALSE, u"/music.v2/song.qzp"},  // the dot lies in a folder name
        {u"C:\\music.v2\\song", FALSE, u"C:\\music.v2\\song.qzp"},
        {u"/music/song.txt", FALSE, u"/music/song.txt.qzp"},
        {u"/music/song.MID", FALSE, u"/music/song.MID"},
        {u"/music/song.QZT", FALSE, u"/music/song.QZT"},
        {u"/music/song.mid", TRUE, u"/music/song.qzp"},
        {u"/music/song.qzb", TRUE, u"/music/song.qzp"},
        {u"/music/song.qzp", TRUE, u"/music/song.qzp"},
        {u"/music/song.txt", TRUE, u"/music/song.txt.qzp"},
    };
    for (const auto& c : cases) {
        CString path(c.path);
        EnsureKnownExtension(path, u".qzp", c.replace);
        EXPECT_EQ(path, CString(c.expected)) << platform::text::toUtf8(c.path);
    }
    // Every extension of the table is known (kept as it is) and exchanged when asked.
    ASSERT_EQ(resources::KnownDocumentExtensions().size(), 12u);
    for (const resources::FileExtension& row : resources::KnownDocumentExtensions()) {
        const CString ext(resources::ExtensionText(row.stringId).c_str());
        ASSERT_EQ(ext.Left(1), CString(u".")) << row.stringId;
        CString kept = CString(u"/music/song") + ext;
        // The default here differs from the one used above, which shows that the text added comes
        // from the argument and is not fixed in the function.
        EnsureKnownExtension(kept, u".qzt", FALSE);
        EXPECT_EQ(kept, CString(u"/music/song") + ext) << row.stringId;
        CString exchanged = CString(u"/music/song") + ext;
        EnsureKnownExtension(exchanged, u".qzt", TRUE);
        EXPECT_EQ(exchanged, CString(u"/music/song.qzt")) << row.stringId;
    }
}

TEST(ProjectFileNames, AFileExceptionShowsItsMessageElseTheTextOfItsResult) {
    // Results 2 and 8 share one text. 1, 7 and the unknown 99 all give 16413, so a code without a
    // text of its own still produces a message.
    const struct {
        std::int32_t result;
        std::uint32_t id;
    } cases[] = {{0, 16411}, {2, 16414}, {8, 16414}, {3, 16417}, {4, 16419},
                 {5, 16420}, {6, 17088}, {7, 16413}, {1, 16413}, {99, 16413}};
    for (const auto& c : cases) {
        CString text;
        EXPECT_TRUE(CSeqFileException(c.result, CString()).GetErrorMessage(text));
        EXPECT_EQ(text, CString(LoadResString(c.id))) << c.result;
        EXPECT_FALSE(text.IsEmpty());
    }
    CString text;
    // Result 4 alone would give text 16419; a message passed to the exception takes precedence
    // over it.
    CSeqFileException(4, CString(u"The project's own words.")).GetErrorMessage(text);
    EXPECT_EQ(text, CString(u"The project's own words."));
}

TEST_F(ProjectDocTest, NewProjectsAreStampedWithTheUserAndTheYearOnlyWhenThereIsAnAuthor) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CString year;
    year.Format(u"%d", local.tm_year + 1900);
    CAppRegKey key(u"", 1, kRegRootCurrentUser, FALSE);

    key.SetString(u"User Name", u"Ada");
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetSeq()->GetText(3), CString(u"Ada"));
    const CString copyright = doc->GetSeq()->GetText(4);
    EXPECT_GE(copyright.Find(year), 0) << platform::text::toUtf8(copyright.str());
    EXPECT_EQ(copyright.Right(3), CString(u"Ada"));
    EXPECT_FALSE(doc->GetSeq()->GetFileVersionText().IsEmpty());
    // A copyright already there stays.
    doc->GetSeq()->SetText(4, u"Mine");
    StampProjectInfo(doc->GetSeq());
    EXPECT_EQ(doc->GetSeq()->GetText(4), CString(u"Mine"));

    key.SetString(u"User Name", u"");
    doc->SetModifiedFlag(TRUE);
    CQuorvaneMFCDoc* anonymous = New();
    ASSERT_NE(anonymous, nullptr);
    EXPECT_TRUE(anonymous->GetSeq()->GetText(3).IsEmpty());
    EXPECT_TRUE(anonymous->GetSeq()->GetText(4).IsEmpty());
}

TEST_F(ProjectDocTest, AMissingTemplateGivesANewProjectReportedOnlyWhenItIsNotABuiltInName) {
    CQuorvaneMFCDoc* doc = New();
    ASSERT_NE(doc, nullptr);
    // Both built-in names, in any case.
    for (std::uint32_t id : {16717u, 17465u}) {
        const std::string name = platform::text::toUtf8(std::u16string(LoadResString(id)));
        std::string upper = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which bytes of a UTF-8 name can be where char is signed.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& spelt : {name, upper}) {
            // Track 4 is a marker. A fresh project does not have it, so its absence afterwards
            // proves that the old project was replaced, and it is added again for each spelling.
            ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 4, 0, 1), nullptr);
            // No file of this name was written to the test's folder. The call still returns TRUE,
            // because falling back to a new project counts as success.
            EXPECT_TRUE(doc->OpenPathOrNew(Wide(dir_ / spelt).c_str())) << spelt;
            EXPECT_TRUE(boxTexts_.empty()) << spelt;
            EXPECT_FALSE(doc->HasTrack(4)) << "a new project replaced the old one: " << spelt;
            EXPECT_NE(doc->GetMainsTrack(), nullptr);
            EXPECT_TRUE(doc->IsLoaded());
        }
    }

    ASSERT_NE(CTrack::CreateTrack(doc->GetSeq(), 4, 0, 1), nullptr);
    AnswerBox(QMessageBox::Ok);
    // This name is not built in, so the failed attempt is reported in exactly one box. The result
    // is still TRUE with a new project in place, and the template flag is off again, so it does
    // not affect a later open.
    EXPECT_TRUE(doc->OpenPathOrNew(Wide(dir_ / "Mine.qzt").c_str()));
    EXPECT_EQ(boxTexts_.size(), 1u);
    EXPECT_FALSE(doc->HasTrack(4));
    EXPECT_NE(doc->GetMainsTrack(), nullptr);
    EXPECT_FALSE(doc->m_openAsTemplate);
}

}  // namespace
