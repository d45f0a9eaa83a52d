/*
 * Shows a Qt message box for a packed type word and turns the pressed button back into its ID. The
 * type's masks pick a button table, an icon and a default button. The box runs in the modal dialog
 * loop, once more after each press of Help, and the answer is looked up in the same table that
 * filled the box. The owner's root window is disabled around the loop, and the box is held through
 * a pointer that turns null if Qt deletes it.
 */
#include "platform/ui/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <vector>

#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/controls_host.h"
#include "platform/ui/qt/modal_dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/window.h"

using platform::ui::detail::toQString;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return MessageBoxHelpW(owner, text, caption, type, 0, {});
}

int MessageBoxHelpW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, DWORD helpContext,
                    const std::function<void(DWORD)>& onHelp) {
    struct Button {
        QMessageBox::StandardButton qt;
        int id;
    };
    // The order counts: the default-button digit of the type is an index into this table.
    std::vector<Button> buttons;
    // Stays 0 for the sets with several buttons but no Cancel; the box then gets no explicit
    // escape button and the last line of the function supplies the answer.
    int escapeId = 0;
    switch (type & MB_TYPEMASK) {
        case MB_OK: buttons = {{QMessageBox::Ok, IDOK}}; escapeId = IDOK; break;
        case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; escapeId = IDCANCEL; break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
            escapeId = IDCANCEL;
            break;
        case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
        case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; escapeId = IDCANCEL; break;
        default: return 0;
    }
    const HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    QWidget* parent = root ? platform::ui::qt::widgetOf(root) : nullptr;
    // The box lives on the heap: a message dispatched by its loop may destroy the owner, and Qt
    // then deletes the box with its parent.
    QPointer<QMessageBox> box(new QMessageBox(parent));
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: box->setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box->setIcon(QMessageBox::Warning); break;
        case MB_ICONASTERISK: box->setIcon(QMessageBox::Information); break;
        default: break;
    }
    box->setWindowTitle(caption ? toQString(caption) : QStringLiteral("Error"));
    box->setText(text ? toQString(text) : QString());
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setProperty("helpContext", static_cast<qulonglong>(helpContext));
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) set |= b.qt;
    if (type & MB_HELP) set |= QMessageBox::Help;
    box->setStandardButtons(set);
    // MB_DEFBUTTON3 is 0x200, so the shift gives index 2; a Yes/No box has two entries, and min(2,
    // 1) makes No the default. Help is outside the table and cannot be picked here.
    const std::size_t def = std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    box->setDefaultButton(buttons[def].qt);
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    for (const Button& b : buttons) {
        if (b.id == escapeId) escape = b.qt;
    }
    if (escape != QMessageBox::NoButton) box->setEscapeButton(escape);

    // A root that was already disabled, as under an outer modal loop, must stay so afterwards.
    const bool reenable = root && IsWindowEnabled(root);
    if (reenable) EnableWindow(root, FALSE);
    QMessageBox::StandardButton chosen = QMessageBox::NoButton;
    for (;;) {
        platform::ui::qt::runModalDialog(box, root);
        // A box deleted during the loop counts as closed without a button.
        chosen = box ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
        // Help answers nothing: the topic opens and the question is put again.
        if (chosen != QMessageBox::Help || !box) break;
        if (onHelp) onHelp(helpContext);
        // The help callback may also have led to the box being deleted.
        if (!box) break;
    }
    // The window may have been destroyed while the loop ran.
    if (reenable && IsWindow(root)) EnableWindow(root, TRUE);
    delete box.data();
    for (const Button& b : buttons) {
        if (b.qt == chosen) return b.id;
    }
    // Closed without a button: the Cancel (or only) button, else the answer that changes nothing.
    if (escapeId) return escapeId;
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDABORT;
}
