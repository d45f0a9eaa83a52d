// The shared modeless dialog of a long operation whose length is unknown: ShowOngoingProcess
// opens it on the first call with a title, updates its text on later ones while pumping the
// message queue, and closes it when the user cancelled or when called with a null title. The
// dialog itself belongs to a higher layer, which registers its factory at start-up. UI thread only.
#pragma once

#include <memory>

#include "platform/ui/win_types.h"

class IOngoingProcessDialog {
public:
    virtual ~IOngoingProcessDialog() = default;
    virtual HWND GetHwnd() const = 0;
    virtual void SetText(LPCWSTR text) = 0;
    virtual BOOL IsCancelled() const = 0;
};

// Makes the dialog (title, text, option, parent); nullptr when it cannot.
using OngoingProcessFactory = std::unique_ptr<IOngoingProcessDialog> (*)(LPCWSTR title, LPCWSTR text, int option,
                                                                         HWND parent);
void SetOngoingProcessFactory(OngoingProcessFactory factory);

// parent null: the main window. 0 while the dialog stays up; on closing, the dialog's cancelled
// flag. A null title without a dialog, or a dialog that cannot be made, answers 0.
BOOL ShowOngoingProcess(HWND parent, LPCWSTR title, LPCWSTR text, int option);
// The open dialog (tests), else nullptr.
IOngoingProcessDialog* GetOngoingProcessDialog();
