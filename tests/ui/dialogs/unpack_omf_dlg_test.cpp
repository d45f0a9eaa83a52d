// The import choices of an interchange file as the dialogs library runs them for a project: the
// file's rate and depth preselected when the driver can play them, else the notes; the tempo's
// range; OK storing the choices as the next defaults and putting the tempo at tick 0; and the
// project's own folders checked and made when projects may keep them. Opening an interchange file
// through the program asks these choices before the file is read: Cancel opens nothing; OK reads
// the file into a project of the chosen tempo, its media copied into the audio folder chosen for
// it, and the project goes on under its new path.
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/omf_import.h"
#include "foundation/settings/reg_key.h"
#include "foundation/text/string_helpers.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"
#include "tests/support/fake_seq_services.h"
#include "tests/support/omf_test_files.h"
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

// Control ids of the import dialog; kOmfTempo is also the one by which OmfStep finds it.
constexpr int kOmfTempo = 1420, kOmfRate = 2175, kOmfDepth = 2174, kOmfNote = 2177, kOmfName = 2096,
              kOmfPerProject = 2150;

// Makes a step that waits for the import dialog and also for any message box to be gone. Without
// the second condition a step meant for after a refusal could act on the dialog while the box
// still covers it.
ModalStep OmfStep(std::function<void(HWND)> act) {
    return [act] {
        const HWND dialog = FindEditDialog(kOmfTempo);
        if (!dialog || vexil_test::visibleTopLevel<QMessageBox>()) return false;
        act(dialog);
        return true;
    };
}
std::u16string OmfText(HWND d, int id) { return platform::ui::windowText(GetDlgItem(d, id)); }
// Builds the expected text from the program's own string resource, so the checks depend on which
// message is shown and with what number, not on its wording.
std::u16string OmfFormatted(UINT id, int value) {
    CString text;
    text.Format(LoadResString(id), value);
    return text.str();
}

// Runs the import dialog directly through the dialogs library for a fresh project. The tests
// describe the file through Choice and answer the dialog through Run.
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
    // Describes a file whose rate is the fraction num/den, against a driver that runs at 48000 and
    // offers 44100 and 48000. The driver's rate is what the dialog falls back to when the file's
    // own cannot be used.
    UnpackOmfChoice Choice(std::int32_t num, std::int32_t den, std::int32_t bits) {
        UnpackOmfChoice c;
        c.fileRateNumerator = num;
        c.fileRateDenominator = den;
        c.fileBitDepth = bits;
        c.driverRate = 48000;
        c.offeredRates = {44100, 48000};
        return c;
    }
    // Queues the steps, then runs the dialog, which blocks until they close it. The fixture writes
    // no mix.omf: the rate and depth reach the dialog through the choice, which also carries the
    // answers back after OK.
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
    // 44100/2 gets note 17560, the one for a fraction, although it comes to 22050, which the
    // driver does not offer either. 96000/1 is whole but not offered and gets 17562. Both fall
    // back to the driver's 48000. A depth of 20 bits falls back to 16 with note 17561, while 24 is
    // kept.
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
        // Each dialog is read in one step and cancelled in the next, so no case can change the
        // defaults the following one starts from.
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
    // No steps are queued for this call: a numerator of 0 has to be turned away before a dialog
    // comes up, since nothing here would close one.
    EXPECT_EQ(dialogs_.RunUnpackOmf(main_->GetSafeHwnd(), u"x.omf", doc_->GetSeq(), &none), IDCANCEL);
}

