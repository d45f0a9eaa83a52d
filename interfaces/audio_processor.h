// IAudioProcessor: the face through which the render round, the graph builder
// and the graph operations reach every audio processing node (sources, effect
// chains, buses, mixers, renderers, hosted plug-ins). Not a component
// interface: no reference counting, no interface query; the graph owns its
// nodes by other means. Stream edits run under the topology lock; PutInput and
// GetOutput run on the rendering threads.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

struct IMediaSample;

struct IAudioProcessor {
    // Run states answered by GetState.
    static constexpr std::uint32_t kStopped = 0;
    static constexpr std::uint32_t kPaused = 1;
    static constexpr std::uint32_t kRunning = 2;

    virtual HRESULT SetName(const WCHAR* name) = 0;
    virtual HRESULT GetName(CString* name) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT GetState(std::uint32_t* state) = 0;
    virtual HRESULT GetSampleRate(std::uint32_t* rate) = 0;
    virtual HRESULT SetSampleRate(std::uint32_t rate) = 0;
    // Either out place may be null.
    virtual HRESULT GetBlockSizes(std::uint32_t* blockSize, std::uint32_t* secondBlock) = 0;
    virtual HRESULT SetBlockSizes(std::uint32_t blockSize, std::uint32_t secondBlock) = 0;
    virtual HRESULT GetInputCount(std::uint32_t* count) = 0;
    virtual HRESULT GetOutputCount(std::uint32_t* count) = 0;
    virtual HRESULT GetInputId(std::uint32_t index, std::int32_t* id) = 0;
    virtual HRESULT GetInputIndex(std::int32_t id, std::uint32_t* index) = 0;
    virtual HRESULT GetOutputId(std::uint32_t index, std::int32_t* id) = 0;
    virtual HRESULT GetOutputIndex(std::int32_t id, std::uint32_t* index) = 0;
    virtual HRESULT AddInputStream(std::int32_t* id) = 0;
    virtual HRESULT RemoveInputStream(std::int32_t id) = 0;
    virtual HRESULT AddOutputStream(std::int32_t* id) = 0;
    virtual HRESULT RemoveOutputStream(std::int32_t id) = 0;
    virtual HRESULT GetInputChannels(std::uint32_t index, std::uint32_t* channels) = 0;
    virtual HRESULT SetInputChannels(std::uint32_t index, std::uint32_t channels) = 0;
    virtual HRESULT GetOutputChannels(std::uint32_t index, std::uint32_t* channels) = 0;
    virtual HRESULT SetOutputChannels(std::uint32_t index, std::uint32_t channels) = 0;
    // S_OK (0) enabled, S_FALSE (1) disabled.
    virtual HRESULT IsInputDisabled(std::uint32_t index) = 0;
    virtual HRESULT IsOutputDisabled(std::uint32_t index) = 0;
    virtual HRESULT EnableInput(std::uint32_t index, std::uint32_t enabled) = 0;
    virtual HRESULT EnableOutput(std::uint32_t index, std::uint32_t enabled) = 0;
    // Delivers one buffer to an input; the node takes its own reference.
    virtual HRESULT PutInput(std::uint32_t index, IMediaSample* sample) = 0;
    // Produces one buffer of an output with a reference for the caller;
    // S_FALSE when there is nothing this time.
    virtual HRESULT GetOutput(std::uint32_t index, IMediaSample** sample) = 0;

protected:
    ~IAudioProcessor() = default;
};
