// The audio data section of a saved project: the data blocks and groove
// settings of every clip that the project's WAVE events use, followed by the
// list of wave files those blocks name. A saved project keeps its audio as
// references to wave files, never as samples; each WAVE event later writes a
// short record naming its clip data by a number of this section.
//
// Layout (little-endian): tag "aud1"; the file-list offset counted from the
// byte after the tag; the clip data count; per clip data its number, the
// marker -1, the block count, 16 bytes per block and the groove settings;
// then "fref", the file count and two strings per file. Readers also accept
// the older tags "evnt", "aud2" and "aud3".
//
// The tables behind this are process-wide and unlocked: one project is read
// or written at a time, on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

class CAudDocument;
class CAudEvent;
class CAudEventImp;
class CFileRef;
class CSeq;
struct IErrorUI;
struct IStream;

inline constexpr std::uint32_t kAudioSectionTag = 0x31647561;   // "aud1"
inline constexpr std::uint32_t kAudioFileListTag = 0x66657266;  // "fref"
// Status of a damaged section: unknown tag, missing file list, bad entry.
inline constexpr HRESULT AUD_E_BAD_SECTION = static_cast<HRESULT>(0x8CA00109);
// Status of a failing seek in the project stream.
inline constexpr HRESULT AUD_E_SEEK = static_cast<HRESULT>(0x8CA00107);
// Status of a failing write of the file list.
inline constexpr HRESULT AUD_E_WRITE = static_cast<HRESULT>(0x8CA00106);

// --- Saving ------------------------------------------------------------------

// Starts collecting clip data for a section written to `stream` later. 1; 0
// when a save is being collected already or no stream is given.
int BeginAudioDataSave(IStream* stream);
// Adds the clip's data to the save (each data once, numbered 1, 2, ... in the
// order added). 1 when it is in the save; 0 for a null clip or without a
// begun save.
int AddAudioEventToSave(const CAudEvent* event);
// Writes the section at the stream's position. 1 when it was written (or
// nothing was begun); 0 with the failure reported and in LastAudioError.
int EndAudioDataSave();
// The number the last written section gave this clip data, 0 when none.
std::uint32_t GetSavedAudioDataNumber(const CAudEventImp* data);

// --- Loading -----------------------------------------------------------------

// Reads a section at the stream's position into the identity table, for the
// event records read afterwards; the stream then stands after the section.
// Blocks reaching past their file's end are cut to it and padded with
// silence (LastAudioError then holds STG_E_DOCFILECORRUPT). 1, or 0 on
// failure (a save being collected, no audio layer, a damaged section).
int LoadAudioDataSection(CAudDocument* document, IStream* stream);

// Empties the save and the file list and deletes the identity table.
void ResetAudioDataPersistence();

// The full paths (and second strings) of a section's file list, resolved
// against `folder` (the default data folder when empty). The stream's
// position afterwards is not restored. 1, or 0 with the failure reported and
// both lists empty.
int ListAudioDataFiles(IStream* stream, std::vector<std::u16string>* paths,
                       std::vector<std::u16string>* seconds, const std::u16string& folder);

// Prepares the audio that an older project file carries inside itself: the
// document must take the file's depth and rate; with `keepEmbedded` the
// list's "**" entries name the audio inside the file, otherwise it is
// converted into project files first. 1, or 0 on failure (1 without an
// audio layer).
int PrepareLegacyAudioFile(CAudDocument* document, const WCHAR* path, bool keepEmbedded);
// 1 with the kind (1 or 2) and the path after the prefix when `path` starts
// "*1," or "*2,"; else 0.
int ParseLegacyAudioPath(std::u16string_view path, std::int32_t* kind, std::u16string* rest);

// Reports a section status on the error object (when there is one) and
// answers the status.
HRESULT ReportAudioDataError(IErrorUI* errors, HRESULT status, const WCHAR* name);

// --- Used by the data blocks while a section is open -------------------------

// While a section is written: the file's 1-based place in the file list,
// giving it the next place when it has none; 0 for no file or no section.
std::uint32_t AudioSectionFileIndex(CFileRef* file);
// While a section is read: the file at a 1-based place of its list, null
// when out of range or when that entry could not be read.
CFileRef* AudioSectionFileAt(std::uint32_t index);

// --- The project body --------------------------------------------------------

// The audio part of a project body: writing, u32 1 and the section when the
// project has WAVE events, else u32 0 (a failure answers 0x8CA20005);
// reading, the u32 and the section when it is not 0 (a failure answers
// E_FAIL).
HRESULT ExchangeProjectAudioData(CSeq* seq, IStream* stream, bool writing);
