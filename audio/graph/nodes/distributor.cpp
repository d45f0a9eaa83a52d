/*
 * Makes a chain of child nodes behave as one node. PutInput feeds the first child; GetOutput pulls
 * a sample from it and pushes that through the others in order, converting channel counts in
 * between. State, rate and block size changes go to the children, while input edits are mirrored
 * on the first child and output edits on the last, alongside the distributor's own stream records.
 * Own and child inputs are matched by position, so both lists have to stay in the same order.
 */
#include "audio/graph/nodes/distributor.h"

#include "audio/graph/audio_error_report.h"
#include "audio/graph/nodes/media_types.h"
#include "platform/media/media_sample.h"

namespace {

// The IPersistStream face of a node's chunk object.
platform::com::ComPtr<IPersistStream> StreamFace(IPersistStreamInit* init) {
    // Stays empty for a null init or a failed query; Persist turns both into E_FAIL.
    platform::com::ComPtr<IPersistStream> face;
    if (init) {
        init->QueryInterface(platform::com::uuidof<IPersistStream>(),
                             platform::com::ppvArg(face.ReleaseAndGetAddressOf()));
    }
    return face;
}

}  // namespace

CDistributor::CDistPersist::CDistPersist(CDistributor* owner)
    : CZrbPersistObject(persist_ids::kDistributorDistPersist.tag()), m_owner(owner) {}

