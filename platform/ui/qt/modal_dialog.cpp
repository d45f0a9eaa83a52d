/*
 * Shows a Qt dialog and pumps the thread's own modal loop until the dialog finishes or is deleted.
 */
#include "platform/ui/qt/modal_dialog.h"

#include <QPointer>

#include "platform/ui/message_loop.h"

int platform::ui::qt::runModalDialog(QDialog* dialog, HWND idleOwner) {
    QPointer<QDialog> guard(dialog);
    if (!guard) return QDialog::Rejected;
    bool finished = false;
    int result = QDialog::Rejected;
    // Finishing wakes the loop with a thread message.
    const auto connection = QObject::connect(dialog, &QDialog::finished, dialog, [&finished, &result](int r) {
        finished = true;
        result = r;
        PostMessageW(nullptr, WM_NULL, 0, 0);
    });
    if (dialog->windowModality() == Qt::NonModal) dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    platform::ui::ModalLoop loop;
    loop.idleOwner = idleOwner;
    loop.idleReason = MSGF_DIALOGBOX;
    // The guard turns null when a dispatched message deletes the dialog; the loop then ends with
    // Rejected still in result, and the connection has gone with the dialog.
    platform::ui::runModalLoop(loop, [&] { return finished || !guard; });
    if (guard) QObject::disconnect(connection);
    return result;
}
