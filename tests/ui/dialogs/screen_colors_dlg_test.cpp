// Options > Colors reached through the main window's menu: the page lists the elements with their
// swatches, binds an element to a system colour or its own, previews colours typed into the
// chooser half a second after the last key, resets to the defaults, picks the wallpaper, and the
// sheet restores every colour on Cancel, keeps them on OK (writing them only with the save box
// ticked) and keeps named colour sets.
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/system/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/system_info.h"
#include "resources/string_table.h"
#include "tests/ui/commands/dialog_input.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
// The shared transport fakes also hold an engine fixture these tests never start.
#ifndef VEXIL_PELMOXA_LIBRARY
#define VEXIL_PELMOXA_LIBRARY ""
#endif
#include "tests/ui/shell/transport_test_support.h"
#include "ui/dialogs/base/screen_colors.h"
#include "ui/dialogs/colours/screen_colors_dlg.h"
#include "ui/framework/controls/console_services.h"
#include "ui/framework/views/mdi_client.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"
#include "ui/views/clips/clips_view.h"

namespace {

using dialog_input::ClickEditDialogButton;
using dialog_input::FindVisiblePageWith;
using vexil_test::ModalStep;
using Page = CScreenColorsDlg;

int g_hints = 0;
// Counts the colour hints and passes them on to the open projects, as the program does.
void countHint(std::int32_t hint, std::intptr_t argument) {
    if (hint == kHintScreenColors && argument == -1) ++g_hints;
    NotifyAllDocs(hint, argument);
}

std::u16string nameOf(int element) { return GetScreenColorName(element).GetString(); }

// The stored "Colors" value of an element, or `missing`.
std::uint32_t storedColour(int element, std::uint32_t missing = 0xDEADBEEF) {
    CAppRegKey key(u"Colors", 0, kRegRootCurrentUser, FALSE);
    return key.GetDWord(nameOf(element).c_str(), missing);
}

// A pixel of the window as it paints itself now.
COLORREF paintedPixel(HWND window, int x, int y) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const HDC dc = ::GetDC(window);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return c;
}
COLORREF swatchPixel(HWND page) {
    const HWND swatch = GetDlgItem(page, Page::kSwatch);
    RECT r{};
    ::GetClientRect(swatch, &r);
    return paintedPixel(swatch, r.right / 2, r.bottom / 2);
}

// A step on the colours page once it shows.
ModalStep OnPage(std::function<void(HWND)> act) {
    return [act] {
        const HWND page = FindVisiblePageWith(Page::kList);
        if (!page) return false;
        act(page);
        return true;
    };
}
ModalStep Click(int id) { return OnPage([id](HWND page) { ClickEditDialogButton(page, id); }); }
// Ends the sheet through its own button (OK 1, Cancel 2).
ModalStep EndSheet(int id) {
    return OnPage([id](HWND page) { ClickEditDialogButton(GetParent(page), id); });
}
// A click on the list's row.
ModalStep ClickRow(int row) {
    return OnPage([row](HWND page) {
        const HWND list = GetDlgItem(page, Page::kList);
        RECT r{};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        QTest::mouseClick(platform::ui::qt::widgetOf(list), Qt::LeftButton, {},
                          QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    });
}

class ScreenColorsSheetTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    // The frame with the transport shell the program gives it: its Options commands need one.
    CMDIFrameWnd* MakeMainFrame() override {
        CMainFrame* frame = CreateProgramMainFrame(*quorvane_, &transport_);
        if (frame) {
            frame->ShowWindow(SW_SHOWNORMAL);
            SetActiveWindow(frame->m_hWnd);
        }
        return frame;
    }
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure()) return;
        LoadScreenColors();
        SetScreenColorTable(GetScreenColorTable());
        SetScreenColorsNotify(&countHint);
        g_hints = 0;
        ASSERT_NE(New(), nullptr);
        Pump();
    }
    void TearDown() override {
        SetScreenColorsNotify(nullptr);
        SetScreenColorTable(nullptr);
        ResetScreenColors();
        DeleteColorGdiObjects();
        ProgramDialogsTest::TearDown();
    }
    void RunColours(std::vector<ModalStep> steps) { RunFromMenu(u"&Options", Qt::Key_C, std::move(steps)); }

    vexil_test::FakeTransportShell transport_;
};

