/*
 * Runs Qt's colour dialog from a CHOOSECOLORW record and writes the outcome back into it.
 * ChooseColorW loads the custom colours, shows the dialog modally and copies the results out,
 * while hookChannelBoxes turns changes in Qt's number boxes into hook calls.
 */
#include "platform/ui/color_dialog.h"

#include <QColor>
#include <QColorDialog>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>

#include "platform/ui/controls.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/modal_dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kCustomColourCount = 16;

// A COLORREF holds red in its lowest byte: 0x00336699 is red 0x99, green 0x66, blue 0x33.
// colourRefOf packs the same order.
QColor qtColourOf(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

COLORREF colourRefOf(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
}

// Qt's dialog names its channel boxes by the labels they are buddies of.
void hookChannelBoxes(QColorDialog* dialog, CHOOSECOLORW* cc) {
    auto hook = reinterpret_cast<LPCCHOOKPROC>(cc->lpfnHook);
    hook(nullptr, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(cc));
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        auto* box = qobject_cast<QSpinBox*>(label->buddy());
        if (!box) continue;
        // The ampersand marks a keyboard shortcut and may stand inside the word, so it goes before
        // the comparison.
        const QString name = label->text().remove(QLatin1Char('&'));
        int id = 0;
        if (name.startsWith(QLatin1String("Red"))) id = kColorRedBox;
        else if (name.startsWith(QLatin1String("Green"))) id = kColorGreenBox;
        else if (name.startsWith(QLatin1String("Blue"))) id = kColorBlueBox;
        if (!id) continue;
        // The hook and id are captured by value because this function has returned by the time a
        // box changes; with the dialog as context the connection ends with it.
        QObject::connect(box, &QSpinBox::valueChanged, dialog, [hook, id](int value) {
            hook(nullptr, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), static_cast<LPARAM>(value));
        });
    }
}

}  // namespace

BOOL ChooseColorW(CHOOSECOLORW* cc) {
    if (!cc || cc->lStructSize != sizeof(CHOOSECOLORW) || !cc->lpCustColors) return FALSE;
    for (int i = 0; i < kCustomColourCount; ++i) QColorDialog::setCustomColor(i, qtColourOf(cc->lpCustColors[i]));
    const HWND root = cc->hwndOwner ? GetAncestor(cc->hwndOwner, GA_ROOT) : nullptr;
    QPointer<QColorDialog> dialog(new QColorDialog(root ? platform::ui::qt::widgetOf(root) : nullptr));
    dialog->setOption(QColorDialog::DontUseNativeDialog);
    // Qt's dialog always shows its full form, so CC_FULLOPEN needs nothing more.
    if (cc->Flags & CC_RGBINIT) dialog->setCurrentColor(qtColourOf(cc->rgbResult));
    // The boxes are connected after the first colour is set, so setting it sends no EN_CHANGE.
    if ((cc->Flags & CC_ENABLEHOOK) && cc->lpfnHook) hookChannelBoxes(dialog.data(), cc);
    // An owner that was already disabled, for example by an outer modal dialog, must stay so
    // afterwards.
    const bool reenable = root && IsWindowEnabled(root);
    if (reenable) EnableWindow(root, FALSE);
    const bool accepted = platform::ui::qt::runModalDialog(dialog.data(), root) == QDialog::Accepted && dialog;
    if (reenable && IsWindow(root)) EnableWindow(root, TRUE);
    // Custom colours are static in QColorDialog, so they can be read even if the dialog was
    // destroyed during the loop.
    for (int i = 0; i < kCustomColourCount; ++i) cc->lpCustColors[i] = colourRefOf(QColorDialog::customColor(i));
    if (accepted) cc->rgbResult = colourRefOf(dialog->selectedColor());
    delete dialog.data();
    return accepted ? TRUE : FALSE;
}
