#include "platform/ui/color_dialog.h"

#include <QColor>
#include <QColorDialog>
#include <QPointer>

#include "platform/ui/qt/bridge.h"
#include "platform/ui/qt/modal_dialog.h"
#include "platform/ui/window.h"

namespace {

constexpr int kCustomColourCount = 16;

QColor qtColourOf(COLORREF c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

COLORREF colourRefOf(const QColor& c) {
    return static_cast<COLORREF>(c.red()) | (static_cast<COLORREF>(c.green()) << 8) |
           (static_cast<COLORREF>(c.blue()) << 16);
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
    const bool reenable = root && IsWindowEnabled(root);
    if (reenable) EnableWindow(root, FALSE);
    const bool accepted = platform::ui::qt::runModalDialog(dialog.data(), root) == QDialog::Accepted && dialog;
    if (reenable && IsWindow(root)) EnableWindow(root, TRUE);
    for (int i = 0; i < kCustomColourCount; ++i) cc->lpCustColors[i] = colourRefOf(QColorDialog::customColor(i));
    if (accepted) cc->rgbResult = colourRefOf(dialog->selectedColor());
    delete dialog.data();
    return accepted ? TRUE : FALSE;
}
