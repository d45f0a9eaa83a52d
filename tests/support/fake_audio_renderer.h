// A renderer node that has only an id and a kind: for tests of code that
// finds renderers through the topology and addresses them by id. Every node
// and renderer operation is refused. Test thread only.
#pragma once

#include <cstdint>

#include "interfaces/audio_renderer.h"

namespace vexil_test {

// Answers two questions from stored values and refuses the rest: the type and id getters return
// what the constructor was given, and every other override returns E_NOTIMPL at once. No refused
// call reads its arguments, writes an out parameter or changes the object, so calls may come in
// any order and leave no trace. The class defines no reference counting of its own.
class FakeAudioRenderer final : public IAudioRenderer {
public:
    // The kind defaults to 1, so a test that looks up renderers by id alone can leave it out.
    // Nothing checks that ids differ; a test with several nodes has to choose distinct ones.
    explicit FakeAudioRenderer(std::uint32_t id, std::uint32_t kind = 1) : id_(id), kind_(kind) {}

    std::uint32_t GetRendererType() override { return kind_; }
    std::uint32_t GetRendererId() override { return id_; }
    // E_NOTIMPL is a failure code, and the pointer argument keeps whatever the caller put there.
    // Code under test must look at the result before it reads the output.
    HRESULT GetProperties(IUnknown**) override { return E_NOTIMPL; }
    HRESULT SetFormat(const void*, std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetFormat(void*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetFileName(std::uint32_t, const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetFileName(std::uint32_t, WCHAR**) override { return E_NOTIMPL; }
    HRESULT CreateAudioEvent(std::uint32_t, void**) override { return E_NOTIMPL; }

    HRESULT SetName(const WCHAR*) override { return E_NOTIMPL; }
    HRESULT GetName(CString*) override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT Run() override { return E_NOTIMPL; }
    HRESULT GetState(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetSampleRate(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetSampleRate(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetBlockSizes(std::uint32_t*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetBlockSizes(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    // Refused rather than answered with zero, so a caller sees a failed query and not a node
    // without inputs.
    HRESULT GetInputCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutputCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetInputId(std::uint32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetInputIndex(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutputId(std::uint32_t, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT GetOutputIndex(std::int32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT AddInputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveInputStream(std::int32_t) override { return E_NOTIMPL; }
    HRESULT AddOutputStream(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT RemoveOutputStream(std::int32_t) override { return E_NOTIMPL; }
    HRESULT GetInputChannels(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetInputChannels(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT GetOutputChannels(std::uint32_t, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetOutputChannels(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    // There is no out parameter here, so the HRESULT carries the whole answer. E_NOTIMPL is
    // neither S_OK nor S_FALSE, and a caller has to handle it as a third case.
    HRESULT IsInputDisabled(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT IsOutputDisabled(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT EnableInput(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT EnableOutput(std::uint32_t, std::uint32_t) override { return E_NOTIMPL; }
    HRESULT PutInput(std::uint32_t, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT GetOutput(std::uint32_t, IMediaSample**) override { return E_NOTIMPL; }

private:
    std::uint32_t id_;
    std::uint32_t kind_;
};

}  // namespace vexil_test
