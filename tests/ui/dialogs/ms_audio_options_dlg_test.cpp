// The Windows Media audio options by real input over a renderer's offered codec/format pairs:
// remembered indexes past a rebuilt list, the list kind's box rebuilding from the first pair,
// the five texts, and an empty offer that leaves OK disabled.
#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/media/wm_runtime.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/registry_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/commands/dialog_input.h"
#include "ui/dialogs/export/ms_audio_options_dlg.h"
#include "ui/framework/app/base_app.h"

namespace {

using namespace dialog_input;
using WmaDlg = CMSAudioOptionsDlg;

// One codec format's configuration: a wave format at a rate and bit rate.
class ScriptedWmaFormat final : public IWMStreamConfig, public IWMMediaProps {
public:
    // Wave formats carry bytes per second: 100 kbit/s becomes 100 * 1000 / 8 = 12500. The division
    // is exact for any whole kbit value.
    ScriptedWmaFormat(DWORD rate, DWORD kbits) {
        wave_.wFormatTag = 0x161;
        wave_.nChannels = 2;
        wave_.nSamplesPerSec = rate;
        wave_.nAvgBytesPerSec = kbits * 1000 / 8;
    }
    // Both bases have their own IUnknown part, so each interface needs its own cast to give the
    // right pointer. IUnknown goes through the stream configuration, so that it is the same
    // pointer on each request.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == platform::com::uuidof<IWMMediaProps>())
            *out = static_cast<IWMMediaProps*>(this);
        else if (riid == platform::com::uuidof<IWMStreamConfig>() || riid == platform::com::uuidof<IUnknown>())
            *out = static_cast<IWMStreamConfig*>(this);
        else
            return E_NOINTERFACE;
        ++refs_;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    // The count is kept in a local because no member may be read after the object has deleted
    // itself.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetStreamType(GUID* type) override {
        *type = WMMEDIATYPE_Audio;
        return S_OK;
    }
    HRESULT GetStreamNumber(WORD* number) override {
        *number = 1;
        return S_OK;
    }
    HRESULT SetStreamNumber(WORD) override { return E_NOTIMPL; }
    HRESULT SetStreamName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT SetConnectionName(const WCHAR*) override { return E_NOTIMPL; }
    // Called twice: with a null type it reports the size needed, then it fills a buffer of that
    // size. A smaller buffer is refused before anything is written.
    HRESULT GetMediaType(WM_MEDIA_TYPE* type, DWORD* size) override {
        const DWORD needed = sizeof(WM_MEDIA_TYPE) + sizeof(WAVEFORMATEX);
        if (!type) {
            *size = needed;
            return S_OK;
        }
        if (*size < needed)
            return E_FAIL;
        *type = WM_MEDIA_TYPE{};
        type->majortype = WMMEDIATYPE_Audio;
        type->cbFormat = sizeof(WAVEFORMATEX);
        // The wave format sits directly behind the structure in the caller's buffer, so it needs
        // no separate release and is valid only as long as that buffer.
        type->pbFormat = reinterpret_cast<BYTE*>(type + 1);
        std::memcpy(type->pbFormat, &wave_, sizeof(WAVEFORMATEX));
        return S_OK;
    }
    HRESULT SetMediaType(WM_MEDIA_TYPE*) override { return E_NOTIMPL; }

private:
    // Private, so the object can live only on the heap and end only through Release.
    ~ScriptedWmaFormat() = default;
    WAVEFORMATEX wave_{};
    // The first reference belongs to whoever receives the new object.
    ULONG refs_ = 1;
};

