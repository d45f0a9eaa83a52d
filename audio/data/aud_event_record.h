// The short record that each WAVE event writes into the project stream to
// name its clip data, the string form it uses, and the process-wide table
// that connects the identities of clip data read from a project to that
// data. Used on the user-interface thread while one project is read or
// written at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

class CAudEvent;
class CAudEventImp;
struct IStream;

// The level every record is written with; it reads back as velocity 103.
inline constexpr std::uint32_t kAudioRecordLevel = 0x67CF;

// String form: u32 byte count, then the text in the ANSI code page with its
// terminating zero; an empty text is a count of 0. A text keeps at most
// kAudStringMaxChars characters (aud_stream_string.h) on writing and on
// reading alike; a stored count above kAudStringMaxBytes or beyond the bytes
// left is refused. Both answer S_OK or the stream's failure.
HRESULT WriteAudioString(IStream* stream, const CString& text);
HRESULT ReadAudioString(IStream* stream, CString* text);

// The version of the audio data section last opened for reading (0 to 3);
// it decides the layout of the records read afterwards. Set by the section
// reader; 1 until a section is read.
void SetAudioDataSectionVersion(int version);
int GetAudioDataSectionVersion();

// Enters clip data read from a section under its identity; false (the data
// is dropped) when the identity is present already.
bool AddLoadedAudioData(std::uint32_t identity, std::unique_ptr<CAudEventImp> data);
// Deletes every entry of the identity table.
void ReleaseAllWaveFileObjects();

// Writes the record of `event`; 1, or 0 for a null event or a failing write
// (the stream's status in LastAudioError).
int WriteAudioEventRecord(IStream* stream, const CAudEvent* event);
// Reads one record in the layout of the current section version and makes a
// new clip with a copy of the data it names. 1 with *event set; 0 when the
// record names no data or empty data, or when the stream ends early (then
// STG_E_READFAULT is left in LastAudioError). *velocity (when asked) is 103
// unless the record gives a level.
int ReadAudioEventRecord(IStream* stream, CAudEvent** event, std::uint8_t* velocity);
