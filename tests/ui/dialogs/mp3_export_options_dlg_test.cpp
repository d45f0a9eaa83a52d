// The MP3 export options by real input over a renderer's settings: the lists offered for the
// renderer's rate, the channel mode and variable bit rate rules, the ID3 texts and genre, and a
// dialog that fills nothing when the settings cannot be read.
#include <QApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "audio/media/render/mp3_file_renderer.h"
#include "platform/com/hresult.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/export/mp3_export_options_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using namespace dialog_input;
using Mp3Dlg = CMP3ExportOptionsDlg;

// Settings held here, a file rate, and two genres; either read may be made to fail.
class ScriptedMp3Props final : public ILameMP3RendererProps {
public:
    // Offers no other interface. The object lives on the test's stack, so AddRef and Release only
    // count and nothing is deleted at zero.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // On failure the caller's record is left untouched, as with a renderer that cannot report its
    // settings.
    HRESULT GetSettings(MP3_SETTINGS* out) override {
        if (failSettings)
            return E_FAIL;
        *out = settings;
        return S_OK;
    }
    HRESULT SetSettings(const MP3_SETTINGS* in) override {
        settings = *in;
        return S_OK;
    }
    HRESULT GetFileSampleRate(std::uint32_t* out) override {
        *out = rate;
        return S_OK;
    }
    HRESULT GetGenreCount(std::uint32_t* out) override {
        *out = 2;
        return S_OK;
    }
    // The second genre has index 1 but number 17, so the position in the list and the number to
    // store cannot be confused.
    HRESULT GetGenre(std::uint32_t index, std::u16string* name, std::int32_t* number) override {
        *name = index == 0 ? u"Blues" : u"Rock";
        *number = index == 0 ? 0 : 17;
        return S_OK;
    }

    MP3_SETTINGS settings;
    std::uint32_t rate = 44100;
    bool failSettings = false;
    // Starts at 1 for the test's own hold on the object; a count back at 1 means the dialog
    // released whatever it took.
    ULONG refs = 1;
};

class Mp3ExportOptionsDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }

    // As the bounce runs it: load, show, and after OK hand the record back.
    std::intptr_t Run(ILameMP3RendererProps* props, std::vector<std::function<void(HWND)>> steps) {
        // The dialog is built afresh for each run and sees only what props reports, so a second
        // run on the same props shows how stored settings reopen.
        Mp3Dlg dialog(props, nullptr);
        // Loading reports 0 even when the renderer refuses its settings; the failing-settings test
        // passes through here too.
        EXPECT_EQ(dialog.LoadSettings(), 0);
        // The steps are queued first because DoModal returns only once one of them has closed the
        // dialog. The quality control's id identifies the right window.
        WhenDialogWith(Mp3Dlg::kQuality, std::move(steps));
        const std::intptr_t answer = dialog.DoModal();
        // The dialog edits its own copy of the record. Only OK hands it to the renderer, so a
        // cancelled run leaves the renderer's settings alone.
        if (answer == IDOK)
            props->SetSettings(&dialog.m_settings);
        return answer;
    }
    // Reads a combo box in list order. An error count of -1 yields an empty list just like 0.
    // Items must fit 63 characters and a terminator.
    static std::vector<std::u16string> Mp3Items(HWND d, int id) {
        std::vector<std::u16string> out;
        const HWND combo = GetDlgItem(d, id);
        const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            WCHAR text[64] = {};
            SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            out.emplace_back(text);
        }
        return out;
    }
    // Returns the value attached to the selected item, not its position, and -1 when nothing is
    // selected.
    static LPARAM Mp3SelectedData(HWND d, int id) {
        const HWND combo = GetDlgItem(d, id);
        const LRESULT i = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        return i < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    }
    // Sends a real key press through the Qt widget behind the window handle, so the dialog reacts
    // as it does to a user. Focus goes there first.
    static void Mp3Key(HWND d, int id, Qt::Key key) {
        SetFocus(GetDlgItem(d, id));
        QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(d, id)), key);
    }

    // Declared before app_, so it is in place before the application object is constructed and
    // stays until that object is destroyed.
    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
};

