// What a project takes from the user's defaults rather than from its file: the default surround
// configuration (kept in the settings registry as the surround object's stream) and the creator
// version of a project this program made.
#include <cstdint>
#include <vector>

#include "audio/graph/surround_config.h"
#include "foundation/settings/reg_key.h"
#include "foundation/settings/version_info.h"
#include "foundation/persist/file_stream.h"
#include "foundation/persist/stream_file.h"
#include "foundation/text/string_helpers.h"
#include "interfaces/audio_document.h"
#include "interfaces/mfx_filters.h"
#include "interfaces/per_project_host.h"
#include "interfaces/topology_manager.h"
#include "model/seq/seq.h"
#include "platform/com/memory_stream.h"
#include "platform/system/text.h"
#include "ui/shell/quorvane_doc.h"

namespace {

constexpr char16_t kSurroundKey[] = u"SurroundConfig";
constexpr char16_t kSurroundValue[] = u"Default";
constexpr std::uint32_t kIdsDefaultDrumMapName = 18046;
constexpr std::uint32_t kIdsDrumMapExtension = 18388;
constexpr std::size_t kMaxDrumMapTitle = 80;

// Follows document, sequence and audio document to the topology and gives null as soon as one link
// is absent, a null document included, so callers need only one test.
ITopologyManager* TopologyOf(CQuorvaneDoc* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    IAudioDocument* audio = seq ? seq->GetAudioDocument() : nullptr;
    return audio ? audio->GetTopology() : nullptr;
}

}  // namespace

// The version resource is read first; when that fails the built-in constant stands in, so a
// non-null project is stamped either way.
void StampCreatorVersion(CSeq* seq) {
    if (!seq) return;
    CString version;
    if (!GetModuleVersionString(nullptr, u"FileVersion", &version)) version = foundation::kProgramFileVersion;
    seq->SetFileVersion(version);
}

// Every early return leaves the project's configuration untouched, because the stored bytes are
// parsed into a local object before the topology is given anything.
void LoadDefaultSurroundConfig(CQuorvaneDoc* doc) {
    ITopologyManager* topology = TopologyOf(doc);
    if (!topology) return;
    CAppRegKey key(kSurroundKey, 0, kRegRootCurrentUser, FALSE);
    if (!key.IsOpen()) return;
    const std::uint32_t size = key.GetBinarySize(kSurroundValue);
    if (size == 0) return;
    std::vector<std::uint8_t> bytes(size);
    // The buffer is sized by the first query, so the read must return exactly that many bytes: 120
    // announced but 80 delivered ends here, before parsing.
    if (key.GetBinary(kSurroundValue, bytes.data(), size) != size) return;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(bytes, &stream)) || !stream) return;
    CSurroundConfig config;
    const HRESULT loaded = config.Load(stream);
    stream->Release();
    // A value that does not load leaves the project's own configuration as it is.
    if (SUCCEEDED(loaded)) topology->SetSurroundConfig(&config);
}

// The object is written to memory first and the settings key is opened only once there are bytes
// to store, so a failed or empty save keeps the previous default.
BOOL SaveDefaultSurroundConfig(IPersistStreamInit* object) {
    if (!object) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(&stream)) || !stream) return FALSE;
    std::vector<std::uint8_t> bytes;
    const bool saved = SUCCEEDED(object->Save(stream, TRUE)) &&
                       SUCCEEDED(platform::com::GetMemoryStreamBytes(stream, &bytes)) && !bytes.empty();
    stream->Release();
    if (!saved) return FALSE;
    CAppRegKey key(kSurroundKey, 1, kRegRootCurrentUser, FALSE);
    return key.SetBinary(kSurroundValue, bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0 ? TRUE : FALSE;
}

// S_FALSE means there was no router or the file did not open, E_NOINTERFACE that the router cannot
// be loaded from a stream; otherwise the result is that of Load. S_FALSE passes SUCCEEDED, so a
// caller must compare codes to tell the cases apart.
HRESULT ApplyDefaultDrumMap(CQuorvaneDoc* doc, const CString& drumMapFolder) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ISeqPerProjectHost* host = seq ? seq->GetPerProjectHost() : nullptr;
    if (!host || host->GetOutRouterCount() < 1) return S_FALSE;
    IUnknown* router = host->GetOutRouter(0);
    IPersistStreamInit* persist = nullptr;
    if (!router || FAILED(router->QueryInterface(IID_PPV_ARGS(&persist))) || !persist) return E_NOINTERFACE;
    const CString title = LoadResString(kIdsDefaultDrumMapName);
    CString path = drumMapFolder;
    // A folder "maps" becomes "maps/" before the file name is added; an empty folder gets no
    // slash, which would turn the relative name into one at the root.
    if (!path.IsEmpty() && path.Right(1) != u"/") path += u"/";
    path += title + LoadResString(kIdsDrumMapExtension);
    CStreamFile file;
    HRESULT hr = S_FALSE;
    if (file.Open(std::filesystem::path(platform::text::toUtf8(path.str())), CStreamFile::Mode::kRead)) {
        CFileStream stream(&file);
        hr = persist->Load(&stream);
        // The map takes the file's title and applies itself to the project's ports.
        IMfxRouter* named = nullptr;
        if (SUCCEEDED(hr) && SUCCEEDED(router->QueryInterface(IID_PPV_ARGS(&named))) && named) {
            // A title of 95 UTF-16 units is cut to its first 80. The temporary string lives until
            // the call returns, so the pointer is valid only during it.
            named->SetName(std::u16string(title.str().substr(0, kMaxDrumMapTitle)).c_str());
            named->Release();
            IDrumMap* map = nullptr;
            if (SUCCEEDED(router->QueryInterface(IID_PPV_ARGS(&map))) && map) {
                map->AfterLoad();
                map->Release();
            }
        }
    }
    // Every path after the successful query reaches this one release; an early return added above
    // would leak the reference.
    persist->Release();
    return hr;
}
