// The runtime's own reading and editing of a finished ASF file's header:
// where its packets lie (for the indexer), and the header attributes that
// FFmpeg's muxer cannot write (it has no form for byte arrays and GUIDs),
// put with their types into a metadata library object in the header
// extension after the muxer is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/wm_runtime.h"

namespace wmvcore {

// ASF objects by their identifiers as the file stores them.
inline constexpr std::uint8_t kAsfHeaderObject[16] = {
    0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline constexpr std::uint8_t kAsfFileProperties[16] = {
    0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr std::uint8_t kAsfDataObject[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
inline constexpr std::uint8_t kAsfSimpleIndex[16] = {
    0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
inline constexpr std::uint8_t kAsfHeaderExtension[16] = {
    0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11, 0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
inline constexpr std::uint8_t kAsfMetadataLibrary[16] = {
    0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49, 0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54};

std::uint64_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes);
void PutLe(std::vector<std::uint8_t>* out, std::uint64_t v, int bytes);

// Where the packets of an ASF file lie, read from its header.
struct AsfLayout {
    std::uint64_t packetsStart = 0;  // the first data packet
    std::uint64_t dataEnd = 0;       // the end of the data object
    std::uint32_t packetSize = 0;
    std::uint64_t prerollMs = 0;
    std::uint8_t fileId[16] = {};
    std::uint64_t fileSizeAt = 0;  // where the file properties state the file's size
};
bool ReadAsfLayout(const std::string& path, AsfLayout* layout);

// One attribute of the file-level header as it was set.
struct HeaderAttribute {
    std::u16string name;
    WMT_ATTR_DATATYPE type;
    std::vector<BYTE> value;
};

// Byte arrays and GUIDs go into the metadata library. (Numbers stay the
// muxer's, as texts: the demultiplexer reads library numbers back as texts,
// which the indexer's rewrite would then write a second time.)
bool IsLibraryAttribute(WMT_ATTR_DATATYPE type);
// A metadata library object holding those of `attributes` that are library
// attributes, in their order (stream 0, language 0); empty when none is.
std::vector<std::uint8_t> MetadataLibraryObject(const std::vector<HeaderAttribute>& attributes);

// The object of that identifier inside the file's header extension, whole;
// S_FALSE and an empty `object` when the extension holds none.
// NS_E_INVALID_INPUT_FORMAT for a file whose header cannot be walked.
HRESULT ReadHeaderExtensionObject(const std::string& path, const std::uint8_t (&id)[16],
                                  std::vector<std::uint8_t>* object);
// Puts `object` into the header extension of a finished file, the header's,
// the extension's and the file's sizes grown by it;
// NS_E_INVALID_INPUT_FORMAT for a file with no extension. The file is written anew beside itself
// and renamed over the old one, so a failure leaves it as it was.
HRESULT AddHeaderExtensionObject(const std::string& path, const std::vector<std::uint8_t>& object);

}  // namespace wmvcore
