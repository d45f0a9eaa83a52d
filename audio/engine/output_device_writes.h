// CEngineOutputDevices: the engine's hardware outputs as the graph's hardware renderer writes
// them: each write converts one float block of a renderer input into the next free buffer of
// an output device (two blocks may share one device buffer), adds dither, converts to the
// device's word size and hands the completed buffer to the driver core. Writes come from the
// rendering threads under the device table's lock; enabling runs from the topology edit.
#pragma once

#include <cstdint>
#include <vector>

#include "interfaces/audio_renderer.h"

class CWaveDeviceTable;

class CEngineOutputDevices final : public IOutputDeviceSet {
public:
    explicit CEngineOutputDevices(CWaveDeviceTable& table);

    std::int32_t GetOutputDeviceCount() override;
    // 0 written or nothing to do (no device, not open, not running), 1 for a null sample on an
    // open device and for the first part of a block, else 0x8CA00000 | the core's result.
    HRESULT WriteOutputDevice(std::int32_t position, IMediaSample* sample, std::uint32_t channels) override;
    HRESULT WriteSilentBlock(std::int32_t position) override;
    HRESULT EnableOutputDevice(std::int32_t position, std::uint32_t enabled) override;
    bool AlwaysOpenAllDevices() override;

    // Frames already written into the current buffer of an output.
    std::int32_t PartialFill(std::int32_t position) const;

private:
    HRESULT Write(std::int32_t position, IMediaSample* sample, std::uint32_t channels, bool silent);

    CWaveDeviceTable& m_table;
    std::vector<std::int32_t> m_partial;
    // Where a block is widened, narrowed and dithered: never in the renderer's sample.
    std::vector<float> m_scratch;
};
