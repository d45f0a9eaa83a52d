// The SoundFont banks dialog driven by real input: its 128 rows and buttons, without the
// SoundFont manager (the project's files shown, nothing loaded) and with the manager library on
// the test run's JACK server (a bank browsed into bank 3 loads and names its presets, Unload
// empties it), the search folders edited through the one-value prompt, and hint 25 afterwards.
#include "midi/ui/soundfonts_dlg.h"

#include <gtest/gtest.h>

#include "foundation/settings/reg_key.h"
#include "midi/instruments/soundfonts.h"
#include "model/project/soundfont_banks.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/text.h"
#include "platform/ui/doc_view.h"
#include "tests/midi/ui/instrument_windows_fixture.h"
#include "tests/support/soundfont_file.h"
#include "ui/framework/dialogs/single_prop_dlg.h"

namespace {

using namespace instrument_windows;
using SfDlg = CSoundFontsDlg;
using platform::text::fromUtf8;

// Counts SetModified calls instead of acting on them. The tests use the count both as a result and
// as the sign that browsing or unloading has finished.
class SfDlgProject final : public ISoundFontProject {
public:
    CSoundFontBanks* GetSoundFontBanks() override { return &banks; }
    std::u16string GetDocumentPath() override { return document; }
    void SetModified() override { ++modified; }

    CSoundFontBanks banks;
    std::u16string document;
    int modified = 0;
};

// Keeps every hint it receives, in order, so that a test can compare the whole list and notice a
// second update as well as a missing one.
class SfDlgHintView final : public CView {
public:
    void OnUpdate(CView*, LPARAM hint, CObject*) override { hints.push_back(hint); }
    std::vector<LPARAM> hints;
};

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// Reads the value back from the current user's settings rather than from the dialog, so the test
// checks what was really stored.
std::u16string SearchFolders() {
    CAppRegKey key(u"SoundFonts", 0, kRegRootCurrentUser, FALSE);
    CString text;
    key.GetString(u"SearchFolders", u"", &text);
    return text.GetString();
}

// Steps answering the one-value prompt with a text.
std::vector<vexil_test::ModalStep> AnswerFolders(const char* text) {
    // The two steps run after this function has returned, and the second needs the window the
    // first one found, so the handle lives in shared storage that both lambdas own.
    auto prompt = std::make_shared<HWND>(nullptr);
    return {[prompt, text] {
                *prompt = DialogWith(CSinglePropDlg::kValue);
                // The prompt may not be up yet. A false result means the step is not done, so
                // nothing is typed before the window exists.
                if (!*prompt) return false;
                const HWND field = GetDlgItem(*prompt, CSinglePropDlg::kValue);
                // Selects the whole field, so the typed text replaces the folders already there
                // instead of being inserted among them.
                SendMessageW(field, EM_SETSEL, 0, -1);
                QTest::keyClicks(WidgetOf(field), text);
                return true;
            },
            [prompt] {
                ClickButton(*prompt, IDOK);
                return true;
            }};
}

class SoundFontsDialog : public InstrumentWindowsTest {
protected:
    void SetUp() override {
        InstrumentWindowsTest::SetUp();
        SetSoundFontHost(&host_);
        // The document lies in the test's own folder, which is also where the bank file is written
        // later. That is why the bank's row can show a bare file name.
        project_.document = fromUtf8((folder_.path() / "song.vxp").string());
    }
    // Undoes SetUp from the inside out: the project's banks go first, then the manager, then the
    // host pointer. The pointer must be cleared here because host_ is a member and is destroyed
    // with the fixture.
    void TearDown() override {
        ReleaseSoundFontsOfSeq(&project_);
        UnloadSoundFontManager();
        SetSoundFontHost(nullptr);
        InstrumentWindowsTest::TearDown();
    }
    // Runs the dialog through ShowSoundFontsDialog with the steps; `dialog_` and `list_` are the
    // dialog's windows in them.
    void Run(std::vector<vexil_test::ModalStep> steps) {
        // Goes in front of the caller's steps, so these can use dialog_ and list_ without checking
        // them.
        steps.insert(steps.begin(), [this] {
            dialog_ = DialogWith(SfDlg::kList);
            if (!dialog_) return false;
            list_ = GetDlgItem(dialog_, SfDlg::kList);
            return true;
        });
        // The steps must be queued before the dialog opens: it is modal, so the next call returns
        // only once one of them has closed it. Each test therefore ends its steps with a click on
        // IDOK.
        vexil_test::whenModal(std::move(steps));
        ShowSoundFontsDialog(&project_, &view_);
    }
    // Wraps an action that needs no waiting as a step that is done after one run.
    vexil_test::ModalStep Do(std::function<void()> action) {
        return [action] {
            action();
            return true;
        };
    }
    // Asks a dialog object that is not shown for the text, so a row can be read from the project's
    // banks while the real dialog is open and also after it has closed.
    std::u16string Row(int bank) {
        SfDlg probe(&project_, nullptr);
        return probe.RowText(bank);
    }

