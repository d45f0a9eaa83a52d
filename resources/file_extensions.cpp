#include "resources/file_extensions.h"

#include <array>

#include "resources/string_table.h"

namespace resources {

namespace {

constexpr std::array<FileExtension, 12> kKnown{{
    {kIdsProjectExtension, FileExtensionKind::Project},
    {kIdsTemplateExtension, FileExtensionKind::Template},
    {kIdsBundleExtension, FileExtensionKind::Bundle},
    {kIdsMidiExtension, FileExtensionKind::MidiFile},
    {kIdsRiffMidiExtension, FileExtensionKind::RiffMidi},
    {18061, FileExtensionKind::MidiFile},
    {18062, FileExtensionKind::MidiFile},
    {18063, FileExtensionKind::MidiFile},
    {kIdsWorkFileExtension, FileExtensionKind::WorkFile},
    {16435, FileExtensionKind::MidiFile},
    {kIdsProjectExtensionAlt, FileExtensionKind::Project},
    {kIdsInterchangeExtension, FileExtensionKind::Interchange},
}};

char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Folded(a[i]) != Folded(b[i])) return false;
    return true;
}

}  // namespace

std::span<const FileExtension> KnownDocumentExtensions() { return kKnown; }

std::u16string ExtensionText(std::uint32_t stringId) { return loadString(stringId); }

std::u16string_view ExtensionOfPath(std::u16string_view path) {
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos) return {};
    const std::size_t separator = path.find_last_of(u"/\\");
    if (separator != std::u16string_view::npos && separator > dot) return {};
    return path.substr(dot);
}

const FileExtension* FindKnownDocumentExtension(std::u16string_view extension) {
    if (extension.empty()) return nullptr;
    for (const FileExtension& row : kKnown) {
        const std::u16string* text = strings().find(row.stringId);
        if (text && !text->empty() && EqualNoCase(*text, extension)) return &row;
    }
    return nullptr;
}

bool HasExtension(std::u16string_view path, std::uint32_t stringId) {
    const std::u16string* text = strings().find(stringId);
    if (!text || text->empty() || path.size() < text->size()) return false;
    return EqualNoCase(path.substr(path.size() - text->size()), *text);
}

}  // namespace resources
