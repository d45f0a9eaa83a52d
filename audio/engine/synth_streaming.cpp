/*
 * Drives a rack's synths by handing each one a silent input block to render into. StreamRackSynths
 * walks the played synths and either queues each on the mix schedule or runs StreamSynth at once,
 * which renders through RenderSynthBlock and can then drain outputs. StepRackSynths uses the same
 * walk for transport changes, but with the opposite rule on failure.
 */
#include "audio/engine/synth_streaming.h"

#include <algorithm>

#include "audio/engine/sample_buffers.h"
#include "audio/plugins/alloc/aud_media_sample.h"
#include "interfaces/audio_processor.h"
#include "interfaces/mix_schedule.h"
#include "interfaces/synth_rack.h"

bool IsRackSynthPlayed(ISynthRack* rack, std::int32_t index) {
    // The answers are compared with S_OK because S_FALSE, a "no" here, would pass SUCCEEDED.
    return rack != nullptr && rack->IsOutputKind(index) == S_OK &&
           rack->IsConnected(index) == S_OK && rack->GetPortFlag(index) == S_OK;
}

HRESULT RenderSynthBlock(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                         BOOL discontinuity, const char* caller) {
    if (synth == nullptr)
        return E_POINTER;
    std::uint32_t channels = 0;
    HRESULT hr = synth->GetInputChannels(0, &channels);
    if (FAILED(hr))
        return hr;
    // A synth reporting no input channels still gets a one-channel block; with 0 the sum below
    // would ask for a chain of 0 buffers.
    channels = std::max<std::uint32_t>(channels, 1);
    // One stereo float buffer per channel pair.
    IMediaSample* sample = nullptr;
    hr = GetSampleBuffer(&sample, (channels + 1) / 2, caller);
    // Success with a null sample is turned into a failure, since the steps below dereference it.
    if (FAILED(hr) || sample == nullptr)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    const auto count = static_cast<LONG>(std::max(frames, 0));
    std::uint32_t left = channels;
    // Shares the channels out along the chain, two per buffer at 4 bytes a sample. With 3 channels
    // and 512 frames the first buffer gets 2 * 4 * 512 = 4096 bytes and the second 1 * 4 * 512 =
    // 2048. A member that is not a CAudMediaSample ends the walk.
    for (IMediaSample* member = sample; member != nullptr && SUCCEEDED(hr);) {
        const std::uint32_t width = std::min<std::uint32_t>(left, 2);
        left -= width;
        hr = member->SetActualDataLength(static_cast<LONG>(width) * 4 * count);
        CAudMediaSample* own = CAudMediaSample::FromSample(member);
        member = own != nullptr ? own->ChainNext() : nullptr;
    }
    // From here each step runs only while hr is a success, so PutInput sees a fully prepared
    // sample and the first failure is what the caller gets.
    if (SUCCEEDED(hr))
        hr = ZeroFillMediaSample(sample, TRUE);
    REFERENCE_TIME time = start;
    if (SUCCEEDED(hr))
        hr = sample->SetTime(&time, nullptr);
    if (SUCCEEDED(hr))
        hr = sample->SetDiscontinuity(discontinuity);
    if (SUCCEEDED(hr))
        hr = synth->PutInput(0, sample);
    // Gives back the reference from GetSampleBuffer on success and failure alike.
    sample->Release();
    return hr;
}

HRESULT StreamSynth(IAudioProcessor* synth, std::int64_t start, std::int32_t frames,
                    BOOL discontinuity, BOOL drain) {
    HRESULT hr = RenderSynthBlock(synth, start, frames, discontinuity, "CRenderEngine::StreamSynth");
    if (FAILED(hr) || !drain)
        return hr;
    std::uint32_t outputs = 0;
    if (FAILED(hr = synth->GetOutputCount(&outputs)))
        return hr;
    for (std::uint32_t k = 0; k < outputs; ++k) {
        if (synth->IsOutputDisabled(k) == S_OK)
            continue;  // somebody reads it this pass
        IMediaSample* made = nullptr;
        // An output that fails or has nothing is passed over, so it does not keep the later ones
        // from being drained or fail the pass.
        if (SUCCEEDED(synth->GetOutput(k, &made)) && made != nullptr)
            made->Release();
    }
    return S_OK;
}

namespace {

// Calls `step` with the processor of every played synth of the rack in rack
// order; a failure it answers ends the walk when `stopAtFailure` is set, else
// the first one is answered after the walk.
template <typename Step>
HRESULT ForEachPlayedSynth(ISynthRack* rack, bool stopAtFailure, Step step) {
    if (rack == nullptr)
        return S_OK;
    HRESULT first = S_OK;
    const std::int32_t count = rack->GetSynthCount();
    for (std::int32_t j = 0; j < count; ++j) {
        if (!IsRackSynthPlayed(rack, j))
            continue;
        IAudioProcessor* synth = nullptr;
        // A played entry without a processor is skipped and not counted as a failure, even when
        // stopAtFailure is set.
        if (FAILED(rack->GetSynthProcessor(j, &synth)) || synth == nullptr)
            continue;
        const HRESULT hr = step(synth);
        // If the second of three synths fails, the third is not asked when stopAtFailure is set;
        // otherwise it is, and the second's code is returned even if the third fails too.
        if (FAILED(hr) && stopAtFailure)
            return hr;
        if (FAILED(hr) && SUCCEEDED(first))
            first = hr;
    }
    return first;
}

}  // namespace

HRESULT StreamRackSynths(ISynthRack* rack, IMixSchedule* schedule, std::int64_t start,
                         std::int32_t frames, BOOL discontinuity, BOOL drain) {
    // With a schedule the result is only QueueSynth's answer.
    return ForEachPlayedSynth(rack, true, [&](IAudioProcessor* synth) {
        return schedule != nullptr
                   ? schedule->QueueSynth(synth, start, frames, discontinuity, drain)
                   : StreamSynth(synth, start, frames, discontinuity, drain);
    });
}

HRESULT StepRackSynths(ISynthRack* rack, RackSynthStep step) {
    // The walk goes on past failures so that one synth refusing to stop does not leave the rest
    // running.
    return ForEachPlayedSynth(rack, false, [step](IAudioProcessor* synth) {
        switch (step) {
        case RackSynthStep::kStop:
            return synth->Stop();
        case RackSynthStep::kPause:
            return synth->Pause();
        case RackSynthStep::kRun:
            return synth->Run();
        }
        return S_OK;
    });
}
