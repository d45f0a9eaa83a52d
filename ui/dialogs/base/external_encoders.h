// The table of external audio encoders that installers register under
// HKEY_CLASSES_ROOT "QuorvaneExtAudioEncoders": one subkey per encoder, named
// by its class identifier, with the string values "Name", "Description",
// "Path", "Extension", "CommandLine" and the DWORD "InProcess". The export
// dialog lists the encoders as file types; the bounce runs the chosen one.
// Strings handed out are task-allocator copies the caller frees with
// CoTaskMemFree; a null out-pointer skips its value. On any failure no
// output is left allocated. Any thread that owns the registry store.
#pragma once

#include "platform/com/guid.h"
#include "platform/system/win_scalars.h"

inline constexpr const WCHAR* kExternalEncodersKey = u"QuorvaneExtAudioEncoders";

// The number of registered encoders; 0 when the table cannot be opened or queried.
DWORD CountExternalEncoders();

// Encoder `index` in the table's enumeration order: S_OK, 1 when the table
// cannot be opened, E_FAIL for an empty subkey name or a missing or
// unreadable value (a string longer than 129 characters cannot be read),
// E_OUTOFMEMORY, or the failure of the enumeration or of the name's
// conversion to a class identifier.
HRESULT GetExternalEncoder(DWORD index, CLSID* clsid, LPWSTR* name, LPWSTR* path, LPWSTR* extension,
                           LPWSTR* commandLine, LPWSTR* description, DWORD* inProcess);

// The values of the encoder registered under `clsid`; statuses as above.
HRESULT ReadExternalEncoderValues(REFCLSID clsid, LPWSTR* name, LPWSTR* path, LPWSTR* extension,
                                  LPWSTR* commandLine, LPWSTR* description, DWORD* inProcess);
