// The import choices of an interchange file as the dialogs library runs them for a project: the
// file's rate and depth preselected when the driver can play them, else the notes; the tempo's
// range; OK storing the choices as the next defaults and putting the tempo at tick 0; and the
// project's own folders checked and made when projects may keep them.
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

namespace {

namespace fs = std::filesystem;
using dialog_input::ClickEditDialogButton;
using dialog_input::FindEditDialog;
using vexil_test::ModalStep;

constexpr int kOmfTempo = 1420, kOmfRate = 2175, kOmfDepth = 2174, kOmfNote = 2177, kOmfName = 2096,
              kOmfPerProject = 2150;

ModalStep OmfStep(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(kOmfTempo);
        if (!dialog || vexil_test::visibleTopLevel<QMessageBox>()) return false;
        act(dialog);
        return true;
    };
}
std::u16string OmfText(HWND d, int id) { return platform::ui::windowText(GetDlgItem(d, id)); }
std::u16string OmfFormatted(UINT id, int value) {
    CString text;
    text.Format(LoadResString(id), value);
    return text.str();
}

class UnpackOmfDlgTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        projects_ = dir_ / "projects";
        fs::create_directories(projects_);
        quorvane_->GetUserFolder(CQuorvaneApp::kWrkFolder).SetPath(Wide(projects_).c_str(), FALSE);
        doc_ = New();
        ASSERT_NE(doc_, nullptr);
    }
    UnpackOmfChoice Choice(std::int32_t num, std::int32_t den, std::int32_t bits) {
        UnpackOmfChoice c;
        c.fileRateNumerator = num;
        c.fileRateDenominator = den;
        c.fileBitDepth = bits;
        c.driverRate = 48000;
        c.offeredRates = {44100, 48000};
        return c;
    }
    LONG_PTR Run(UnpackOmfChoice* choice, std::vector<ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        const LONG_PTR answer = dialogs_.RunUnpackOmf(main_->GetSafeHwnd(), Wide(dir_ / "mix.omf"), doc_->GetSeq(), choice);
        Pump();
        return answer;
    }
    fs::path projects_;
    CQuorvaneMFCDoc* doc_ = nullptr;
};

