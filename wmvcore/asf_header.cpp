// Reading and editing a finished ASF file's header.
#include "wmvcore/asf_header.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace wmvcore {
namespace {

// A header larger than this is taken for a damaged one.
constexpr std::uint64_t kMostHeaderBytes = std::uint64_t{64} << 20;
// The header extension's own fields before the objects it holds.
constexpr std::size_t kExtensionFields = 46;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File Open(const std::string& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

// The header object of the file, whole, and `more` bytes after it (the
// start of the data object). False when the file does
// not start with a header of a sane size or is shorter than it says.
bool ReadHeaderBytes(std::FILE* f, std::vector<std::uint8_t>* head, std::size_t more) {
    head->assign(30, 0);
    if (std::fread(head->data(), 1, 30, f) != 30 ||
        std::memcmp(head->data(), kAsfHeaderObject, 16) != 0)
        return false;
    const std::uint64_t size = Le(*head, 16, 8);
    if (size < 30 || size > kMostHeaderBytes)
        return false;
    head->resize(static_cast<std::size_t>(size) + more);
    return std::fread(head->data() + 30, 1, head->size() - 30, f) == head->size() - 30;
}

// An object inside `bytes`: where it starts and how long it is.
struct Span {
    std::size_t at = 0;
    std::size_t size = 0;
};

// Walks the objects of [from, end) of `bytes`, each checked to lie inside;
// calls `each` (identifier, span) for every one. False at a damaged size.
template <class Each>
bool WalkObjects(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t end,
                 Each each) {
    for (std::size_t at = from; at < end;) {
        if (end - at < 24)
            return false;
        const std::uint64_t size = Le(bytes, at + 16, 8);
        if (size < 24 || size > end - at)
            return false;
        each(bytes.data() + at, Span{at, static_cast<std::size_t>(size)});
        at += static_cast<std::size_t>(size);
    }
    return true;
}

// The header extension among the header's objects (size 0 when none) and
// the file properties' place; false for a header that cannot be walked.
bool FindHeaderObjects(const std::vector<std::uint8_t>& head, std::size_t headerSize,
                       Span* extension, Span* properties) {
    *extension = Span{};
    *properties = Span{};
    const bool walked = WalkObjects(head, 30, headerSize, [&](const std::uint8_t* id, Span s) {
        if (std::memcmp(id, kAsfHeaderExtension, 16) == 0 && extension->size == 0)
            *extension = s;
        else if (std::memcmp(id, kAsfFileProperties, 16) == 0 && properties->size == 0)
            *properties = s;
    });
    if (!walked || properties->size < 104)
        return false;
    if (extension->size == 0)
        return true;
    // The extension's stated data must fill it exactly.
    return extension->size >= kExtensionFields &&
           Le(head, extension->at + 42, 4) == extension->size - kExtensionFields;
}

void PutU16String(std::vector<std::uint8_t>* out, const std::u16string& text) {
    for (char16_t c : text)
        PutLe(out, c, 2);
    PutLe(out, 0, 2);
}

// The metadata library's number for a byte array or a GUID.
std::uint16_t LibraryType(WMT_ATTR_DATATYPE type) {
    return type == WMT_TYPE_GUID ? 6 : 1;
}

}  // namespace

std::uint64_t Le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

void PutLe(std::vector<std::uint8_t>* out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool ReadAsfLayout(const std::string& path, AsfLayout* layout) {
    File f = Open(path, "rb");
    std::vector<std::uint8_t> head;
    // The header and the data object's identifier, size, file id, packet
    // count and reserved word: 50 bytes.
    if (!f || !ReadHeaderBytes(f.get(), &head, 50))
        return false;
    const std::size_t headerSize = head.size() - 50;
    if (std::memcmp(head.data() + headerSize, kAsfDataObject, 16) != 0)
        return false;
    Span extension;
    Span properties;
    if (!FindHeaderObjects(head, headerSize, &extension, &properties))
        return false;
    std::memcpy(layout->fileId, head.data() + properties.at + 24, 16);
    layout->prerollMs = Le(head, properties.at + 80, 8);
    layout->packetSize = static_cast<std::uint32_t>(Le(head, properties.at + 92, 4));
    layout->fileSizeAt = properties.at + 40;
    layout->packetsStart = headerSize + 50;
    layout->dataEnd = headerSize + Le(head, headerSize + 16, 8);
    return layout->packetSize != 0 && layout->dataEnd >= layout->packetsStart;
}

bool IsLibraryAttribute(WMT_ATTR_DATATYPE type) {
    return type == WMT_TYPE_BINARY || type == WMT_TYPE_GUID;
}

std::vector<std::uint8_t> MetadataLibraryObject(const std::vector<HeaderAttribute>& attributes) {
    std::vector<std::uint8_t> records;
    std::uint16_t count = 0;
    for (const auto& a : attributes) {
        if (!IsLibraryAttribute(a.type))
            continue;
        PutLe(&records, 0, 2);  // language list index
        PutLe(&records, 0, 2);  // stream 0: the whole file
        PutLe(&records, (a.name.size() + 1) * 2, 2);
        PutLe(&records, LibraryType(a.type), 2);
        PutLe(&records, a.value.size(), 4);
        PutU16String(&records, a.name);
        records.insert(records.end(), a.value.begin(), a.value.end());
        ++count;
    }
    if (count == 0)
        return {};
    std::vector<std::uint8_t> object(kAsfMetadataLibrary, kAsfMetadataLibrary + 16);
    PutLe(&object, 26 + records.size(), 8);
    PutLe(&object, count, 2);
    object.insert(object.end(), records.begin(), records.end());
    return object;
}

HRESULT ReadHeaderExtensionObject(const std::string& path, const std::uint8_t (&id)[16],
                                  std::vector<std::uint8_t>* object) {
    object->clear();
    File f = Open(path, "rb");
    if (!f)
        return NS_E_FILE_OPEN_FAILED;
    std::vector<std::uint8_t> head;
    Span extension;
    Span properties;
    if (!ReadHeaderBytes(f.get(), &head, 0) ||
        !FindHeaderObjects(head, head.size(), &extension, &properties))
        return NS_E_INVALID_INPUT_FORMAT;
    if (extension.size == 0)
        return S_FALSE;
    Span found;
    const bool walked =
        WalkObjects(head, extension.at + kExtensionFields, extension.at + extension.size,
                    [&](const std::uint8_t* objectId, Span s) {
                        if (found.size == 0 && std::memcmp(objectId, id, 16) == 0)
                            found = s;
                    });
    if (!walked)
        return NS_E_INVALID_INPUT_FORMAT;
    if (found.size == 0)
        return S_FALSE;
    object->assign(head.begin() + static_cast<std::ptrdiff_t>(found.at),
                   head.begin() + static_cast<std::ptrdiff_t>(found.at + found.size));
    return S_OK;
}

HRESULT AddHeaderExtensionObject(const std::string& path, const std::vector<std::uint8_t>& object) {
    if (object.size() < 24 || Le(object, 16, 8) != object.size())
        return E_INVALIDARG;
    std::vector<std::uint8_t> head;
    Span extension;
    Span properties;
    {
        File f = Open(path, "rb");
        if (!f)
            return NS_E_FILE_OPEN_FAILED;
        if (!ReadHeaderBytes(f.get(), &head, 0) ||
            !FindHeaderObjects(head, head.size(), &extension, &properties))
            return NS_E_INVALID_INPUT_FORMAT;
    }
    // The muxer always writes a header extension (a file without one is
    // none of the runtime's).
    if (extension.size == 0)
        return NS_E_INVALID_INPUT_FORMAT;
    // The new header: the object appended to the extension's objects.
    const std::size_t oldHeaderSize = head.size();
    const std::size_t insertAt = extension.at + extension.size;
    head.insert(head.begin() + static_cast<std::ptrdiff_t>(insertAt), object.begin(), object.end());
    const std::uint64_t delta = object.size();
    const auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            head[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(16, oldHeaderSize + delta, 8);
    put(extension.at + 16, extension.size + delta, 8);
    put(extension.at + 42, extension.size - kExtensionFields + delta, 4);
    // The file's size in its properties, which moved on when they lay
    // after the extension.
    const std::size_t fileSizeAt =
        (properties.at >= insertAt ? properties.at + object.size() : properties.at) + 40;
    put(fileSizeAt, Le(head, fileSizeAt, 8) + delta, 8);

    const std::string temp = path + ".~hx";
    std::error_code ec;
    HRESULT hr = S_OK;
    {
        File in = Open(path, "rb");
        File out = Open(temp, "wb");
        if (!in || !out || std::fseek(in.get(), static_cast<long>(oldHeaderSize), SEEK_SET) != 0)
            hr = NS_E_FILE_OPEN_FAILED;
        if (SUCCEEDED(hr) && std::fwrite(head.data(), 1, head.size(), out.get()) != head.size())
            hr = E_FAIL;
        std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
        while (SUCCEEDED(hr)) {
            const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
            if (got > 0 && std::fwrite(chunk.data(), 1, got, out.get()) != got)
                hr = E_FAIL;
            if (got < chunk.size()) {
                if (std::ferror(in.get()) != 0)
                    hr = E_FAIL;
                break;
            }
        }
        if (out && std::fclose(out.release()) != 0 && SUCCEEDED(hr))
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        std::filesystem::rename(temp, path, ec);
        if (ec)
            hr = E_FAIL;
    }
    if (FAILED(hr))
        std::filesystem::remove(temp, ec);
    return hr;
}

}  // namespace wmvcore