TEST_F(ScreenColorsSheetTest, ListsTheElementsInDisplayOrderWithTheirSwatches) {
    std::vector<int> elements;
    std::vector<std::u16string> texts;
    std::vector<std::pair<COLORREF, COLORREF>> squares;  // painted, expected
    COLORREF swatch = 0;
    RunColours({OnPage([&](HWND page) {
                    const HWND list = GetDlgItem(page, Page::kList);
                    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
                    for (LRESULT i = 0; i < n; ++i) {
                        elements.push_back(static_cast<int>(SendMessageW(list, LB_GETITEMDATA, i, 0)));
                        WCHAR text[128] = {};
                        SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
                        texts.emplace_back(text);
                    }
                    for (int row = 0; row < 6; ++row) {
                        RECT r{};
                        SendMessageW(list, LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
                        // The square's middle, a few pixels in from the row's left edge.
                        const int side = r.bottom - r.top;
                        squares.emplace_back(paintedPixel(list, r.left + side / 2, (r.top + r.bottom) / 2),
                                             GetColorFromTable(elements[static_cast<std::size_t>(row)]));
                    }
                    swatch = swatchPixel(page);
                }),
                EndSheet(IDCANCEL)});
    ASSERT_EQ(elements.size(), 194u);
    const std::vector<int> head{0, 1, 2, 3, 68, 77, 4, 5, 6, 22};
    EXPECT_EQ(std::vector<int>(elements.begin(), elements.begin() + 10), head);
    EXPECT_EQ(std::vector<int>(elements.end() - 3, elements.end()), (std::vector<int>{145, 146, 147}));
    const std::set<int> unique(elements.begin(), elements.end());
    EXPECT_EQ(unique.size(), 194u);
    for (int hidden : {17, 27, 93}) EXPECT_EQ(unique.count(hidden), 0u) << hidden;
    for (std::size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(texts[i], nameOf(elements[i])) << i;
    for (const auto& [painted, expected] : squares) EXPECT_EQ(painted, expected);
    // Row 0 is selected at start and follows the window colour.
    EXPECT_EQ(swatch, GetSysColor(COLOR_WINDOW));
}

TEST_F(ScreenColorsSheetTest, SourceRadiosSetCodesOrTheCustomColourAndCancelRestoresAll) {
    const std::uint32_t first = GetScreenColorValue(1);
    std::vector<int> hints;
    UINT customChecked = 0, buttonTextChecked = 0;
    COLORREF swatch = 0;
    RunColours({ClickRow(1), Click(Page::kFirstSource + Page::kButtonText), OnPage([&](HWND page) {
                    hints.push_back(g_hints);
                    buttonTextChecked = IsDlgButtonChecked(page, Page::kFirstSource + Page::kButtonText);
                    swatch = swatchPixel(page);
                    EXPECT_EQ(GetScreenColorValue(1), 0x40000000u);
                }),
                Click(Page::kCustomSource), OnPage([&](HWND page) {
                    hints.push_back(g_hints);
                    customChecked = IsDlgButtonChecked(page, Page::kCustomSource);
                    // The custom colour is the value the element held when it was selected.
                    EXPECT_EQ(GetScreenColorValue(1), first);
                }),
                ClickRow(0), Click(Page::kFirstSource + Page::kButtonShadow), EndSheet(IDCANCEL)});
    EXPECT_EQ(hints, (std::vector<int>{1, 2}));
    EXPECT_EQ(buttonTextChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(customChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(swatch, GetSysColor(COLOR_BTNTEXT));
    // Cancel puts every colour back and repaints once more.
    EXPECT_EQ(GetScreenColorValue(1), first);
    EXPECT_EQ(GetScreenColorValue(0), 0x10000000u);
    EXPECT_EQ(g_hints, 4);
}

// A step that lets the loop turn `turns` times (timers due, paints) before it acts; with `until`
// it acts as soon as that holds, at the latest after `turns`. The manual clock stands still
// meanwhile, so the turns only give what is already due its chance to run.
ModalStep AfterTurns(int turns, std::function<void()> act, std::function<bool()> until = nullptr) {
    auto left = std::make_shared<int>(turns);
    return [left, act, until] {
        if (!(until && until()) && (*left)-- > 0) return false;
        act();
        return true;
    };
}

// A pixel of the window as it was painted last (nothing is repainted to read it).
COLORREF shownPixel(HWND window, int x, int y) {
    const HDC dc = ::GetDC(window);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return c;
}

TEST_F(ScreenColorsSheetTest, ASystemRadioRepaintsAnOpenViewInTheNewColour) {
    // The project's clips pane: its empty area below the tracks shows the pane's background.
    HWND pane = nullptr;
    for (CDocument* doc : GetProjectDocTemplate()->GetDocuments())
        for (CView* v : doc->GetViews())
            if (auto* clips = dynamic_cast<CClipsView*>(v)) pane = clips->m_hWnd;
    ASSERT_NE(pane, nullptr);
    RECT client{};
    ::GetClientRect(pane, &client);
    const POINT spot{client.right - 4, client.bottom - 4};
    const COLORREF background = GetColorFromTable(CClipsView::kColorBackground);
    ASSERT_EQ(paintedPixel(pane, spot.x, spot.y), background);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    ASSERT_NE(background, shadow);

    int row = -1;
    COLORREF shown = 0;
    std::uint32_t stored = 0;
    int hints = -1;
    RunColours({OnPage([&](HWND page) {
                    // The element's row scrolled into view, then clicked.
                    const HWND list = GetDlgItem(page, Page::kList);
                    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
                    for (LRESULT i = 0; i < n; ++i)
                        if (SendMessageW(list, LB_GETITEMDATA, i, 0) == CClipsView::kColorBackground) row = static_cast<int>(i);
                    SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(row), 0);
                }),
                [&] { return row < 0 || ClickRow(row)(); }, Click(Page::kFirstSource + Page::kButtonShadow),
                AfterTurns(200, [&] {
                    shown = shownPixel(pane, spot.x, spot.y);
                    hints = g_hints;
                    stored = GetScreenColorValue(CClipsView::kColorBackground);
                }, [&] { return shownPixel(pane, spot.x, spot.y) == shadow; }),
                EndSheet(IDCANCEL)});
    ASSERT_GE(row, 0);
    EXPECT_EQ(stored, 0x60000000u) << "the code is stored, not the colour";
    EXPECT_EQ(shown, shadow) << "the pane repainted on the colour hint alone";
    EXPECT_EQ(hints, 1);
    // Cancel puts the pane's colour back.
    Pump();
    EXPECT_EQ(shownPixel(pane, spot.x, spot.y), background);
}

TEST_F(ScreenColorsSheetTest, ResetAndOkSaveOnlyWithTheSaveBoxTicked) {
    RunColours({ClickRow(2), Click(Page::kFirstSource + Page::kWindowText), ClickRow(0),
                Click(Page::kFirstSource + Page::kButtonFace), Click(Page::kReset), OnPage([](HWND) {
                    EXPECT_EQ(GetScreenColorValue(2), GetDefaultScreenColors()[2].color);
                    EXPECT_EQ(GetScreenColorValue(0), 0x10000000u);
                }),
                Click(Page::kFirstSource + Page::kButtonFace), Click(Page::kSave), EndSheet(IDOK)});
    // Kept for this run, not written.
    EXPECT_EQ(GetScreenColorValue(0), 0x30000000u);
    EXPECT_EQ(storedColour(0), 0xDEADBEEFu);

    UINT saveBox = 99;
    RunColours({OnPage([&](HWND page) { saveBox = IsDlgButtonChecked(page, Page::kSave); }), Click(Page::kSave),
                EndSheet(IDOK)});
    EXPECT_EQ(saveBox, static_cast<UINT>(BST_UNCHECKED)) << "the save flag lasts for the process";
    // Codes are written as codes.
    EXPECT_EQ(storedColour(0), 0x30000000u);
    EXPECT_EQ(storedColour(2), GetDefaultScreenColors()[2].color);
}

// The chooser's channel box labelled `label`.
QSpinBox* channelBox(QColorDialog* dialog, const QString& label) {
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->text().remove(QLatin1Char('&')).startsWith(label)) return qobject_cast<QSpinBox*>(l->buddy());
    return nullptr;
}

TEST_F(ScreenColorsSheetTest, GreenTypedInTheChooserPreviewsHalfASecondAfterTheLastKey) {
    platform::ManualClock clock(20000);
    const COLORREF before = GetColorFromTable(2);
    COLORREF typed = 0;
    QSpinBox* green = nullptr;
    // The repaints counted after 300 ms, 799 ms and 800 ms from the first key (the second key
    // at 300 ms), and a second later.
    std::vector<int> hints;
    auto hinted = [] { return g_hints > 0; };
    RunColours({ClickRow(2), Click(Page::kChoose),
                [&] {
                    auto* dialog = vexil_test::visibleTopLevel<QColorDialog>();
                    if (!dialog) return false;
                    green = channelBox(dialog, "Green");
                    if (!green) return false;
                    green->setFocus();
                    green->selectAll();
                    QTest::keyClick(green, Qt::Key_7);
                    return true;
                },
                AfterTurns(5, [&] { clock.advance(300); }),
                AfterTurns(20, [&] {
                    hints.push_back(g_hints);
                    QTest::keyClick(green, Qt::Key_7);
                }, hinted),
                AfterTurns(5, [&] {
                    typed = GetScreenColorValue(2);
                    clock.advance(499);
                }),
                AfterTurns(20, [&] {
                    hints.push_back(g_hints);
                    clock.advance(1);
                }, hinted),
                AfterTurns(200, [&] {
                    hints.push_back(g_hints);
                    clock.advance(1000);
                }, hinted),
                AfterTurns(20, [&] {
                    hints.push_back(g_hints);
                    if (auto* dialog = vexil_test::visibleTopLevel<QColorDialog>()) dialog->reject();
                }),
                EndSheet(IDOK)});
    EXPECT_EQ(typed, (before & 0xFF00FFu) | (77u << 8)) << "only green changes";
    EXPECT_EQ(hints, (std::vector<int>{0, 0, 1, 1}));
    // A cancelled chooser gives the element its colour back.
    EXPECT_EQ(GetScreenColorValue(2), before);
}

TEST_F(ScreenColorsSheetTest, WallpaperModesAreWrittenAndSurviveCancel) {
    std::u16string cancelText;
    // The click reaches the radio through the message queue: the step waits until the radio
    // shows it before reading what the click wrote.
    RunColours({Click(Page::kWallNone), [&] {
                    const HWND page = FindVisiblePageWith(Page::kList);
                    if (!page || IsDlgButtonChecked(page, Page::kWallNone) != BST_CHECKED) return false;
                    cancelText = dialog_input::ShownText(GetParent(page), IDCANCEL);
                    CString stored;
                    CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).GetString(u"Wallpaper", u"?", &stored);
                    EXPECT_EQ(std::u16string(stored.GetString()), u"-none-");
                    return true;
                },
                EndSheet(IDCANCEL)});
    EXPECT_EQ(cancelText, resources::loadString(16581));
    EXPECT_EQ(GetWallpaper().GetMode(), CWallpaper::kNone);
    RunColours({OnPage([](HWND page) {
                    EXPECT_EQ(IsDlgButtonChecked(page, Page::kWallNone), static_cast<UINT>(BST_CHECKED));
                }),
                Click(Page::kWallBuiltin), EndSheet(IDCANCEL)});
    CString stored;
    CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).GetString(u"Wallpaper", u"?", &stored);
    EXPECT_EQ(std::u16string(stored.GetString()), u"");
}