TEST_F(UnpackOmfDlgTest, ATempoOutOfRangeIsRefusedAndOkStoresTheChoicesAndTheTempoAtTickZero) {
    pendingAnswers_ = 1;
    UnpackOmfChoice choice = Choice(44100, 1, 24);
    int boxes = 0;
    bool stillOpen = false;
    // The steps follow one refusal and one success: a tempo just above 1000, OK, the message box,
    // a valid tempo, OK again.
    const LONG_PTR answer = Run(
        &choice, {OmfStep([](HWND d) { dialog_input::TypeIntoEditDialog(d, kOmfTempo, QStringLiteral("1000.01")); }),
                  OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); }),
                  [&] {
                      // This step is written out because OmfStep holds back while a message box is
                      // visible; it answers false until the box has appeared.
                      auto* box = vexil_test::visibleTopLevel<QMessageBox>();
                      if (!box) return false;
                      ++boxes;
                      // The box is closed by its OK button where it has one, otherwise by
                      // accepting it.
                      box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
                      return true;
                  },
                  OmfStep([&](HWND d) {
                      // OmfStep gets here only with the box gone and the dialog still found, so
                      // reaching this line is the proof that the refusal kept the dialog open.
                      stillOpen = true;
                      dialog_input::TypeIntoEditDialog(d, kOmfTempo, QStringLiteral("120.50"));
                  }),
                  OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(answer, IDOK);
    EXPECT_EQ(choice.sampleRate, 44100);
    EXPECT_EQ(choice.bitDepth, 24);
    // The tempo is kept as a whole number of hundredths: 120.50 becomes 12050, in the choice, in
    // the stored default and in the tempo map alike.
    EXPECT_EQ(choice.tempo, 12050);
    CAppRegKey key(u"ImportExport", 0, kRegRootCurrentUser, FALSE);
    // The fallback here is 0, so a value that was never stored would fail the check instead of
    // passing by chance.
    EXPECT_EQ(key.GetDWord(u"SampleRate", 0), 44100u);
    EXPECT_EQ(key.GetDWord(u"BitDepth", 0), 24u);
    EXPECT_EQ(key.GetDWord(u"ProjectTempo", 0), 12050u);
    // The first entry of the map must be at tick 0, so the chosen tempo holds from the very start
    // of the project.
    const CTempoEntry* first = doc_->GetSeq()->GetTempoMap()->GetEntry(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tick, 0);
    EXPECT_EQ(first->tempo, 12050);
    EXPECT_FALSE(choice.perProjectFolder) << "without the option there are no folders";
}

TEST_F(UnpackOmfDlgTest, WithPerProjectFoldersTheNameAndFoldersAreCheckedAndMade) {
    // The option has to be on before the dialog opens; with it off, as in the test before, OK
    // leaves perProjectFolder unset.
    shell::SetAllowPerProjectAudio(TRUE);
    pendingAnswers_ = 1;
    UnpackOmfChoice choice = Choice(48000, 1, 16);
    std::vector<std::u16string> boxes;
    // The name a/b contains a path separator and cannot name a single folder, so the first OK
    // brings up the box; the second name is accepted.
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
    // Exactly one box is expected: a second would mean that the corrected name was refused too.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::u16string(LoadResString(17477)));
    EXPECT_EQ(CAppRegKey(u"ImportExport", 0, kRegRootCurrentUser, FALSE).GetDWord(u"BitDepth", 7), 16u);
    ASSERT_EQ(answer, IDOK);
    EXPECT_TRUE(choice.perProjectFolder);
    // The name is used twice, for the folder and for the project file in it: Mix gives
    // Mix/Mix.qzp, with Mix/Audio beside the file.
    EXPECT_EQ(choice.projectPath, Wide(projects_ / "Mix" / "Mix.qzp"));
    EXPECT_EQ(choice.audioFolder, Wide(projects_ / "Mix" / "Audio"));
    EXPECT_TRUE(choice.createdProjectFolder && choice.createdAudioFolder);
    EXPECT_TRUE(fs::is_directory(projects_ / "Mix" / "Audio"));

    // The box off: nothing is checked or made.
    UnpackOmfChoice again = Choice(48000, 1, 16);
    // The folder box is on again in this new run, so one click switches it off. The path must then
    // stay empty, although the folders of the first run still exist.
    ASSERT_EQ(Run(&again, {OmfStep([](HWND d) { ClickEditDialogButton(d, kOmfPerProject); }),
                           OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); })}),
              IDOK);
    EXPECT_FALSE(again.perProjectFolder);
    EXPECT_TRUE(again.projectPath.empty());
}