// The runtime's profile manager and codec information: three codecs; each format k of a codec
// is 44100 Hz at (codec + 1) * 32 + k kbit/s.
class ScriptedCodecs final : public IWMProfileManager, public IWMCodecInfo2 {
public:
    // One object plays both roles: the profile manager answers for the codec information too. The
    // older codec interface is served through the newer one, which derives from it.
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (riid == platform::com::uuidof<IWMCodecInfo2>() || riid == platform::com::uuidof<IWMCodecInfo>())
            *out = static_cast<IWMCodecInfo2*>(this);
        else if (riid == platform::com::uuidof<IWMProfileManager>() || riid == platform::com::uuidof<IUnknown>())
            *out = static_cast<IWMProfileManager*>(this);
        else
            return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Only counts, because this object is a member of the settings object below and must not
    // delete itself.
    ULONG Release() override { return --refs; }
    HRESULT CreateEmptyProfile(DWORD, IWMProfile**) override { return E_NOTIMPL; }
    HRESULT SaveProfile(IWMProfile*, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetCodecInfoCount(REFGUID, DWORD* count) override {
        *count = 3;
        return S_OK;
    }
    // Formats 0 to 7 exist for each codec, which covers the highest index offered below, 6.
    HRESULT GetCodecFormatCount(REFGUID, DWORD, DWORD* count) override {
        *count = 8;
        return S_OK;
    }
    // The bit rate identifies the pair: codec 2 with format 4 gives 3 * 32 + 4 = 100. Formats stay
    // below 32, so no two pairs share a rate. The caller owns the new object and must release it.
    HRESULT GetCodecFormat(REFGUID, DWORD codec, DWORD format, IWMStreamConfig** config) override {
        *config = new ScriptedWmaFormat(44100, (codec + 1) * 32 + format);
        return S_OK;
    }
    // With a null name it reports the length including the terminator, so "Codec A" needs 8. The
    // second call copies the text and ends it with a zero.
    HRESULT GetCodecName(REFGUID, DWORD codec, WCHAR* name, DWORD* length) override {
        const std::u16string text = u"Codec " + std::u16string(1, static_cast<char16_t>(u'A' + codec));
        if (!name) {
            *length = static_cast<DWORD>(text.size() + 1);
            return S_OK;
        }
        std::copy(text.begin(), text.end(), name);
        name[text.size()] = 0;
        return S_OK;
    }
    ULONG refs = 1;
};

// The renderer's settings object: a list for each kind (the flag), and the pair set by OK.
class ScriptedWmaProps final : public IWMPFileRenderProps {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // The flag chooses between two lists that share no codec, so a test can see from the codec
    // alone which list the dialog used.
    HRESULT GetCompatibleFormats(std::vector<WM_CODEC_FORMATS>* list, BOOL variableBitRate) override {
        *list = variableBitRate ? flagged : plain;
        return S_OK;
    }
    HRESULT SetCodecFormat(DWORD, DWORD, BOOL) override { return S_OK; }
    // The reference is added on the caller's behalf, and the caller has to release it.
    HRESULT GetProfileManager(IWMProfileManager** manager) override {
        codecs.AddRef();
        *manager = &codecs;
        return S_OK;
    }
    HRESULT AddAttribute(const WCHAR*, const WCHAR*, std::uint32_t) override { return S_OK; }

    // Codec 1 is left out on purpose of the check: position 1 in this list is codec 2, so a
    // position returned as a codec index is caught.
    std::vector<WM_CODEC_FORMATS> flagged{{0, {0, 1, 2}}, {2, {3, 4}}};
    std::vector<WM_CODEC_FORMATS> plain{{1, {5, 6}}};
    ScriptedCodecs codecs;
    ULONG refs = 1;
};

class MsAudioOptionsDlgTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override { app_.CreateDisplayFonts(8, 1, 600, nullptr, nullptr); }
    // Returns the position in the list, or -1 when nothing is selected.
    static LRESULT WmaSelection(HWND d, int id) { return SendMessageW(GetDlgItem(d, id), CB_GETCURSEL, 0, 0); }

    vexil_test::ScopedRegistryFolder registry_;
    CBaseApp app_{u"Vexil", u"4.0"};
    ScriptedWmaProps props_;
};

TEST_F(MsAudioOptionsDlgTest, RememberedIndexesPastTheListSelectTheLastAndTheBoxStartsAgain) {
    // Values outside the offered lists, so the checks below can pass only if the dialog wrote its
    // own.
    DWORD codec = 99, format = 99;
    int flag = -1;
    // Starts at -2 because -1 already means that nothing is selected, which keeps a step that
    // never ran apart from an empty selection.
    LRESULT codecAtOpen = -2, formatAtOpen = -2, codecAfterToggle = -2, formatAfterToggle = -2;
    std::u16string formatText, firstCodecText;
    {
        // The inner block destroys the dialog before the reference count is checked at the end of
        // the test.
        WmaDlg dialog(&props_, nullptr);
        ASSERT_EQ(dialog.EnsureProfiles(), S_OK);
        // An earlier export of the project remembered indexes beyond this list.
        dialog.m_codecIndex = 5;
        // Both remembered values are list positions. With two codecs, 5 falls back to position 1,
        // and 9 falls back to position 1 of that codec's two formats.
        dialog.m_formatIndex = 9;
        dialog.m_title = u"Night Drive";
        WhenDialogWith(WmaDlg::kCodecs, {[&](HWND d) {
                                           codecAtOpen = WmaSelection(d, WmaDlg::kCodecs);
                                           formatAtOpen = WmaSelection(d, WmaDlg::kFormats);
                                           formatText = ShownText(d, WmaDlg::kFormats);
                                           // The dialog opens on the flagged list. This click
                                           // switches to the other kind, which must start from its
                                           // first pair and not carry the old positions over.
                                           ClickEditDialogButton(d, WmaDlg::kListFlag);
                                       },
                                       [&](HWND d) {
                                           codecAfterToggle = WmaSelection(d, WmaDlg::kCodecs);
                                           formatAfterToggle = WmaSelection(d, WmaDlg::kFormats);
                                           firstCodecText = ShownText(d, WmaDlg::kCodecs);
                                           TypeIntoEditDialog(d, WmaDlg::kCopyright, QStringLiteral("(c) us"));
                                       },
                                       [&](HWND d) { ClickEditDialogButton(d, IDOK); }});
        ASSERT_EQ(dialog.DoModal(), IDOK);
        // Asked after the dialog has closed, so the choice has to be kept in the object and not
        // only in its controls.
        EXPECT_EQ(dialog.GetSelectedFormat(&codec, &format, &flag), S_OK);
        EXPECT_EQ(dialog.m_title, CString(u"Night Drive"));
        EXPECT_EQ(dialog.m_copyright, CString(u"(c) us"));
    }
    EXPECT_EQ(codecAtOpen, 1) << "the last codec";
    EXPECT_EQ(formatAtOpen, 1) << "the last format of that codec";
    // Position 1 is codec 2 and its second format is 4, so the rate shown is 3 * 32 + 4 = 100
    // kbit/s.
    EXPECT_EQ(formatText, u"100 kbit/s, 44100 Hz, stereo") << "codec 2, format 4";
    EXPECT_EQ(codecAfterToggle, 0);
    EXPECT_EQ(formatAfterToggle, 0);
    EXPECT_EQ(firstCodecText, u"Codec B");
    // Position 0 of the plain list is codec 1 with format 5. The dialog returns the codec and
    // format indexes themselves, not the positions 0 and 0.
    EXPECT_EQ(codec, 1u) << "the other kind's list";
    EXPECT_EQ(format, 5u);
    EXPECT_EQ(flag, 0);
    // Only the settings object's own reference is left.
    EXPECT_EQ(props_.codecs.refs, 1u) << "the dialog released the runtime's objects";
}

