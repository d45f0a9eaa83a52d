// Registry readers behind the lists of installed MIDI effects and soft
// synths, and the display name a component class registers. The lists
// themselves (sorting, filtering) belong to whoever builds them; these only
// read. Plug-ins appear under HKEY_LOCAL_MACHINE
// "Software\Quorvane Music Software\MIDI Filters" and soft synths under
// HKEY_CLASSES_ROOT "VodAzarUrozuv", one subkey per class named by its
// braced identifier. Any thread (the registry store has its own lock).
#pragma once

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

inline constexpr const WCHAR* kMidiFilterKeyPath =
    u"Software\\Quorvane Music Software\\MIDI Filters";
inline constexpr const WCHAR* kSoftSynthKeyPath = u"VodAzarUrozuv";

class MidiFilterRegistry {
public:
    // The number of subkeys of the MIDI-effect key; 0 when it cannot be opened.
    static std::int32_t GetCount();
    // 1 when the index-th subkey exists and its name is a class identifier.
    static BOOL GetClsid(std::int32_t index, GUID* clsid);
};

class SoftSynthRegistry {
public:
    // The number of subkeys of the soft-synth key; 0 when it cannot be read.
    static std::int32_t GetCount();
    // The index-th synth's class and, for each non-null out, its
    // "Description", "HelpFilePath" (copies from the task allocator that the
    // caller frees) and "HelpFileTopic". S_FALSE when the key is absent;
    // E_FAIL for a missing subkey or value, a value of another type or one
    // longer than 129 characters; the first failing read's status ends the
    // call, leaving the later outs untouched.
    static HRESULT GetInfo(std::int32_t index, GUID* clsid, WCHAR** description,
                           WCHAR** helpPath, std::uint32_t* helpTopic);
};

// The class's registered full name copied into buffer (length characters,
// the last always NUL); true when a non-empty name was copied.
bool GetComUserTypeName(REFCLSID clsid, WCHAR* buffer, std::int32_t length);
// The same, under the name the plug-in managers call.
bool GetPlugInDisplayName(REFCLSID clsid, WCHAR* buffer, std::int32_t length);