// The audio side of an import as the test's audio documents allow: wave files named in the folder
// the project's document was last given (nowhere before that), clips recorded.
class FolderImportAudio final : public IOmfImportAudio {
public:
    // Says that problems can be reported, so they arrive in ReportProblem below, where the test
    // can check that there were none.
    bool HasProblemReporter(CSeq*) override { return true; }
    void ReportProblem(CSeq*, HRESULT, const std::u16string& text, const std::u16string&) override {
        problems.push_back(text);
    }
    // The rate and the depth come from the project's own audio document, so the import works
    // against the same settings as the project.
    std::int32_t GetSampleRate(CSeq* seq) override { return seq->GetAudioDocument()->GetSampleRate(); }
    std::int32_t GetBitDepth(CSeq* seq) override { return seq->GetAudioDocument()->GetBitDepth(); }
    std::u16string GetTrackName(CSeq*, std::int32_t) override { return {}; }
    // Only names the file and does not create it: a first part of Take gives Take.wav in the
    // folder the document was given last. Without such a folder it fails, so the import must set
    // the audio folder before it asks for a wave file.
    HRESULT CreateWaveFile(CSeq* seq, const std::u16string& firstPart, std::u16string* path) override {
        auto* document = dynamic_cast<vexil_test::FakeAudioDocument*>(seq->GetAudioDocument());
        if (!document || document->checkedFolders.empty()) return E_FAIL;
        *path = document->checkedFolders.back() + u"/" + firstPart + u".wav";
        return S_OK;
    }
    // Conversion is refused, so a wave that reaches AddClip cannot be a converted one.
    HRESULT ConvertToProjectFormat(CSeq*, const std::u16string&, std::u16string*) override { return E_NOTIMPL; }
    // Clips are only recorded, not put on a track; the test reads from them which wave file was
    // placed.
    HRESULT AddClip(CSeq*, const OmfClipPlacement& clip) override {
        clips.push_back(clip);
        return S_OK;
    }
    std::vector<OmfClipPlacement> clips;
    std::vector<std::u16string> problems;
};

