#include "audio/engine/wave_core.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "audio/data/samples/locked_mem_buf.h"
#include "platform/media/wave_format.h"
#include "platform/system/clock.h"

namespace {

std::atomic<CWaveCore*> g_currentCore{nullptr};

// The two allocations of each block handed out, found again by the block's address.
struct BlockMemory {
    std::unique_ptr<CLockedMemBuf> block;
    std::unique_ptr<CLockedMemBuf> buffers;
};

struct BlockRegistry {
    std::mutex mutex;
    std::map<const void*, BlockMemory> blocks;
};

// Never destroyed: device tables that live until the process exits free their blocks from their
// own destructors, which may run after this file's statics are gone.
BlockRegistry& blockRegistry() {
    static BlockRegistry* const registry = new BlockRegistry;
    return *registry;
}

}  // namespace

WAVEHDR* DeviceBlock::Headers() {
    return reinterpret_cast<WAVEHDR*>(reinterpret_cast<unsigned char*>(this) +
                                      kDeviceBlockHeadersOffset);
}

const WAVEHDR* DeviceBlock::Headers() const {
    return reinterpret_cast<const WAVEHDR*>(reinterpret_cast<const unsigned char*>(this) +
                                            kDeviceBlockHeadersOffset);
}

WAVEHDR* DeviceBlock::Header(std::int32_t index) {
    return index >= 0 && index < headerCount ? Headers() + index : nullptr;
}

WAVEFORMATEXTENSIBLE DeviceBlock::Format() const {
    if (platform::media::GetLe16(format + 16) == 22) {
        return platform::media::LoadWaveFormatExtensible(format);
    }
    WAVEFORMATEXTENSIBLE f;
    f.Format = platform::media::LoadWaveFormat(format);
    return f;
}

void DeviceBlock::SetFormat(const WAVEFORMATEX& f) {
    std::memset(format, 0, sizeof format);
    if (f.cbSize == 22) {
        platform::media::StoreWaveFormatExtensible(
            *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(&f), format);
    } else {
        WAVEFORMATEX base = f;
        base.cbSize = 0;
        platform::media::StoreWaveFormat(base, format);
    }
}

void SetDefaultWaveFormat(WAVEFORMATEXTENSIBLE* format) {
    *format = WAVEFORMATEXTENSIBLE{};
    format->Format.wFormatTag = WAVE_FORMAT_PCM;
    format->Format.nChannels = 2;
    format->Format.nSamplesPerSec = 44100;
    format->Format.nAvgBytesPerSec = 176400;
    format->Format.nBlockAlign = 4;
    format->Format.wBitsPerSample = 16;
    format->Format.cbSize = 0;
}

CWaveCore* GetCurrentWaveCore() { return g_currentCore.load(std::memory_order_acquire); }
void SetCurrentWaveCore(CWaveCore* core) { g_currentCore.store(core, std::memory_order_release); }

void CAudCoreAdvise::Wake() {
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr) {
        return;
    }
    core->m_sync.wakeFlag.store(1, std::memory_order_release);
    if (platform::Event* engine = core->EngineEvent()) {
        engine->Set();
    }
}

void CAudCoreAdvise::SetNotifyValue(std::uint32_t value) {
    if (CWaveCore* core = GetCurrentWaveCore()) {
        core->m_sync.notifyValue.store(value, std::memory_order_release);
    }
}

namespace {

// Runs `pass` for this call and for every call that arrives while it runs (from the driver's
// thread, or nested): only the call that finds no loop running accounts. Answers the passes
// made, 0 for a call that another one took on.
template <class Pass>
std::int32_t guardedCompletions(DeviceBlock* block, Pass pass) {
    if (block->reentryCount.fetch_add(1, std::memory_order_acq_rel) != 0) {
        return 0;
    }
    std::int32_t passes = 0;
    do {
        ++block->completedCount;
        const std::uint32_t now = timeGetTime();
        pass(now);
        block->lastCompletionTime = now;
        // Lowered last: whoever sees it lowered sees the rest of the pass.
        block->outstanding.fetch_sub(1, std::memory_order_acq_rel);
        ++passes;
    } while (block->reentryCount.fetch_sub(1, std::memory_order_acq_rel) > 1);
    return passes;
}

// The whole frames the driver recorded into header `index`, never more than the buffer holds.
std::int32_t RecordedFrames(DeviceBlock& block, std::int32_t index) {
    const WAVEHDR* header = block.Header(index);
    const std::uint32_t align = block.Format().Format.nBlockAlign;
    if (header == nullptr || align == 0) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min(header->dwBytesRecorded, header->dwBufferLength) /
                                     align);
}

}  // namespace

bool CWaveCore::IsHeaderDone(DeviceBlock* block, std::int32_t index) {
    const WAVEHDR* header = block != nullptr ? block->Header(index) : nullptr;
    return header != nullptr && (header->dwFlags & WHDR_DONE) != 0;
}