TEST_F(Mp3ExportOptionsDlgTest, ListsFollowTheRateAndOpenOnTheirFixedChoices) {
    struct Case {
        std::uint32_t rate;
        std::u16string first, last;
    };
    // One high rate and two lower ones: 44100 Hz offers 32 to 320 kbit/s, while 8000 and 22050 Hz
    // share the lower range of 8 to 160.
    for (const Case& c : {Case{44100, u"32", u"320"}, Case{8000, u"8", u"160"}, Case{22050, u"8", u"160"}}) {
        ScriptedMp3Props props;
        props.rate = c.rate;
        props.settings.bitRate = 64;       // the list still opens on 128
        props.settings.channelMode = 3;    // and the mode on stereo (data 0)
        std::vector<std::u16string> rates;
        std::u16string shownRate, version;
        // Starts at -1 because the expected item data is 0, which a step that never ran would
        // otherwise leave behind.
        LPARAM mode = -1;
        bool rateEnabled = false;
        Run(&props, {[&](HWND d) {
                         rates = Mp3Items(d, Mp3Dlg::kBitRate);
                         shownRate = ShownText(d, Mp3Dlg::kBitRate);
                         mode = Mp3SelectedData(d, Mp3Dlg::kChannelMode);
                         version = ShownText(d, Mp3Dlg::kVersion);
                         rateEnabled = IsWindowEnabled(GetDlgItem(d, Mp3Dlg::kBitRate)) != FALSE;
                         ClickEditDialogButton(d, IDOK);
                     }});
        SCOPED_TRACE(c.rate);
        // Stops the test on a wrong size, since front and back below need a list that is not
        // empty.
        ASSERT_EQ(rates.size(), 14u);
        EXPECT_EQ(rates.front(), c.first);
        EXPECT_EQ(rates.back(), c.last);
        EXPECT_EQ(shownRate, u"128");
        EXPECT_EQ(mode, 0);
        EXPECT_TRUE(rateEnabled);
        // The expected text is built from the version the linked library reports, so a library
        // update does not break the test.
        int major = 0, minor = 0;
        GetLameVersion(&major, &minor);
        EXPECT_GE(major, 3);
        EXPECT_NE(version.find(QString::number(major).toStdU16String() + u"." +
                               QString::number(minor).toStdU16String()),
                  std::u16string::npos)
            << "the linked library's version";
        // The record held 64, the list opened on 128 without regard to it, and OK stored 128.
        EXPECT_EQ(props.settings.bitRate, 128) << "OK takes the list's choice";
        // The list shows stereo, data 0, although the record says 3. As the user never changed the
        // list, OK must not write the shown value over the stored one.
        EXPECT_EQ(props.settings.channelMode, 3) << "an untouched mode keeps the record's";
    }
}