// Adds a real interchange file and a recording audio side, so the import runs from the program's
// open call through the dialog to the copied media.
class OpenOmfTest : public UnpackOmfDlgTest {
protected:
    void SetUp() override {
        UnpackOmfDlgTest::SetUp();
        if (HasFatalFailure()) return;
        // The import reaches its audio side through this global pointer; TearDown clears it while
        // audio_ still exists, so it never dangles between tests.
        SetOmfImportAudio(&audio_);
        // A master mob over one embedded mono take at 44100 Hz.
        test_omf::Bytes samples;
        // Makes 64 samples of 16 bits, low byte first, so sample k is 256k + 3k: k = 2 gives the
        // bytes 6 and 2, which is 518. The largest low byte is 63 * 3 = 189, so nothing is cut off
        // by the cast.
        for (int k = 0; k < 64; ++k) {
            samples.push_back(static_cast<std::uint8_t>(k * 3));
            samples.push_back(static_cast<std::uint8_t>(k));
        }
        test_omf::OmfBuilder b(2, true);
        // The two ids tie the file together: the master's clip refers to the media id, and the
        // same id names the file mob and the embedded wave.
        const test_omf::Uid master{7, 2, 1}, media{7, 3, 1};
        const auto mob = b.mob("MMOB", master, "Take");
        // The clip's length of 64 matches the number of samples made above, so it covers the whole
        // take.
        b.track(mob, 1, {44100, 1}, "Vox", b.sourceClip("Sound", 64, {44100, 1}, media, 1, 0));
        b.fileMob(media, "WAVD", 44100);
        b.embed(media, test_omf::makeWave(1, 44100, 16, samples), false);
        const test_omf::Bytes bytes = b.finish();
        omf_ = dir_ / "Session.omf";
        std::ofstream(omf_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    void TearDown() override {
        SetOmfImportAudio(nullptr);
        UnpackOmfDlgTest::TearDown();
    }
    // Opens the interchange file as a user would, with the steps queued first because the dialog
    // blocks the call; a cancelled import gives null.
    CQuorvaneMFCDoc* OpenOmf(std::vector<ModalStep> steps) {
        vexil_test::whenModal(std::move(steps));
        auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(quorvane_->OpenDocumentFile(Wide(omf_).c_str()));
        Pump();
        return doc;
    }
    FolderImportAudio audio_;
    fs::path omf_;
};

TEST_F(OpenOmfTest, CancelOpensNothingAndOkReadsTheFileIntoItsOwnFoldersAtTheChosenTempo) {
    shell::SetAllowPerProjectAudio(TRUE);
    quorvane_->m_bAllowPerProjectAudio = 1;
    // SetUp already opened a project, so the count is compared with this one and not with zero.
    const std::size_t before = Tmpl()->GetDocuments().size();
    std::u16string fileName;
    // The cancelled opening comes first, while no Session folder exists yet; afterwards the checks
    // for missing clips and folders would mean nothing.
    EXPECT_EQ(OpenOmf({OmfStep([&](HWND d) {
                           fileName = OmfText(d, 2172);
                           ClickEditDialogButton(d, IDCANCEL);
                       })}),
              nullptr);
    EXPECT_EQ(fileName, u"Session.omf");
    EXPECT_EQ(Tmpl()->GetDocuments().size(), before);
    EXPECT_TRUE(audio_.clips.empty()) << "nothing was read";
    EXPECT_FALSE(fs::exists(projects_ / "Session"));

    // The tempo and the name are typed in steps of their own before OK, and the rate and depth
    // stay as the dialog preselected them.
    CQuorvaneMFCDoc* doc =
        OpenOmf({OmfStep([](HWND d) { dialog_input::TypeIntoEditDialog(d, kOmfTempo, QStringLiteral("90.25")); }),
                 OmfStep([](HWND d) { dialog_input::TypeIntoEditDialog(d, kOmfName, QStringLiteral("Session")); }),
                 OmfStep([](HWND d) { ClickEditDialogButton(d, IDOK); })});
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(audio_.problems.empty());
    // The project goes on as a project of its own in the folder made for it.
    const fs::path folder = projects_ / "Session";
    EXPECT_EQ(doc->GetPathName(), CString(Wide(folder / "Session.qzp").c_str()));
    EXPECT_EQ(doc->GetSeq()->GetFileKind(), 0);
    EXPECT_TRUE(doc->m_createdProjectFolder && doc->m_createdAudioFolder);
    // The take was copied into the project's audio folder and placed from there.
    ASSERT_EQ(audio_.clips.size(), 1u);
    const fs::path wave(platform::text::toUtf8(audio_.clips[0].wavePath));
    // CreateWaveFile uses the folder given to the document last, so this also shows that the
    // chosen audio folder was set before the media was copied.
    EXPECT_EQ(wave.parent_path(), folder / "Audio");
    EXPECT_TRUE(fs::is_regular_file(wave));
    // The 64 samples take 2 bytes each, 128 in all, and the wave header comes on top; a file with
    // a header alone would fall short.
    EXPECT_GT(fs::file_size(wave), 128u) << "the samples were copied";
    // The fresh project that was read has the chosen tempo at its start.
    const CTempoEntry* first = doc->GetSeq()->GetTempoMap()->GetEntry(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tick, 0);
    // 90.25 is 9025 in hundredths. It is looked up in the opened document and not in doc_, since
    // the import reads into a project of its own.
    EXPECT_EQ(first->tempo, 9025);
    EXPECT_EQ(CAppRegKey(u"ImportExport", 0, kRegRootCurrentUser, FALSE).GetDWord(u"ProjectTempo", 0), 9025u);
}

}  // namespace