TEST_F(UnpackOmfDlgTest, TheFilesRateAndDepthArePreselectedWhenPlayableElseANoteSaysWhatIsUsed) {
    struct Case {
        const char* what;
        std::int32_t num, den, bits;
        std::u16string rate, depth, note;
    };
    const Case cases[] = {
        {"playable", 44100, 1, 16, OmfFormatted(17557, 44100), OmfFormatted(17558, 16), u""},
        {"not whole", 44100, 2, 24, OmfFormatted(17557, 48000), OmfFormatted(17558, 24), OmfFormatted(17560, 48000)},
        {"not offered", 96000, 1, 16, OmfFormatted(17557, 48000), OmfFormatted(17558, 16), OmfFormatted(17562, 48000)},
        {"20-bit", 44100, 1, 20, OmfFormatted(17557, 44100), OmfFormatted(17558, 16), OmfFormatted(17561, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnpackOmfChoice choice = Choice(c.num, c.den, c.bits);
        std::u16string rate, depth, note;
        const LONG_PTR answer = Run(&choice, {OmfStep([&](HWND d) {
                                                  rate = OmfText(d, kOmfRate);
                                                  depth = OmfText(d, kOmfDepth);
                                                  note = OmfText(d, kOmfNote);
                                              }),
                                              OmfStep([](HWND d) { ClickEditDialogButton(d, IDCANCEL); })});
        EXPECT_EQ(answer, IDCANCEL);
        EXPECT_EQ(rate, c.rate);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(note, c.note);
    }
    // Nothing was stored by the cancelled dialogs.
    EXPECT_EQ(CAppRegKey(u"ImportExport", 0, kRegRootCurrentUser, FALSE).GetDWord(u"ProjectTempo", 7), 7u);
    // A file without a rate opens nothing.
    UnpackOmfChoice none = Choice(0, 1, 16);
    EXPECT_EQ(dialogs_.RunUnpackOmf(main_->GetSafeHwnd(), u"x.omf", doc_->GetSeq(), &none), IDCANCEL);
}

TEST_F(UnpackOmfDlgTest, ATempoOutOfRangeIsRefusedAndOkStoresTheChoicesAndTheTempoAtTickZero) {
    pendingAnswers_ = 1;
    UnpackOmfChoice choice = Choice(44100, 1, 24);
    int boxes = 0;
    bool stillOpen = false;
    const LONG_PTR answer = Run(
        &choice, {OmfStep([](HWND d) { dialog_input::TypeIntoEditDialog(d, kOmfTempo, QStringLiteral("1000.01")); }),
                  OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); }),
                  [&] {
                      auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                      if (!box) return false;
                      ++boxes;
                      box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
                      return true;
                  },
                  OmfStep([&](HWND d) {
                      stillOpen = true;
                      dialog_input::TypeIntoEditDialog(d, kOmfTempo, QStringLiteral("120.50"));
                  }),
                  OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(answer, IDOK);
    EXPECT_EQ(choice.sampleRate, 44100);
    EXPECT_EQ(choice.bitDepth, 24);
    EXPECT_EQ(choice.tempo, 12050);
    CAppRegKey key(u"ImportExport", 0, kRegRootCurrentUser, FALSE);
    EXPECT_EQ(key.GetDWord(u"SampleRate", 0), 44100u);
    EXPECT_EQ(key.GetDWord(u"BitDepth", 0), 24u);
    EXPECT_EQ(key.GetDWord(u"ProjectTempo", 0), 12050u);
    const CTempoEntry* first = doc_->GetSeq()->GetTempoMap()->GetEntry(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tick, 0);
    EXPECT_EQ(first->tempo, 12050);
    EXPECT_FALSE(choice.perProjectFolder) << "without the option there are no folders";
}

TEST_F(UnpackOmfDlgTest, WithPerProjectFoldersTheNameAndFoldersAreCheckedAndMade) {
    shell::SetAllowPerProjectAudio(TRUE);
    pendingAnswers_ = 1;
    UnpackOmfChoice choice = Choice(48000, 1, 16);
    std::vector<std::u16string> boxes;
    const LONG_PTR answer =
        Run(&choice, {OmfStep([](HWND d) { dialog_input::TypeIntoEditDialog(d, kOmfName, QStringLiteral("a/b")); }),
                      OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); }),
                      [&] {
                          auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                          if (!box) return false;
                          boxes.push_back(box->text().toStdU16String());
                          box->button(QMessageBox::Ok)->click();
                          return true;
                      },
                      OmfStep([](HWND d) { dialog_input::TypeIntoEditDialog(d, kOmfName, QStringLiteral("Mix")); }),
                      OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::u16string(LoadResString(17477)));
    EXPECT_EQ(CAppRegKey(u"ImportExport", 0, kRegRootCurrentUser, FALSE).GetDWord(u"BitDepth", 7), 16u);
    ASSERT_EQ(answer, IDOK);
    EXPECT_TRUE(choice.perProjectFolder);
    EXPECT_EQ(choice.projectPath, Wide(projects_ / "Mix" / "Mix.qzp"));
    EXPECT_EQ(choice.audioFolder, Wide(projects_ / "Mix" / "Audio"));
    EXPECT_TRUE(choice.createdProjectFolder && choice.createdAudioFolder);
    EXPECT_TRUE(fs::is_directory(projects_ / "Mix" / "Audio"));

    // The box off: nothing is checked or made.
    UnpackOmfChoice again = Choice(48000, 1, 16);
    ASSERT_EQ(Run(&again, {OmfStep([](HWND d) { ClickEditDialogButton(d, kOmfPerProject); }),
                           OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); })}),
              IDOK);
    EXPECT_FALSE(again.perProjectFolder);
    EXPECT_TRUE(again.projectPath.empty());
}

}  // namespace
