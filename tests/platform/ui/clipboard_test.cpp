// The system clipboard over Qt's: data put by an opened and emptied clipboard reaches Qt's
// clipboard under the format's MIME type, a promised format is rendered by its owner when read
// (and reads as absent when the owner does not keep the promise), the previous owner hears that
// it lost the clipboard, file lists travel as local-file URLs both ways, and puts outside the
// open-empty-close bracket are refused.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/ole_drop.h"
#include "tests/platform/ui/ui_test_util.h"

namespace {

using vexil_test::WindowTest;

class ClipboardTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        format_ = RegisterClipboardFormatW(u"Clipboard Test Bytes");
        owner_ = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW, {0, 0, 100, 100});
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override {
        CloseClipboard();  // a failed test may leave it open
        QGuiApplication::clipboard()->clear();
        WindowTest::TearDown();
    }
    static std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    UINT format_ = 0;
    HWND owner_ = nullptr;
};

TEST_F(ClipboardTest, DataPutBetweenEmptyAndCloseReachesQtUnderTheFormatsMimeType) {
    ASSERT_TRUE(OpenClipboard(owner_));
    EXPECT_FALSE(OpenClipboard(owner_)) << "one opener at a time";
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(format_, "abc", 3));
    ASSERT_TRUE(SetClipboardData(CF_RIFF, "RIFF", 4));
    ASSERT_TRUE(CloseClipboard());

    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->data(QString::fromStdString(platform::ui::mimeTypeOfFormat(format_))), QByteArray("abc"));
    std::vector<std::uint8_t> read;
    EXPECT_TRUE(GetClipboardData(format_, &read));
    EXPECT_EQ(read, Bytes("abc"));
    EXPECT_TRUE(GetClipboardData(CF_RIFF, &read));
    EXPECT_EQ(read, Bytes("RIFF"));
    EXPECT_EQ(GetClipboardOwner(), owner_);
    const UINT absent = RegisterClipboardFormatW(u"Clipboard Test Absent");
    EXPECT_FALSE(IsClipboardFormatAvailable(absent));
    EXPECT_FALSE(GetClipboardData(absent, &read));
    EXPECT_TRUE(read.empty());
}

TEST_F(ClipboardTest, PutsOutsideTheOpenedAndEmptiedClipboardAreRefused) {
    EXPECT_FALSE(SetClipboardData(format_, "x", 1));
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(owner_));
    EXPECT_FALSE(SetClipboardData(format_, "x", 1)) << "not emptied yet";
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(SetClipboardData(0, "x", 1));
    EXPECT_FALSE(SetClipboardData(CF_UNICODETEXT + 1000, "x", 1)) << "an unregistered number";
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, APromisedFormatIsRenderedByItsOwnerWhenRead) {
    int renders = 0;
    vexil_test::answers()[owner_] = [&](UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != WM_RENDERFORMAT) return false;
        ++renders;
        EXPECT_EQ(wParam, format_);
        EXPECT_TRUE(SetClipboardData(static_cast<UINT>(wParam), "late", 4));
        *result = 0;
        return true;
    };
    ASSERT_TRUE(OpenClipboard(owner_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(format_, nullptr, 0));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(IsClipboardFormatAvailable(format_));
    std::vector<std::uint8_t> read;
    ASSERT_TRUE(GetClipboardData(format_, &read));
    EXPECT_EQ(read, Bytes("late"));
    ASSERT_TRUE(GetClipboardData(format_, &read));
    EXPECT_EQ(renders, 1) << "rendered once, then kept";
    // Outside a render request the owner cannot put data.
    EXPECT_FALSE(SetClipboardData(format_, "x", 1));
}

TEST_F(ClipboardTest, APromiseTheOwnerDoesNotKeepReadsAsAbsent) {
    ASSERT_TRUE(OpenClipboard(owner_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(format_, nullptr, 0));
    ASSERT_TRUE(CloseClipboard());
    std::vector<std::uint8_t> read{1};
    EXPECT_FALSE(GetClipboardData(format_, &read));
    EXPECT_TRUE(read.empty());
    vexil_test::pumpAll();
    DestroyWindow(owner_);
    EXPECT_FALSE(GetClipboardData(format_, &read)) << "a gone owner renders nothing";
}

TEST_F(ClipboardTest, ThePreviousOwnerHearsThatItLostTheClipboard) {
    const HWND second = vexil_test::makeWindow(WS_OVERLAPPEDWINDOW, {0, 0, 50, 50});
    ASSERT_TRUE(OpenClipboard(owner_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(second));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(vexil_test::messagesOf(owner_, {WM_DESTROYCLIPBOARD}).size(), 1u);
    EXPECT_TRUE(vexil_test::messagesOf(second, {WM_DESTROYCLIPBOARD}).empty());
    EXPECT_EQ(GetClipboardOwner(), second);
    // Another program's contents have no owner here.
    QGuiApplication::clipboard()->setText(QStringLiteral("elsewhere"));
    EXPECT_EQ(GetClipboardOwner(), nullptr);
}

TEST_F(ClipboardTest, FileListsTravelAsLocalFileUrls) {
    ASSERT_TRUE(OpenClipboard(owner_));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardFileList({CString(u"/music/a b.mid"), CString(u"/music/c.qzp")}));
    ASSERT_TRUE(CloseClipboard());
    const QList<QUrl> urls = QGuiApplication::clipboard()->mimeData()->urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], QUrl::fromLocalFile(QStringLiteral("/music/a b.mid")));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));

    // Another program's list: only its local files count.
    auto* foreign = new QMimeData;
    foreign->setUrls({QUrl(QStringLiteral("https://example.org/x.mid")), QUrl::fromLocalFile(QStringLiteral("/music/y.MID"))});
    QGuiApplication::clipboard()->setMimeData(foreign);
    std::vector<CString> files;
    ASSERT_TRUE(GetClipboardFileList(&files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], CString(u"/music/y.MID"));
    QGuiApplication::clipboard()->setText(QStringLiteral("no list"));
    EXPECT_FALSE(GetClipboardFileList(&files));
    EXPECT_TRUE(files.empty());
}

}  // namespace