// A 2 x 2 24-bit bitmap file, every pixel `colour` (B, G, R on disk).
void writeBitmapFile(const std::filesystem::path& path, COLORREF colour) {
    std::vector<unsigned char> bytes(54 + 2 * 8, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    bytes[26] = 1;
    bytes[28] = 24;
    for (std::size_t row = 0; row < 2; ++row)
        for (std::size_t x = 0; x < 2; ++x) {
            unsigned char* p = &bytes[54 + row * 8 + x * 3];
            p[0] = static_cast<unsigned char>(colour >> 16);
            p[1] = static_cast<unsigned char>(colour >> 8);
            p[2] = static_cast<unsigned char>(colour);
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::u16string storedWallpaper() {
    CString stored;
    CAppRegKey(nullptr, 0, kRegRootCurrentUser, FALSE).GetString(u"Wallpaper", u"?", &stored);
    return stored.GetString();
}

// HOME pointed at a folder of the test's own (with a "Pictures" folder) while it lives.
class ScopedHome {
public:
    ScopedHome() {
        const char* tmp = std::getenv("VEXIL_TEST_TMP");
        const std::filesystem::path base = tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
        path = base / ("colours-home-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "Pictures");
        std::filesystem::create_directories(path / "walls");
        if (const char* old = std::getenv("HOME")) saved = old;
        setenv("HOME", path.c_str(), 1);
    }
    ~ScopedHome() {
        if (saved) setenv("HOME", saved->c_str(), 1);
        else unsetenv("HOME");
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
    std::optional<std::string> saved;
};

// The open file dialog, once shown: its folder is noted, then `act` answers it.
ModalStep OnFileDialog(QString* folder, std::function<void(QFileDialog*)> act) {
    return [folder, act] {
        auto* dialog = vexil_test::visibleTopLevel<QFileDialog>();
        if (!dialog) return false;
        *folder = dialog->directory().absolutePath();
        act(dialog);
        return true;
    };
}

TEST_F(ScreenColorsSheetTest, WallpaperBrowseTakesTheChosenFileAndACancelKeepsTheMode) {
    ScopedHome home;
    const std::filesystem::path file = home.path / "walls" / "tile.bmp";
    writeBitmapFile(file, RGB(10, 200, 30));
    const QString chosen = QString::fromStdString(file.string());

    QString firstFolder;
    UINT fileChecked = 0;
    std::u16string cancelText;
    RunColours({Click(Page::kWallFile),
                OnFileDialog(&firstFolder,
                             [chosen](QFileDialog* dialog) {
                                 dialog->selectFile(chosen);
                                 QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                             }),
                [&] {
                    const HWND page = FindVisiblePageWith(Page::kList);
                    if (!page || vexil_test::visibleTopLevel<QFileDialog>()) return false;
                    fileChecked = IsDlgButtonChecked(page, Page::kWallFile);
                    cancelText = dialog_input::ShownText(GetParent(page), IDCANCEL);
                    EXPECT_EQ(storedWallpaper(), chosen.toStdU16String());
                    return true;
                },
                EndSheet(IDCANCEL)});
    EXPECT_EQ(firstFolder, QString::fromStdString((home.path / "Pictures").string())) << "the first browse";
    EXPECT_EQ(fileChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(cancelText, resources::loadString(16581));
    // The file survives Cancel, and the wallpaper is its picture.
    EXPECT_EQ(storedWallpaper(), chosen.toStdU16String());
    EXPECT_EQ(GetWallpaper().GetMode(), CWallpaper::kFile);
    EXPECT_EQ(GetWallpaper().GetWidth(), 2);

    // With "None" chosen, a browse cancelled twice: the first starts where the last file was,
    // the second (after the cancel) in the pictures folder again; the radio goes back to None.
    QString secondFolder, thirdFolder;
    UINT noneChecked = 0, fileCheckedAfter = 99;
    auto cancel = [](QFileDialog* dialog) { dialog->reject(); };
    RunColours({Click(Page::kWallNone), Click(Page::kWallFile), OnFileDialog(&secondFolder, cancel),
                Click(Page::kWallFile), OnFileDialog(&thirdFolder, cancel), [&] {
                    const HWND page = FindVisiblePageWith(Page::kList);
                    if (!page || vexil_test::visibleTopLevel<QFileDialog>()) return false;
                    noneChecked = IsDlgButtonChecked(page, Page::kWallNone);
                    fileCheckedAfter = IsDlgButtonChecked(page, Page::kWallFile);
                    return true;
                },
                EndSheet(IDCANCEL)});
    EXPECT_EQ(secondFolder, QString::fromStdString((home.path / "walls").string()));
    EXPECT_EQ(thirdFolder, QString::fromStdString((home.path / "Pictures").string()));
    EXPECT_EQ(noneChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(fileCheckedAfter, static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(storedWallpaper(), u"-none-");
    EXPECT_EQ(GetWallpaper().GetMode(), CWallpaper::kNone);

    // The built-in picture is one of the program's own tiles.
    RunColours({Click(Page::kWallBuiltin), EndSheet(IDOK)});
    EXPECT_EQ(storedWallpaper(), u"");
    EXPECT_EQ(GetWallpaper().GetMode(), CWallpaper::kBuiltin);
    EXPECT_EQ(GetWallpaper().GetWidth(), 96);
    EXPECT_EQ(GetWallpaper().GetHeight(), 96);
}

// The chooser's button of this text (mnemonics ignored).
QPushButton* chooserButton(QColorDialog* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == text) return b;
    return nullptr;
}

TEST_F(ScreenColorsSheetTest, AColourConfirmedInTheChooserAppliesAtOnceAndKeepsTheCustomColours) {
    platform::ManualClock clock(20000);
    const COLORREF wanted = RGB(10, 20, 30);
    int hintsAtConfirm = -1, hintsLater = -1;
    std::uint32_t valueAtConfirm = 0;
    UINT customChecked = 0;
    COLORREF swatch = 0;
    RunColours({ClickRow(2), Click(Page::kChoose),
                [&] {
                    auto* dialog = vexil_test::visibleTopLevel<QColorDialog>();
                    if (!dialog) return false;
                    for (const auto& [label, value] : {std::pair{"Red", "10"}, std::pair{"Green", "20"},
                                                       std::pair{"Blue", "30"}}) {
                        QSpinBox* box = channelBox(dialog, label);
                        if (!box) return false;
                        box->setFocus();
                        box->selectAll();
                        QTest::keyClicks(box, value);
                    }
                    QPushButton* add = chooserButton(dialog, "Add to Custom Colors");
                    if (!add) return false;
                    QTest::mouseClick(add, Qt::LeftButton);
                    return true;
                },
                [&] {
                    auto* dialog = vexil_test::visibleTopLevel<QColorDialog>();
                    if (!dialog) return false;
                    auto* buttons = dialog->findChild<QDialogButtonBox*>();
                    if (!buttons || !buttons->button(QDialogButtonBox::Ok)) return false;
                    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
                    return true;
                },
                // Back on the page once the chooser has closed.
                [&] {
                    const HWND page = FindVisiblePageWith(Page::kList);
                    if (!page || vexil_test::visibleTopLevel<QColorDialog>()) return false;
                    hintsAtConfirm = g_hints;
                    valueAtConfirm = GetScreenColorValue(2);
                    customChecked = IsDlgButtonChecked(page, Page::kCustomSource);
                    swatch = swatchPixel(page);
                    // The typed numbers' preview was dropped with the confirmation.
                    clock.advance(2000);
                    return true;
                },
                AfterTurns(50, [&] { hintsLater = g_hints; }, [] { return g_hints > 1; }),
                EndSheet(IDOK)});
    EXPECT_EQ(valueAtConfirm, wanted);
    EXPECT_EQ(hintsAtConfirm, 1) << "the confirmed colour repaints the views at once";
    EXPECT_EQ(hintsLater, 1);
    EXPECT_EQ(customChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(swatch, wanted);
    EXPECT_EQ(GetScreenColorValue(2), wanted) << "OK keeps it";
    // The colour added to the chooser's custom colours is kept for the next chooser.
    std::array<COLORREF, 16> custom{};
    LoadCustomColors(custom.data(), sizeof(custom));
    EXPECT_NE(std::find(custom.begin(), custom.end(), wanted), custom.end());
}

TEST_F(ScreenColorsSheetTest, ColourSetsAreSavedAppliedAndDeleted) {
    auto typeName = [](const QString& name) {
        return OnPage([name](HWND page) {
            dialog_input::TypeIntoEditDialog(GetParent(page), CColorSetsPropSheet::kPresets, name);
        });
    };
    auto sheetClick = [](int id) {
        return OnPage([id](HWND page) { ClickEditDialogButton(GetParent(page), id); });
    };
    std::vector<std::u16string> listed;
    auto readList = [&listed] {
        return OnPage([&listed](HWND page) {
            listed.clear();
            const HWND combo = GetDlgItem(GetParent(page), CColorSetsPropSheet::kPresets);
            const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < n; ++i) {
                WCHAR text[128] = {};
                SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
                listed.emplace_back(text);
            }
        });
    };
    // Saved with element 1 following the button face.
    RunColours({ClickRow(1), Click(Page::kFirstSource + Page::kButtonFace), typeName("Mine"),
                sheetClick(CColorSetsPropSheet::kSavePreset), readList(), EndSheet(IDCANCEL)});
    EXPECT_EQ(listed, std::vector<std::u16string>{u"Mine"});
    EXPECT_EQ(GetScreenColorValue(1), GetDefaultScreenColors()[1].color);

    // Applied from the list: the element takes the set's value, its radio shows it and the views
    // repaint once.
    UINT faceChecked = 0;
    int hintsBefore = -1, hintsApplied = -1;
    RunColours({ClickRow(1), OnPage([&](HWND page) {
                    hintsBefore = g_hints;
                    const HWND combo = GetDlgItem(GetParent(page), CColorSetsPropSheet::kPresets);
                    auto* box = platform::ui::qt::widgetOf(combo)->findChild<QComboBox*>();
                    ASSERT_NE(box, nullptr);
                    // The user's pick from the drop-down list.
                    Q_EMIT box->activated(0);
                }),
                OnPage([&](HWND page) {
                    hintsApplied = g_hints;
                    faceChecked = IsDlgButtonChecked(page, Page::kFirstSource + Page::kButtonFace);
                    EXPECT_EQ(GetScreenColorValue(1), 0x30000000u);
                }),
                // The chosen set's name stands in the list's field: delete it.
                sheetClick(CColorSetsPropSheet::kDeletePreset), readList(), EndSheet(IDOK)});
    EXPECT_EQ(faceChecked, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(hintsApplied, hintsBefore + 1);
    EXPECT_TRUE(listed.empty()) << (listed.empty() ? std::string() : QString::fromStdU16String(listed[0]).toStdString());
    EXPECT_EQ(GetScreenColorValue(1), 0x30000000u);
}

}  // namespace
