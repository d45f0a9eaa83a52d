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
    struct Button {
        QMessageBox::StandardButton qt;
        int id;
    };
    std::vector<Button> buttons;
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
    QMessageBox::StandardButtons set;
    for (const Button& b : buttons) set |= b.qt;
    box->setStandardButtons(set);
    const std::size_t def = std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    box->setDefaultButton(buttons[def].qt);
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    for (const Button& b : buttons) {
        if (b.id == escapeId) escape = b.qt;
    }
    if (escape != QMessageBox::NoButton) box->setEscapeButton(escape);

    const bool reenable = root && IsWindowEnabled(root);
    if (reenable) EnableWindow(root, FALSE);
    platform::ui::qt::runModalDialog(box, root);
    if (reenable && IsWindow(root)) EnableWindow(root, TRUE);
    const QMessageBox::StandardButton chosen = box ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
    delete box.data();
    for (const Button& b : buttons) {
        if (b.qt == chosen) return b.id;
    }
    // Closed without a button: the Cancel (or only) button, else the answer that changes nothing.
    if (escapeId) return escapeId;
    return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDABORT;
}