HRESULT CDistributor::CDistPersist::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (persist_ids::TagVersion(tag) != 0)
        return E_PERSIST_UNKNOWNVERSION;
    // The qualified call bypasses the override, which returns this very object; a virtual call
    // would make the chunk contain itself without end.
    auto base = StreamFace(m_owner->CAudioProcessor::GetPersistStream());
    if (!base)
        return E_FAIL;
    HRESULT hr = ddx->ExchangeObject(base.Get());
    if (FAILED(hr))
        return hr;
    const auto& children = m_owner->m_children;
    std::uint32_t count = static_cast<std::uint32_t>(children.size());
    // On loading, count becomes the saved number, and the clamp below keeps the loop within the
    // children present: 5 saved and 3 present reads 3, while 2 saved and 3 present leaves the
    // third as it was.
    hr = ddx->ExchangeBytes(sizeof count, &count);
    if (FAILED(hr))
        return hr;
    // The children must exist, in the same order, before the chain is loaded.
    if (count > children.size())
        count = static_cast<std::uint32_t>(children.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        // A skipped child is included in count but has no chunk, so loading stays aligned only if
        // the same positions are skipped as when saving.
        auto* node = dynamic_cast<CAudioProcessor*>(children[i]);
        if (!node)
            continue;  // hosted plug-ins are saved by their owner
        auto face = StreamFace(node->GetPersistStream());
        if (!face)
            return E_FAIL;
        hr = ddx->ExchangeObject(face.Get());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

CDistributor::CDistributor() : m_persist(this) {}

CDistributor::~CDistributor() = default;

IPersistStreamInit* CDistributor::GetPersistStream() {
    return &m_persist;
}

// The distributor may have more outputs than its last child; the output methods forward only an
// index that child has.
bool CDistributor::LastHasOutput(std::uint32_t index) const {
    std::uint32_t count = 0;
    return Last() && SUCCEEDED(Last()->GetOutputCount(&count)) && index < count;
}

// Stops at the first failure and undoes nothing: if the second of three children fails, the first
// has already been changed, while the third and the distributor itself have not.
HRESULT CDistributor::ChangeChildren(StateChange change) {
    for (IAudioProcessor* child : m_children) {
        if (!child)
            continue;
        const HRESULT hr = (child->*change)();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CDistributor::Stop() {
    const HRESULT hr = ChangeChildren(&IAudioProcessor::Stop);
    return FAILED(hr) ? hr : CAudioProcessor::Stop();
}
HRESULT CDistributor::Pause() {
    const HRESULT hr = ChangeChildren(&IAudioProcessor::Pause);
    return FAILED(hr) ? hr : CAudioProcessor::Pause();
}
HRESULT CDistributor::Run() {
    const HRESULT hr = ChangeChildren(&IAudioProcessor::Run);
    return FAILED(hr) ? hr : CAudioProcessor::Run();
}

// The own value is set first. Each result is tested at the top of the next pass, and that of the
// last child leaves through the final return.
HRESULT CDistributor::SetSampleRate(std::uint32_t rate) {
    HRESULT hr = CAudioProcessor::SetSampleRate(rate);
    for (IAudioProcessor* child : m_children) {
        if (FAILED(hr))
            return hr;
        if (child)
            hr = child->SetSampleRate(rate);
    }
    return hr;
}

HRESULT CDistributor::SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) {
    HRESULT hr = CAudioProcessor::SetBlockSizes(blockSize, secondBlock);
    for (IAudioProcessor* child : m_children) {
        if (FAILED(hr))
            return hr;
        if (child)
            hr = child->SetBlockSizes(blockSize, secondBlock);
    }
    return hr;
}

HRESULT CDistributor::AddInputStream(std::int32_t* id) {
    if (!First())
        return ReportAudioError(E_ACCESSDENIED);
    const HRESULT hr = First()->AddInputStream(id);
    if (FAILED(hr))
        return hr;
    // Runs second so that *id ends up with the distributor's own identifier, which may differ from
    // the child's; RemoveInputStream translates between them by position.
    return CAudioProcessor::AddInputStream(id);
}

HRESULT CDistributor::AddInputStreamWithId(std::int32_t id) {
    if (!First())
        return ReportAudioError(E_ACCESSDENIED);
    // This call is introduced by CAudioProcessor, so for a first child of another kind only the
    // own record is added.
    if (auto* node = dynamic_cast<CAudioProcessor*>(First())) {
        const HRESULT hr = node->AddInputStreamWithId(id);
        if (FAILED(hr))
            return hr;
    }
    return CAudioProcessor::AddInputStreamWithId(id);
}

HRESULT CDistributor::RemoveInputStream(std::int32_t id) {
    // Read before the own record goes, because the identifier no longer resolves afterwards. If
    // the own inputs are 0 and 3 and the child's are 0 and 1, removing 3 gives position 1 and so
    // the child's identifier 1.
    std::uint32_t position = 0;
    HRESULT hr = GetInputIndex(id, &position);
    if (FAILED(hr))
        return hr;
    hr = CAudioProcessor::RemoveInputStream(id);
    if (FAILED(hr))
        return hr;
    if (!First())
        return ReportAudioError(E_ACCESSDENIED);
    std::int32_t childId = 0;
    hr = First()->GetInputId(position, &childId);
    if (FAILED(hr))
        return hr;
    return First()->RemoveInputStream(childId);
}

HRESULT CDistributor::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    const HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    // S_FALSE means the own record was changed but there was no child to pass the change to.
    if (!First())
        return S_FALSE;
    return First()->SetInputChannels(index, channels);
}

HRESULT CDistributor::GetOutputChannels(std::uint32_t index, std::uint32_t* channels) {
    const HRESULT hr = CAudioProcessor::GetOutputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    if (!Last())
        return S_FALSE;
    // The child's figure replaces the own one already in *channels. GetOutput uses the result as
    // the target of its final conversion.
    if (LastHasOutput(index))
        return Last()->GetOutputChannels(index, channels);
    return hr;
}

HRESULT CDistributor::SetOutputChannels(std::uint32_t index, std::uint32_t channels) {
    const HRESULT hr = CAudioProcessor::SetOutputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    if (!Last())
        return S_FALSE;
    if (LastHasOutput(index))
        return Last()->SetOutputChannels(index, channels);
    return hr;
}

HRESULT CDistributor::EnableInput(std::uint32_t index, std::uint32_t enabled) {
    const HRESULT hr = CAudioProcessor::EnableInput(index, enabled);
    if (FAILED(hr))
        return hr;
    if (!First())
        return S_FALSE;
    return First()->EnableInput(index, enabled);
}

HRESULT CDistributor::EnableOutput(std::uint32_t index, std::uint32_t enabled) {
    const HRESULT hr = CAudioProcessor::EnableOutput(index, enabled);
    if (FAILED(hr))
        return hr;
    if (!Last())
        return S_FALSE;
    if (LastHasOutput(index))
        return Last()->EnableOutput(index, enabled);
    return hr;
}

HRESULT CDistributor::PutInput(std::uint32_t index, IMediaSample* sample) {
    if (!First())
        return ReportAudioError(E_ACCESSDENIED);
    return First()->PutInput(index, sample);
}

HRESULT CDistributor::GetOutput(std::uint32_t index, IMediaSample** out) {
    if (!First())
        return ReportAudioError(E_ACCESSDENIED);
    if (!out)
        return ReportAudioError(E_POINTER);
    IMediaSample* sample = nullptr;
    HRESULT result = First()->GetOutput(index, &sample);
    if (FAILED(result))
        return result;
    if (result == S_FALSE) {
        if (sample)
            sample->Release();
        return S_FALSE;
    }
    // Follows the sample in hand: it starts as the first child's output count and is renewed after
    // each further child, so every conversion starts from the current format.
    std::uint32_t channels = 2;
    HRESULT hr = First()->GetOutputChannels(index, &channels);
    // Only the first child is asked for the caller's index; the later ones are run through input 0
    // and output 0.
    for (std::size_t i = 1; SUCCEEDED(hr) && i < m_children.size() && sample; ++i) {
        IAudioProcessor* child = m_children[i];
        std::uint32_t wanted = 2;
        hr = child->GetInputChannels(0, &wanted);
        if (SUCCEEDED(hr))
            hr = ConvertSampleChannels(sample, channels, wanted);
        if (SUCCEEDED(hr))
            hr = child->PutInput(0, sample);
        // This reference ends here whether or not PutInput worked; a child that keeps the sample
        // takes its own, as CBufferMatcher does. Clearing the pointer prevents a second release
        // further down.
        sample->Release();
        sample = nullptr;
        if (FAILED(hr))
            return hr;
        result = child->GetOutput(0, &sample);
        if (FAILED(result))
            return result;
        // This child has nothing ready, so the ones after it are not called and the function
        // returns S_FALSE with a null *out.
        if (result == S_FALSE) {
            if (sample)
                sample->Release();
            sample = nullptr;
            break;
        }
        hr = child->GetOutputChannels(0, &channels);
    }
    // A failed channel count query ends the loop through its condition, not a return, so a sample
    // may still be held here.
    if (FAILED(hr)) {
        if (sample)
            sample->Release();
        return hr;
    }
    if (sample) {
        std::uint32_t own = channels;
        hr = GetOutputChannels(index, &own);
        if (SUCCEEDED(hr))
            hr = ConvertSampleChannels(sample, channels, own);
        if (FAILED(hr)) {
            sample->Release();
            return hr;
        }
    }
    *out = sample;
    return result;
}
