// The message-box operations shown for real and answered through the box's buttons.
#include <QAbstractButton>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "resources/string_table.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"
#include "ui/dialogs/base/message_boxes.h"

namespace {

using vexil_test::ModalStep;

// A copy of what the box showed. It is needed because the box is already closed when the test
// makes its comparisons.
struct SeenMsgBox {
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    qulonglong helpContext = 0;
    QString text;
};

// Reads the open box, then presses `press` on it.
ModalStep readAndPressMsgBox(SeenMsgBox* seen, QMessageBox::StandardButton press) {
    // The step answers false when no message box is visible or the box lacks the wanted button,
    // and true only after the click. It writes through the seen pointer while the box runs, so the
    // target must outlive the modal call.
    return [seen, press] {
        auto* box = vexil_test::visibleTopLevel<QMessageBox>();
        if (!box) return false;
        // All properties are read before the click, since the click can close the box.
        seen->buttons = box->standardButtons();
        seen->icon = box->icon();
        // Qt hands out the default button as a widget pointer, so it is turned back into its enum
        // value to be comparable with the table.
        seen->defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        // A dynamic property; if the box never received one, the conversion yields 0, which
        // matches none of the expected topics.
        seen->helpContext = box->property("helpContext").toULongLong();
        seen->text = box->text();
        QAbstractButton* button = box->button(press);
        if (!button) return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    };
}

class MessageBoxOps : public vexil_test::UiAppTest {};

TEST_F(MessageBoxOps, EachOperationAddsItsButtonsKeepsTheCallersBitsAndCarriesAHelpTopic) {
    const std::u16string text = u"Go on?";
    struct Case {
        const char* name;
        // The call is stored and not made while the table is built, because each box may open only
        // after its answering step is queued. The lambdas hold text by reference, which stays
        // valid through the loop.
        std::function<int()> run;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
        // A topic argument of 0 selects the operation's own default: 119 for yes/no/cancel, 118
        // for yes/no, 116 for ok/cancel and 115 for the plain help box. Other values, such as 777,
        // reach the box unchanged.
        qulonglong topic;
        QMessageBox::StandardButton press;
        int answer;
    };
    const QMessageBox::StandardButtons help = QMessageBox::Help;
    const std::vector<Case> cases = {
        {"yes/no/cancel keeps icon and second default", [&] {
             // MB_DEFBUTTON2 counts along Yes, No, Cancel, so No becomes the default button. The
             // exclamation icon arrives as Qt's Warning.
             return dialogs::MessageBoxYesNoCancel(text.c_str(), MB_ICONEXCLAMATION | MB_DEFBUTTON2, 0);
         }, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | help, QMessageBox::Warning, QMessageBox::No, 119,
         QMessageBox::Cancel, IDCANCEL},
        {"yes/no default topic", [&] { return dialogs::MessageBoxYesNo(text.c_str(), MB_ICONQUESTION, 0); },
         QMessageBox::Yes | QMessageBox::No | help, QMessageBox::Question, QMessageBox::Yes, 118, QMessageBox::No, IDNO},
        {"yes/no given topic", [&] { return dialogs::MessageBoxYesNo(text.c_str(), 0, 777); },
         QMessageBox::Yes | QMessageBox::No | help, QMessageBox::NoIcon, QMessageBox::Yes, 777, QMessageBox::Yes, IDYES},
        {"ok/cancel default topic", [&] { return dialogs::MessageBoxOkCancel(text.c_str(), MB_ICONEXCLAMATION, 0); },
         QMessageBox::Ok | QMessageBox::Cancel | help, QMessageBox::Warning, QMessageBox::Ok, 116, QMessageBox::Ok, IDOK},
        {"ok/cancel given topic, second default",
         [&] { return dialogs::MessageBoxOkCancel(text.c_str(), MB_DEFBUTTON2, 516); },
         QMessageBox::Ok | QMessageBox::Cancel | help, QMessageBox::NoIcon, QMessageBox::Cancel, 516,
         QMessageBox::Cancel, IDCANCEL},
        {"with help adds no buttons", [&] { return dialogs::MessageBoxWithHelp(text.c_str(), MB_ICONINFORMATION, 0); },
         QMessageBox::Ok | help, QMessageBox::Information, QMessageBox::Ok, 115, QMessageBox::Ok, IDOK},
        {"with help ORs into the caller's set", [&] { return dialogs::MessageBoxWithHelp(text.c_str(), MB_YESNO, 42); },
         QMessageBox::Yes | QMessageBox::No | help, QMessageBox::NoIcon, QMessageBox::Yes, 42, QMessageBox::No, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each case, so a box that never appears leaves the initial values and cannot
        // pass with the previous case's data.
        SeenMsgBox seen;
        // Must be queued before run, which does not return until the box has been answered.
        vexil_test::whenModal({readAndPressMsgBox(&seen, c.press)});
        EXPECT_EQ(c.run(), c.answer);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(seen.helpContext, c.topic);
        EXPECT_EQ(seen.text, QString::fromUtf16(text.c_str()));
    }
}

TEST_F(MessageBoxOps, ByIdShowsTheStringAndTakesItsIdAsTopic) {
    SeenMsgBox seen;
    vexil_test::whenModal({readAndPressMsgBox(&seen, QMessageBox::Ok)});
    EXPECT_EQ(dialogs::MessageBoxOkCancelById(16468, MB_ICONEXCLAMATION), IDOK);
    EXPECT_EQ(seen.text, QString::fromStdU16String(resources::loadString(16468)));
    // Two empty strings would also compare equal above, so this makes sure that the string exists.
    EXPECT_FALSE(seen.text.isEmpty());
    // One number serves twice: 16468 selects the text and is also the help topic.
    EXPECT_EQ(seen.helpContext, 16468u);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Help);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

TEST_F(MessageBoxOps, HelpOpensTheTopicAndTheQuestionStaysOpen) {
    std::vector<DWORD> opened;
    SeenMsgBox first, second;
    // The steps run in order against one question. Help must leave it open, or the second step
    // would find no box to press No on.
    vexil_test::whenModal({readAndPressMsgBox(&first, QMessageBox::Help), readAndPressMsgBox(&second, QMessageBox::No)});
    // Calls the lower-level function directly so that the help action can be a callback that
    // records topics instead of opening help.
    const int answer = MessageBoxHelpW(nullptr, u"Keep?", u"Vexil", MB_YESNO | MB_HELP, 118,
                                       [&](DWORD topic) { opened.push_back(topic); });
    EXPECT_EQ(answer, IDNO);
    // Exactly one entry: the Help press reports topic 118 once, and the press on No adds nothing.
    EXPECT_EQ(opened, std::vector<DWORD>{118});
    EXPECT_EQ(second.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Help);
}

}  // namespace
