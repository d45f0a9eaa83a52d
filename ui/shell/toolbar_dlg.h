// CToolbarDlg: the modal dialog of View -> Toolbars. One check box per bar of the main window
// (the sixteen toolbars and the transport bar) and one for wrapping the docked toolbars. A
// click on a bar's box posts the command that shows or hides that bar to the main window at
// once, so the bar changes while the dialog stays open; the wrap box flips wrapping and lays
// the bars out again. Closing writes nothing back. UI thread only.
#pragma once

#include <array>
#include <functional>

#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CToolbarDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 572;
    static constexpr int kWrapBox = 1816;
    static constexpr int kBarCount = 16;
    struct BarBox {
        int box;
        UINT command;  // the bar's show/hide command
    };
    static const std::array<BarBox, kBarCount> kBars;

    // mainWindow: where the bars' commands go; flipWrap: flips the frame's wrapping (the
    // application's flag with it) and lays the bars out again.
    CToolbarDlg(CWnd* mainWindow, std::function<void()> flipWrap, CWnd* parent);
    ~CToolbarDlg() override;

    // The check states the dialog opens with: per bar (in kBars order), and wrapping.
    void SetBarShown(int index, BOOL shown);
    void SetWrap(BOOL wrap);

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* m_mainWindow;
    std::function<void()> m_flipWrap;
    std::array<CPropBool, kBarCount> m_shown;
    CPropBool m_wrap;
};
