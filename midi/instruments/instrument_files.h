// Instrument definition files (".INS"): Windows-1252 text in sections of
// name lists and instruments. Loading adds to the process-wide lists and
// registry (lists of the same name are refilled in place, instruments of the
// same name replaced); saving writes all of them; import brings in chosen
// instruments with the lists they name; export writes one instrument with
// its lists. User-interface thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "midi/instruments/ins_text.h"
#include "midi/instruments/name_list.h"

class CInstrument;

// Names a section reader accepts (exact comparison); none means all.
using InsNameFilter = std::set<std::u16string, std::less<>>;

// False only when the file cannot be read.
bool LoadInstrumentDefinitions(const std::filesystem::path& path);
// Every non-transient list of the five sets and every non-transient
// instrument. A failed save keeps the previous file.
bool SaveInstrumentDefinitions(const std::filesystem::path& path);
// Names of the instruments of the file, in file order, duplicates kept.
bool ScanInstrumentNames(const std::filesystem::path& path, std::vector<std::u16string>& names);
// Reads only the selected instruments and the lists they name; the defaults
// stay as they are. Lists named only as a base are not brought in.
bool ImportInstruments(const std::filesystem::path& path, const InsNameFilter& selected);
// One instrument with the lists it uses that are not defaults (their bases
// are not written).
bool ExportInstrument(const std::filesystem::path& path, std::u16string_view name);

// Section readers: they read lines after the section header up to the next
// header line (left in `line`, with `more` true) or the end (`more` false).
// False when a list or an instrument cannot be created.
bool ReadNameListSection(CNameListSet* set, ins_text::LineReader& reader, std::u16string& line,
                         bool& more, std::int32_t range, const InsNameFilter* filter);
bool ReadInstrumentSection(ins_text::LineReader& reader, std::u16string& line, bool& more,
                           const InsNameFilter* filter);

// Writers: they append to the text of the file.
void WriteSectionHeader(std::u16string& out, std::u16string_view section);
void WriteNameList(const CNameList* list, std::u16string& out);
void WriteInstrument(CInstrument* instrument, std::u16string& out);
