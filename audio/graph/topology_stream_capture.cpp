// A node stream's capture object: the level history of one meter point of a
// bus (point 3 is the track stream of a track bus), started into a folder and
// stopped. Starting opens the history's temporary file in the folder;
// stopping closes and deletes it.
#include <memory>
#include <string_view>

#include "audio/graph/audio_error_report.h"
#include "audio/graph/topology_manager.h"
#include "audio/graph/vu_meter_history.h"

namespace {

// What a start with 0 (or less) for either value records with.
constexpr std::int32_t kDefaultPagesPerBlock = 4;
constexpr std::int32_t kDefaultFramesPerEntry = 1;

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A folder the history may be written into: absolute, so that it does not
// depend on the process's working directory, and with every unit standing
// for itself in the file system's name. A lone surrogate has no spelling
// there; it would be replaced, and the file would land in a folder of
// another name.
bool IsUsableFolder(std::u16string_view folder) {
    if (folder.empty() || folder.front() != u'/')
        return false;
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const char16_t c = folder[i];
        if (!IsSurrogate(c))
            continue;
        const bool high = c <= 0xDBFF;
        if (!high || i + 1 >= folder.size() || !IsSurrogate(folder[i + 1]) ||
            folder[i + 1] <= 0xDBFF)
            return false;
        ++i;
    }
    return true;
}

}  // namespace

class CTopologyStreamCapture final : public ITopologyStreamCapture {
public:
    CTopologyStreamCapture(CTopologyManager* topology, std::int32_t id, std::int32_t point)
        : m_topology(topology), m_id(id), m_point(static_cast<std::uint32_t>(point)) {}

    HRESULT Start(std::int32_t pages, std::int32_t framesPerEntry, const WCHAR* folder) override {
        if (!folder || !IsUsableFolder(std::u16string_view(folder)))
            return E_INVALIDARG;
        IVUMeterHistory* history = nullptr;
        HRESULT hr = m_topology->GetMeterHistory(m_id, m_point, &history);
        if (FAILED(hr))
            return hr;
        hr = history->StartRecording(pages > 0 ? pages : kDefaultPagesPerBlock,
                                     framesPerEntry > 0 ? framesPerEntry : kDefaultFramesPerEntry,
                                     folder);
        history->Release();
        return FAILED(hr) ? ReportAudioError(hr) : hr;
    }

    HRESULT Stop() override {
        IVUMeterHistory* history = nullptr;
        HRESULT hr = m_topology->GetMeterHistory(m_id, m_point, &history);
        if (FAILED(hr))
            return hr;
        hr = history->StopRecording();
        history->Release();
        return FAILED(hr) ? ReportAudioError(hr) : hr;
    }

private:
    CTopologyManager* m_topology;
    std::int32_t m_id;
    std::uint32_t m_point;
};

HRESULT CTopologyManager::GetStreamObject(std::int32_t id, std::int32_t selector,
                                          ITopologyStreamCapture** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (selector < 0)
        return E_INVALIDARG;
    // Only a point that has a meter now gets an object.
    CVUMeterServer* server = nullptr;
    const HRESULT hr = GetMeterSource(id, static_cast<std::uint32_t>(selector), &server);
    if (FAILED(hr))
        return ReportAudioError(hr);
    std::shared_ptr<CTopologyStreamCapture>& capture = m_streamCaptures[{id, selector}];
    if (!capture)
        capture = std::make_shared<CTopologyStreamCapture>(this, id, selector);
    *object = capture.get();
    return S_OK;
}
