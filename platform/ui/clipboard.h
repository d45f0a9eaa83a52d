// The system clipboard over Qt's clipboard. A window opens it, empties it (becoming its owner)
// and puts data on it, format by format; a format put without bytes is rendered late: when a
// reader asks for it, the owner is sent WM_RENDERFORMAT and answers with SetClipboardData. Formats
// registered by name travel as the MIME types drag data uses; the standard text, RIFF and file-list
// formats as the usual types (the file list as local-file URLs), so other programs see them.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/system/cstring.h"
#include "platform/ui/win_types.h"

// Standard format numbers (CF_TEXT is with the DDE formats).
inline constexpr UINT CF_RIFF = 11, CF_UNICODETEXT = 13, CF_HDROP = 15;
// Sent to the clipboard owner: render one delayed format (wParam), render every delayed format
// before the owner goes, and the owner lost the clipboard.
inline constexpr UINT WM_RENDERFORMAT = 0x0305, WM_RENDERALLFORMATS = 0x0306, WM_DESTROYCLIPBOARD = 0x0307;

// FALSE while another window has it open. The window (may be null) becomes the owner at EmptyClipboard.
BOOL OpenClipboard(HWND owner);
// Publishes what was put since EmptyClipboard. FALSE when it was not open.
BOOL CloseClipboard();
// Drops the clipboard's contents and makes the opener the owner; the previous owner is sent
// WM_DESTROYCLIPBOARD. FALSE when not open.
BOOL EmptyClipboard();
// Puts one format: `size` bytes of `data`, or, with null data, a promise rendered on request.
// Allowed while the clipboard is open after EmptyClipboard, and inside the owner's
// WM_RENDERFORMAT. FALSE otherwise or for format 0.
BOOL SetClipboardData(UINT format, const void* data, std::size_t size);
// A file list (CF_HDROP) as local-file URLs.
BOOL SetClipboardFileList(const std::vector<CString>& paths);
// Whether a format can be read (a promise counts).
BOOL IsClipboardFormatAvailable(UINT format);
// The bytes of a format (a promise is rendered first). FALSE when it is not there. The clipboard
// need not be open.
BOOL GetClipboardData(UINT format, std::vector<std::uint8_t>* out);
// The local files of the clipboard's URL list; FALSE when it holds no file list.
BOOL GetClipboardFileList(std::vector<CString>* out);
// The owner set by the last EmptyClipboard of this process; null when another program (or
// nobody) put the contents.
HWND GetClipboardOwner();