    CSoundFontHost host_{[] { return std::u16string(u"/home/user/sounds"); }};
    SfDlgProject project_;
    SfDlgHintView view_;
    HWND dialog_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(SoundFontsDialog, WithoutTheManagerTheRowsShowTheProjectsFilesAndTheButtonsFollowTheRow) {
    // Makes the starting state certain even if something before this test loaded the manager.
    UnloadSoundFontManager();
    project_.banks.SetBank(2, u"/songs/strings.sf2");
    int rows = 0;
    // The starting values here and below are the opposite of what is expected, so a step that did
    // not run fails the test.
    LRESULT first = -1;
    bool onRowZero[2] = {true, true}, onRowOne[2] = {false, false};
    Run({Do([&] {
             rows = static_cast<int>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
             first = SendMessageW(list_, LB_GETCURSEL, 0, 0);
             // The click ends this step and the buttons are read in the next one, which gives the
             // dialog time to react to the new row.
             ClickRow(list_, 0);
         }),
         Do([&] {
             onRowZero[0] = Enabled(dialog_, SfDlg::kBrowse);
             onRowZero[1] = Enabled(dialog_, SfDlg::kUnload);
             ClickRow(list_, 1);
         }),
         Do([&] {
             onRowOne[0] = Enabled(dialog_, SfDlg::kBrowse);
             onRowOne[1] = Enabled(dialog_, SfDlg::kUnload);
             ClickButton(dialog_, SfDlg::kBrowse);
         }),
         vexil_test::cancelFileDialog(), Do([&] { ClickButton(dialog_, IDOK); })});
    EXPECT_EQ(rows, 128);
    // The dialog opens on row 1, the first row whose bank can be changed; row 0 has both buttons
    // disabled.
    EXPECT_EQ(first, 1);
    EXPECT_FALSE(onRowZero[0]);
    EXPECT_FALSE(onRowZero[1]);
    EXPECT_TRUE(onRowOne[0]);
    EXPECT_TRUE(onRowOne[1]);
    EXPECT_EQ(Row(0), u"General MIDI");
    EXPECT_EQ(Row(2), u"/songs/strings.sf2");
    EXPECT_EQ(Row(5), u"<blank>");
    CNameList* list = nullptr;
    // Bank 2 has a file in the project, but without the manager its presets cannot be read, so no
    // name list is made for it.
    EXPECT_FALSE(GetPatchNameLists()->FindNameListByName(u"SF: [2] strings", &list)) << "nothing is loaded";
    // One update is sent even though the file dialog was cancelled.
    EXPECT_EQ(view_.hints, std::vector<LPARAM>{25});
}

TEST_F(SoundFontsDialog, SearchFoldersEditedInThePromptAreKeptAndMarkTheOwnersDocument) {
    // Without a bound device the project only becomes the owner.
    EXPECT_FALSE(LoadSoundFontBanksForSeq(project_.document, &project_));
    // Taken after the load call, so that only changes made through the dialog are counted.
    const int before = project_.modified;
    Run([&] {
        // The lambda reads dialog_ when the step runs, not when the list is built; at this point
        // the handle is still null.
        std::vector<vexil_test::ModalStep> steps{Do([&] { ClickButton(dialog_, SfDlg::kSearchFolders); })};
        // The prompt's steps have to sit between the click that opens it and the click that closes
        // the dialog beneath it.
        for (auto& step : AnswerFolders("/a;/b")) steps.push_back(std::move(step));
        steps.push_back(Do([&] { ClickButton(dialog_, IDOK); }));
        return steps;
    }());
    EXPECT_EQ(SearchFolders(), u"/a;/b");
    EXPECT_EQ(project_.modified, before + 1);
}

TEST_F(SoundFontsDialog, ABankBrowsedIntoBankThreeLoadsAndNamesItsPresetsAndUnloadEmptiesIt) {
    ASSERT_TRUE(LoadSoundFontManager());
    platform::midi::RefreshDevices();
    app_host_.ports.clear();
    for (std::uint32_t id = 0; id < midiOutGetNumDevs(); ++id) {
        MIDIOUTCAPSW caps{};
        // A device whose query fails still gets an entry, with an empty name, so that a position
        // in the list stays equal to the device id.
        app_host_.ports.emplace_back(midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname : u"");
    }
    // Has to follow the filling of the port list, since the SoundFont port is looked for among
    // those names.
    ReloadSoundFontPorts();
    if (GetSoundFontPort() < 0) GTEST_SKIP() << "no SoundFont device (tools/jack_service.sh starts a JACK server)";
    const std::filesystem::path file = folder_.path() / "tones.sf2";
    // The presets have numbers 0 and 7, with a gap between them, so the later checks show that
    // names are filed by preset number and not by order.
    vexil_test::SfjWrite(file, vexil_test::SfjSoundFont({{"Test Sine", 0}, {"Test Bell", 7}}));

    std::u16string shown, afterUnload;
    std::u16string preset0, preset7;
    bool listAfterUnload = true;
    Run({Do([&] { ClickRow(list_, 3); }), Do([&] { ClickButton(dialog_, SfDlg::kBrowse); }),
         vexil_test::acceptFileDialog(QString::fromStdString(file.string())),
         [&] {
             if (project_.modified < 1) return false;  // browsing marks the project last
             shown = Row(3);
             CNameList* list = nullptr;
             // A missing list does not hold up the step; the preset names stay empty and the
             // comparisons after the run report it.
             if (GetPatchNameLists()->FindNameListByName(u"SF: [3] tones", &list)) {
                 preset0 = list->GetName(0);
                 preset7 = list->GetName(7);
             }
             return true;
         },
         Do([&] { ClickButton(dialog_, SfDlg::kUnload); }),
         [&] {
             if (project_.modified < 2) return false;  // so does unloading
             afterUnload = Row(3);
             CNameList* list = nullptr;
             listAfterUnload = GetPatchNameLists()->FindNameListByName(u"SF: [3] tones", &list);
             ClickButton(dialog_, IDOK);
             return true;
         }});
    EXPECT_EQ(shown, u"tones.sf2") << "a file in the project's folder is kept relative to it";
    EXPECT_EQ(preset0, u"Test Sine");
    EXPECT_EQ(preset7, u"Test Bell");
    EXPECT_EQ(afterUnload, u"<blank>");
    EXPECT_FALSE(listAfterUnload);
    EXPECT_EQ(project_.modified, 2) << "browsing and unloading";
    CInstrument* device = nullptr;
    ASSERT_TRUE(FindInstrument(kSoundFontInstrumentName, &device));
    // Compares pointers: the port must use the very instrument that is found by name, not another
    // one like it.
    EXPECT_EQ(GetPortInstrument(GetSoundFontPort(), 9), device);
    EXPECT_EQ(view_.hints, std::vector<LPARAM>{25});
}

}  // namespace