std::int32_t CWaveCore::OutOnDone(std::uint32_t message, DeviceBlock* block, WAVEHDR*) {
    if (message != kCoreOutputDone || block == nullptr) {
        return 0;
    }
    return guardedCompletions(block, [&](std::uint32_t now) {
        block->late = block->lateCheck && now - block->lastCompletionTime <= 2;
        block->lateCheck = false;
        if (CountsOutputCompletions() && (block->hasPositionSink || block->syncSlave)) {
            m_completionCount.fetch_add(1, std::memory_order_acq_rel);
        }
        if (block->timeStamp && block->ringIndex >= 0 && block->ringIndex < block->headerCount) {
            block->frameCounts[block->ringIndex] = static_cast<std::int32_t>(now);
        }
        // The output ring is moved by whoever services the device.
    });
}

std::int32_t CWaveCore::InOnDone(std::uint32_t message, DeviceBlock* block, WAVEHDR*) {
    if (message != kCoreInputData || block == nullptr) {
        return 0;
    }
    return guardedCompletions(block, [&](std::uint32_t now) {
        const std::int32_t ring = block->ringIndex;
        if (ring < 0 || ring >= block->headerCount) {
            return;
        }
        std::int32_t frames = block->frameCounts[ring];
        if (block->timeStamp) {
            // A time-stamping block keeps each header's last completion time in its entry, so
            // the entry is no frame count once the header has completed: a header completing
            // again before anyone wrote its frames back would add a time. What the driver
            // recorded is what the header carried.
            frames = RecordedFrames(*block, ring);
            block->frameCounts[ring] = static_cast<std::int32_t>(now);
        }
        block->basePosition += frames;
        block->processedTotal += frames;
        block->ringIndex = ring + 1 < block->headerCount ? ring + 1 : 0;
    });
}

DeviceBlock* CWaveCore::AllocLockedDeviceBlock(std::int32_t total, std::int32_t active,
                                               std::int32_t bytes) {
    if (total <= 0 || active <= 0 || bytes <= 0 || total < active) {
        return nullptr;
    }
    std::uint64_t stride = (std::uint64_t{static_cast<std::uint32_t>(bytes)} +
                            kDeviceBufferStride - 1) /
                           kDeviceBufferStride * kDeviceBufferStride;
    std::uint64_t dataBytes = stride * static_cast<std::uint64_t>(total);
    // The engine addresses positions within a device's buffers with 32-bit offsets.
    if (dataBytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return nullptr;
    }
    std::size_t n = static_cast<std::size_t>(total);
    std::size_t pointersOffset = kDeviceBlockHeadersOffset + n * sizeof(WAVEHDR);
    std::size_t countsOffset = pointersOffset + n * sizeof(char*);
    std::size_t blockBytes = countsOffset + n * sizeof(std::int32_t);

    BlockMemory memory{std::make_unique<CLockedMemBuf>(), std::make_unique<CLockedMemBuf>()};
    if (!memory.block->Alloc(blockBytes, MEM_COMMIT, PAGE_READWRITE)) {
        return nullptr;
    }
    if (!memory.buffers->Alloc(static_cast<std::size_t>(dataBytes), MEM_COMMIT,
                               PAGE_READWRITE)) {
        return nullptr;  // the first allocation goes with `memory`
    }
    auto* base = static_cast<unsigned char*>(memory.block->Data());
    auto* data = static_cast<char*>(memory.buffers->Data());
    auto* block = new (base) DeviceBlock();
    block->syncRecord = &m_sync;
    block->bufferPointers = reinterpret_cast<char**>(base + pointersOffset);
    block->frameCounts = reinterpret_cast<std::int32_t*>(base + countsOffset);
    WAVEFORMATEXTENSIBLE format;
    SetDefaultWaveFormat(&format);
    block->SetFormat(format.Format);
    block->headerCount = total;
    block->activeCount = active;
    WAVEHDR* headers = block->Headers();
    for (std::size_t i = 0; i < n; ++i) {
        char* buffer = data + i * stride;
        new (&headers[i]) WAVEHDR{};
        headers[i].lpData = buffer;
        headers[i].dwBufferLength = static_cast<std::uint32_t>(bytes);
        headers[i].dwFlags = 0;
        headers[i].dwLoops = 0;
        block->bufferPointers[i] = buffer;
    }
    auto& registry = blockRegistry();
    std::lock_guard<std::mutex> hold(registry.mutex);
    registry.blocks.emplace(block, std::move(memory));
    return block;
}

void CWaveCore::FreeLockedDeviceBlock(DeviceBlock* block) {
    if (block == nullptr) {
        return;
    }
    BlockMemory memory;
    {
        auto& registry = blockRegistry();
        std::lock_guard<std::mutex> hold(registry.mutex);
        auto it = registry.blocks.find(block);
        if (it == registry.blocks.end()) {
            return;
        }
        memory = std::move(it->second);
        registry.blocks.erase(it);
    }
    block->~DeviceBlock();
    memory.buffers->Free();
    memory.block->Free();
}