TEST_F(MsAudioOptionsDlgTest, ACodecChangeRefillsItsFormats) {
    std::vector<std::u16string> formats;
    WmaDlg dialog(&props_, nullptr);
    ASSERT_EQ(dialog.EnsureProfiles(), S_OK);
    WhenDialogWith(WmaDlg::kCodecs, {[&](HWND d) {
                                       const HWND combo = GetDlgItem(d, WmaDlg::kCodecs);
                                       SetFocus(combo);
                                       // Goes from position 0, codec 0, to position 1, codec 2, by
                                       // a real key press, so the dialog receives the change as it
                                       // would from a user.
                                       QTest::keyClick(platform::ui::qt::widgetOf(combo), Qt::Key_Down);
                                   },
                                   [&](HWND d) {
                                       const HWND combo = GetDlgItem(d, WmaDlg::kFormats);
                                       // Read in a later step, once the codec change has refilled
                                       // the list.
                                       for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
                                           WCHAR text[64] = {};
                                           SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                                        reinterpret_cast<LPARAM>(text));
                                           formats.emplace_back(text);
                                       }
                                       ClickEditDialogButton(d, IDOK);
                                   }});
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Codec 2 offers formats 3 and 4, so 96 + 3 and 96 + 4. Codec 0's three entries of 32 to 34
    // kbit/s must be gone.
    EXPECT_EQ(formats, (std::vector<std::u16string>{u"99 kbit/s, 44100 Hz, stereo", u"100 kbit/s, 44100 Hz, stereo"}));
    DWORD codec = 0, format = 0;
    // The flag pointer may be null when the caller does not need that value.
    EXPECT_EQ(dialog.GetSelectedFormat(&codec, &format, nullptr), S_OK);
    EXPECT_EQ(codec, 2u);
    // A refilled list starts on its first format, which is index 3 for this codec.
    EXPECT_EQ(format, 3u);
}

TEST_F(MsAudioOptionsDlgTest, NoOfferedPairLeavesTheListsEmptyAndOkDisabled) {
    // Only the list shown at opening is emptied. The plain list still has a pair, but the dialog
    // does not switch to it by itself.
    props_.flagged.clear();
    // Starts as true so that a step that never ran cannot pass for a disabled button.
    bool okEnabled = true;
    LRESULT codecs = -1;
    WmaDlg dialog(&props_, nullptr);
    ASSERT_EQ(dialog.EnsureProfiles(), S_OK);
    WhenDialogWith(WmaDlg::kCodecs, {[&](HWND d) {
                                       okEnabled = IsWindowEnabled(GetDlgItem(d, IDOK)) != FALSE;
                                       codecs = SendMessageW(GetDlgItem(d, WmaDlg::kCodecs), CB_GETCOUNT, 0, 0);
                                       ClickEditDialogButton(d, IDCANCEL);
                                   }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(okEnabled);
    EXPECT_EQ(codecs, 0);
    DWORD codec = 77;
    // With nothing selected the call fails and leaves the output alone, so codec keeps its 77.
    EXPECT_EQ(dialog.GetSelectedFormat(&codec, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(codec, 77u);
}

}  // namespace
