// The file extensions the program's documents know, as one table: each row names the string whose
// text is the extension (with its leading dot) and what kind of file carries it. Everything that
// builds, recognises or exchanges an extension reads it here, so that the texts in strings.txt are
// the only place an extension is spelt. Read-only; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace resources {

enum class FileExtensionKind : std::uint8_t {
    Project,      // the program's own project file
    Template,     // a project template
    Bundle,       // a project with its audio packed inside
    MidiFile,     // a Standard MIDI File
    RiffMidi,     // a Standard MIDI File in a RIFF wrapping
    WorkFile,     // the older work file
    Interchange,  // an interchange file of another program
};

struct FileExtension {
    std::uint32_t stringId;
    FileExtensionKind kind;
};

// String ids of the extensions a caller asks for by role.
inline constexpr std::uint32_t kIdsProjectExtension = 17460;   // the default when a path is built
inline constexpr std::uint32_t kIdsProjectExtensionAlt = 16715;
inline constexpr std::uint32_t kIdsTemplateExtension = 17457;
inline constexpr std::uint32_t kIdsBundleExtension = 17458;
inline constexpr std::uint32_t kIdsBundleReportExtension = 18362;  // the bundle, as load failures name it
inline constexpr std::uint32_t kIdsMidiExtension = 16714;          // saved as MIDI format 1
inline constexpr std::uint32_t kIdsRiffMidiExtension = 16533;      // saved as RIFF MIDI of format 1
inline constexpr std::uint32_t kIdsWorkFileExtension = 17459;
inline constexpr std::uint32_t kIdsInterchangeExtension = 17556;

// The suffix of control-panel files (a window layout holding one panel).
inline constexpr char16_t kPanelFileSuffix[] = u".QuorvanePanelvox";

// The twelve extensions a project document accepts as they are.
std::span<const FileExtension> KnownDocumentExtensions();
// The text of an extension string (empty when the table has none).
std::u16string ExtensionText(std::uint32_t stringId);
// The extension of a path: from its last dot, when that dot lies after the last folder separator
// (either slash); empty without one.
std::u16string_view ExtensionOfPath(std::u16string_view path);
// The row whose text equals the extension, ignoring case; null when none does.
const FileExtension* FindKnownDocumentExtension(std::u16string_view extension);
// Whether the path ends in the extension of the string, ignoring case.
bool HasExtension(std::u16string_view path, std::uint32_t stringId);

}  // namespace resources
