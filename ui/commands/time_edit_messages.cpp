/*
 * Shows a time edit's message by its string id, preferring the application's own box.
 */
#include "ui/commands/time_edit_messages.h"

#include "foundation/text/string_helpers.h"
#include "platform/ui/message_box.h"
#include "ui/shell/quorvane_app.h"

void ShowTimeEditMessage(UINT id) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) {
        app->ShowMessageById(id, 0);
        return;
    }
    // With a null caption, Windows uses its default title, Error.
    MessageBoxW(nullptr, LoadResString(id), nullptr, MB_OK | MB_ICONEXCLAMATION);
}