TEST_F(Mp3ExportOptionsDlgTest, ModeVariableRateAndQualityAreStored) {
    ScriptedMp3Props props;
    // Starts as true so that the expected false proves the step ran and saw the list disabled.
    bool rateEnabledWithVbr = true;
    std::u16string quality;
    ASSERT_EQ(Run(&props, {[&](HWND d) {
                               // Mono, Stereo, Joint, Mid/side: down twice from stereo is mid/side.
                               Mp3Key(d, Mp3Dlg::kChannelMode, Qt::Key_Down);
                               // The first key went from stereo to joint, and this one goes on to
                               // mid/side.
                               Mp3Key(d, Mp3Dlg::kChannelMode, Qt::Key_Down);
                               // One step down from 128 is 160. This has to come before the
                               // variable rate box is clicked, because the click disables the
                               // list.
                               Mp3Key(d, Mp3Dlg::kBitRate, Qt::Key_Down);  // 160
                               ClickEditDialogButton(d, Mp3Dlg::kVbr);
                           },
                           [&](HWND d) {
                               // Looked at in a new step, after the click that ended the previous
                               // one has taken effect.
                               rateEnabledWithVbr = IsWindowEnabled(GetDlgItem(d, Mp3Dlg::kBitRate)) != FALSE;
                               SetFocus(GetDlgItem(d, Mp3Dlg::kQuality));
                               for (int i = 0; i < 3; ++i)
                                   QTest::keyClick(platform::ui::qt::widgetOf(GetDlgItem(d, Mp3Dlg::kQuality)),
                                                   Qt::Key_Right);
                           },
                           [&](HWND d) {
                               // Read a step after the keys, when the label has followed the
                               // slider. It must agree with the stored quality.
                               quality = ShownText(d, Mp3Dlg::kQualityText);
                               ClickEditDialogButton(d, IDOK);
                           }}),
              IDOK);
    EXPECT_FALSE(rateEnabledWithVbr);
    EXPECT_EQ(props.settings.vbrMode, 2);
    // The chosen rate is stored even though variable bit rate has disabled its list.
    EXPECT_EQ(props.settings.bitRate, 160);
    // Joint and mid/side share channel mode 1 and differ only in autoMidSide: 1 here, 0 for plain
    // joint in the second run below.
    EXPECT_EQ(props.settings.channelMode, 1);
    EXPECT_EQ(props.settings.autoMidSide, 1) << "the mid/side item";
    EXPECT_EQ(props.settings.quality, 4);
    EXPECT_EQ(quality, u"4");

    // Joint stereo: mode 1 without mid/side; the box cleared gives constant rate.
    ASSERT_EQ(Run(&props, {[&](HWND d) {
                               rateEnabledWithVbr = IsWindowEnabled(GetDlgItem(d, Mp3Dlg::kBitRate)) != FALSE;
                               // The list opens on stereo again although mid/side is stored, so a
                               // single key lands on joint.
                               Mp3Key(d, Mp3Dlg::kChannelMode, Qt::Key_Down);
                               // The box opens ticked because vbrMode is 2, so this click clears
                               // it and OK stores 0.
                               ClickEditDialogButton(d, Mp3Dlg::kVbr);
                           },
                           [&](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    EXPECT_FALSE(rateEnabledWithVbr) << "a stored variable rate opens with the list off";
    EXPECT_EQ(props.settings.vbrMode, 0);
    EXPECT_EQ(props.settings.channelMode, 1);
    EXPECT_EQ(props.settings.autoMidSide, 0);
}

TEST_F(Mp3ExportOptionsDlgTest, TagTextsAndGenreReachTheRenderer) {
    // This test uses the real renderer, so the texts pass through its own settings interface and
    // are read back from there.
    CMP3FileRenderer* made = nullptr;
    ASSERT_EQ(CreateMP3FileRenderer(&made), S_OK);
    // Owns the renderer. The settings interface is released by hand at the end of the test, before
    // this pointer deletes the object.
    std::unique_ptr<CMP3FileRenderer> renderer(made);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(renderer->GetProperties(&unknown), S_OK);
    ILameMP3RendererProps* props = nullptr;
    ASSERT_EQ(unknown->QueryInterface(platform::com::uuidof<ILameMP3RendererProps>(),
                                      reinterpret_cast<void**>(&props)),
              S_OK);
    // QueryInterface took its own reference for props, so the first one can go at once.
    unknown->Release();
    MP3_SETTINGS settings;
    ASSERT_EQ(props->GetSettings(&settings), S_OK);
    // A genre stored as text before the dialog opens, used to check that the dialog keeps it when
    // no genre is chosen.
    settings.genre = u"Jazz";
    props->SetSettings(&settings);

    bool titleOff = false, titleOn = false;
    ASSERT_EQ(Run(props, {[&](HWND d) {
                              // Tag writing is off at first, so the title must be disabled.
                              // Ticking the box enables it, which the next step checks before
                              // typing.
                              titleOff = IsWindowEnabled(GetDlgItem(d, Mp3Dlg::kTitle)) == FALSE;
                              ClickEditDialogButton(d, Mp3Dlg::kWriteTag);
                          },
                          [&](HWND d) {
                              titleOn = IsWindowEnabled(GetDlgItem(d, Mp3Dlg::kTitle)) != FALSE;
                              TypeIntoEditDialog(d, Mp3Dlg::kTitle, QStringLiteral("Night Drive"));
                              TypeIntoEditDialog(d, Mp3Dlg::kArtist, QStringLiteral("The Quartet"));
                              TypeIntoEditDialog(d, Mp3Dlg::kYear, QStringLiteral("2026"));
                              TypeIntoEditDialog(d, Mp3Dlg::kTrack, QStringLiteral("4"));
                          },
                          [&](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    EXPECT_TRUE(titleOff);
    EXPECT_TRUE(titleOn);
    // A fresh record filled by the renderer, so the checks below see what it stored and not the
    // dialog's copy.
    MP3_SETTINGS back;
    ASSERT_EQ(props->GetSettings(&back), S_OK);
    EXPECT_EQ(back.writeTag, 1);
    EXPECT_EQ(back.title, u"Night Drive");
    EXPECT_EQ(back.artist, u"The Quartet");
    EXPECT_EQ(back.year, u"2026");
    EXPECT_EQ(back.track, u"4");
    EXPECT_EQ(back.genre, u"Jazz") << "no genre chosen: the text stays";

    // A chosen genre is stored as its number.
    std::u16string firstGenre;
    ASSERT_EQ(Run(props, {[&](HWND d) {
                              const HWND genre = GetDlgItem(d, Mp3Dlg::kGenre);
                              // In Win32, setting the selection by message sends no change notice.
                              // It only fixes the starting point; the key press then moves to item
                              // 1 as a user's choice.
                              SendMessageW(genre, CB_SETCURSEL, 0, 0);
                              Mp3Key(d, Mp3Dlg::kGenre, Qt::Key_Down);
                          },
                          [&](HWND d) { ClickEditDialogButton(d, IDOK); }}),
              IDOK);
    ASSERT_EQ(props->GetSettings(&back), S_OK);
    std::u16string name;
    std::int32_t number = -1;
    // Item 1 of the list is matched with the renderer's genre 1. The record holds that genre's
    // number as decimal text, not its name.
    ASSERT_EQ(props->GetGenre(1, &name, &number), S_OK);
    EXPECT_EQ(back.genre, QString::number(number).toStdU16String());
    // Gives back the reference from QueryInterface while the renderer is still alive.
    props->Release();
}

TEST_F(Mp3ExportOptionsDlgTest, UnreadableSettingsFillNoControl) {
    ScriptedMp3Props props;
    props.failSettings = true;
    // Starting values that an empty dialog cannot produce, so a step that never ran fails the
    // checks.
    std::size_t rates = 99, modes = 99;
    std::u16string version = u"x";
    Run(&props, {[&](HWND d) {
            rates = Mp3Items(d, Mp3Dlg::kBitRate).size();
            modes = Mp3Items(d, Mp3Dlg::kChannelMode).size();
            version = ShownText(d, Mp3Dlg::kVersion);
            ClickEditDialogButton(d, IDCANCEL);
        }});
    EXPECT_EQ(rates, 0u);
    EXPECT_EQ(modes, 0u);
    EXPECT_EQ(version, u"");
    // The dialog was destroyed when Run returned, so every reference it took must be gone by now.
    EXPECT_EQ(props.refs, 1u) << "the dialog let go of the interface";
}

}  // namespace
