// Test helper for the instrument windows: the name lists and instruments started, a fake of the
// application's services with three output ports, a configuration folder of the test's own for
// "INSTRMAP.INI" and "MASTER.INS", and real input into dialogs (clicks on list rows and buttons,
// message boxes answered).
#pragma once

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/name_list.h"
#include "platform/system/thread.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_instr_mgr_host_app.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace instrument_windows {

// The visible dialog of this thread that has the control, else nullptr.
inline HWND DialogWith(int control) {
    std::pair<int, HWND> search{control, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM out) {
            auto* s = reinterpret_cast<std::pair<int, HWND>*>(out);
            if (GetDlgItem(h, s->first) && IsWindowVisible(h)) {
                s->second = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// A client point of a window as a position in its widget (which spans the whole window).
inline QPoint WidgetPoint(HWND window, POINT client) {
    POINT screen = client;
    ClientToScreen(window, &screen);
    RECT outer{};
    GetWindowRect(window, &outer);
    return QPoint(screen.x - outer.left, screen.y - outer.top);
}

inline QWidget* WidgetOf(HWND window) { return platform::ui::qt::widgetOf(window); }

inline QPoint RowPoint(HWND list, int row) {
    RECT r{};
    SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    return WidgetPoint(list, POINT{r.left + 10, (r.top + r.bottom) / 2});
}

inline void ClickRow(HWND list, int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(WidgetOf(list), Qt::LeftButton, mods, RowPoint(list, row));
}

inline void DoubleClickRow(HWND list, int row) {
    QTest::mouseDClick(WidgetOf(list), Qt::LeftButton, Qt::NoModifier, RowPoint(list, row));
}

inline void ClickButton(HWND dialog, int id) {
    QWidget* w = WidgetOf(GetDlgItem(dialog, id));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

inline std::u16string RowText(HWND list, int row) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// A step answering the message box on screen with the button, counting the boxes seen and
// keeping the text of the last.
inline vexil_test::ModalStep AnswerBox(QMessageBox::StandardButton button, int* shown = nullptr,
                                       QString* text = nullptr) {
    return [=] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        if (shown) ++*shown;
        if (text) *text = box->text();
        QAbstractButton* b = box->button(button);
        if (!b) b = box->buttons().front();
        QTest::mouseClick(b, Qt::LeftButton);
        return true;
    };
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class InstrumentWindowsTest : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        InitNameLists();
        app_host_.ports = {u"Loopback", u"system:midi_playback_1", u"system:midi_playback_2"};
        SetInstrumentPortProvider(&app_host_);
        piano_ = new CInstrument(u"Piano");
        organ_ = new CInstrument(u"Organ");
        AddInstrument(piano_);
        AddInstrument(organ_);
    }
    void TearDown() override {
        SetInstrumentPortProvider(nullptr);
        ShutdownNameLists();
        DialogsTest::TearDown();
    }
    std::filesystem::path ConfigFile(const char* name) const { return folder_.path() / name; }

    vexil_test::ScopedConfigFolder folder_;
    vexil_test::FakeInstrMgrHostApp app_host_;
    CInstrument* piano_ = nullptr;
    CInstrument* organ_ = nullptr;
};

}  // namespace instrument_windows
