#include "audio/engine/audio_thread.h"

#include <algorithm>
#include <thread>

#include "audio/data/aud_error.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/core_ks.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/load_meters.h"
#include "interfaces/audio_source.h"
#include "interfaces/mix_schedule.h"
#include "interfaces/topology_manager.h"
#include "platform/system/clock.h"
#include "platform/system/sync.h"
#include "platform/system/thread.h"

namespace {

constexpr std::uint32_t kIdleWaitMs = 20;
constexpr std::uint32_t kStopWaitMs = 10;
constexpr std::uint32_t kStoppingSleepMs = 20;
constexpr int kRenderWorkerPriority = 14;

HRESULT Fail(HRESULT status) {
    SetLastAudioError(status);
    return status;
}

}  // namespace

CAudioThread::CAudioThread(CWaveDeviceTable& table, IAudioThreadRenderEngine& engine,
                           platform::Event* engineEvent, platform::Event* completionEvent)
    : table_(table),
      engine_(engine),
      engineEvent_(engineEvent),
      completionEvent_(completionEvent),
      ownEvent_(false, false) {
    worker_.SetWaitTime(kIdleWaitMs);
    worker_.SetClient(this);
    if (!worker_.Start()) {
        status_ = E_OUTOFMEMORY;
        return;
    }
    worker_.SetPriority(THREAD_PRIORITY_IDLE);
}

CAudioThread::~CAudioThread() {
    // A cycle waiting at the gate sees the stopping flag and returns.
    stopping_.store(1, std::memory_order_release);
    if (engineEvent_ != nullptr) {
        engineEvent_->Set();
    }
    worker_.Stop();
}

HRESULT CAudioThread::Start() {
    IAudioDocument* document = nullptr;
    const HRESULT hr = engine_.GetCurrentDocument(&document);
    if (FAILED(hr)) {
        return Fail(hr);
    }
    if (document == nullptr || (table_.openOutputCount == 0 && table_.openInputCount == 0)) {
        return Fail(E_FAIL);
    }
    if (table_.Config() != nullptr && table_.Config()->DriverModel() == ProfileModel::Asio) {
        // The ASIO driver's thread runs the cycle from now on.
        if (CCoreAsio* asio = CurrentAsioCore()) {
            asio->SetCyclesEnabled(true);
        }
        return S_OK;
    }
    if (engineEvent_ != nullptr) {
        engineEvent_->Reset();  // the cycle waits until the table starts the devices
    }
    const CConfig* config = table_.Config();
    const bool critical = config != nullptr && config->LatencyMsec() < config->TimeCriticalLatency();
    const int priority = critical ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_HIGHEST;
    // The mix workers learn which thread drives them; the thread's id is
    // known on the thread itself, so its first cycle registers it.
    registerWithSchedule_.store(engine_.GetMixSchedule() != nullptr, std::memory_order_release);
    worker_.SetWaitTime(0);
    worker_.SetPriority(priority);  // a refused real-time level is no error
    priority_.store(priority, std::memory_order_relaxed);
    worker_.Resume();
    return S_OK;
}

HRESULT CAudioThread::Stop() {
    if (table_.Config() != nullptr && table_.Config()->DriverModel() == ProfileModel::Asio) {
        if (engineEvent_ != nullptr) {
            engineEvent_->Set();
        }
        if (CCoreAsio* asio = CurrentAsioCore()) {
            asio->SetCyclesEnabled(false);
        }
        return S_OK;
    }
    if (stopGuard_.fetch_add(1, std::memory_order_acq_rel) != 0) {
        stopGuard_.fetch_sub(1, std::memory_order_acq_rel);
        return S_OK;
    }
    if (!worker_.IsPaused()) {
        stopping_.store(1, std::memory_order_release);
        if (engineEvent_ != nullptr) {
            engineEvent_->Set();
        }
        worker_.SetWaitTime(kStopWaitMs);
        if (completionEvent_ != nullptr) {
            completionEvent_->Set();
            Sleep(1);
        }
        worker_.SetPriority(THREAD_PRIORITY_IDLE);
        priority_.store(THREAD_PRIORITY_IDLE, std::memory_order_relaxed);
        worker_.Pause();
        // The devices are closed after this returns: every cycle in progress
        // passes the open gate, sees the stopping flag and ends first. A stop
        // from inside the cycle cannot wait for itself.
        if (cycleThread_.load(std::memory_order_acquire) != GetCurrentThreadId()) {
            while (cycleThread_.load(std::memory_order_acquire) != 0) {
                std::this_thread::yield();
            }
        }
        // A cycle the worker began just before the pause waits at the gate
        // until the devices run again.
        if (engineEvent_ != nullptr) {
            engineEvent_->Reset();
        }
        stopping_.store(0, std::memory_order_release);
    }
    stopGuard_.fetch_sub(1, std::memory_order_acq_rel);
    return S_OK;
}

void CAudioThread::StopOnError(bool failed) {
    if (failed) {
        engine_.CloseOpenPunch(table_.GetPosition());
        // The controlling thread learns of the failure from the report queue;
        // nothing here waits for a lock the user interface may hold.
        PostAudioReport(kStreamFailedReport, E_FAIL, nullptr);
        if (engine_.IsSound()) {
            engine_.MarkFailed();
        }
    }
    Stop();
    if (ITopologyManager* topology = engine_.GetTopology(); topology != nullptr && topology->MustRebuild()) {
        engine_.SetStoppedForRebuild();
    }
}

bool CAudioThread::WaitForCompletion(platform::Event& completion, std::uint32_t timeoutMs) {
    // A wake-up that finds the event already set took no time; whether it
    // counts against the driver depends on a finished buffer being due.
    if (completion.Wait(0) == WAIT_OBJECT_0) {
        return true;
    }
    completion.Wait(timeoutMs);
    return false;
}

platform::Event* CAudioThread::CompletionEvent() {
    if (completionEvent_ != nullptr) {
        return completionEvent_;
    }
    // Kernel-streaming drivers signal each buffer on an event of its own: the cycle waits on
    // the one of the buffer it expects next.
    const CConfig* config = table_.Config();
    if (config != nullptr && config->DriverModel() == ProfileModel::KernelStreaming &&
        CurrentAsioCore() == nullptr) {
        return KsCompletionEvent(table_, config);
    }
    return nullptr;
}

bool CAudioThread::BufferDue() {
    CWaveOutDev* out = table_.TimingOutput();
    CWaveInDev* in = table_.TimingInput();
    const CConfig* config = table_.Config();
    const bool inputPaced = config != nullptr && config->KsUseInputEvent() != 0 &&
                            config->DriverModel() == ProfileModel::KernelStreaming;
    if (inputPaced && in != nullptr && in->IsOpen()) {
        return WaveDevIsBufferBusy(in, in->block->ringIndex) == 0;
    }
    if (out != nullptr && out->IsOpen()) {
        return WaveDevIsBufferBusy(out, out->block->ringIndex) == 0;
    }
    if (!inputPaced && in != nullptr && in->IsOpen()) {
        return WaveDevIsBufferBusy(in, in->block->ringIndex) == 0;
    }
    return false;
}

HRESULT CAudioThread::RunCycle() {
    struct InCycle {
        std::atomic<std::uint32_t>& id;
        explicit InCycle(std::atomic<std::uint32_t>& slot) : id(slot) {
            id.store(GetCurrentThreadId(), std::memory_order_release);
        }
        ~InCycle() { id.store(0, std::memory_order_release); }
    } inCycle(cycleThread_);  // a stop waits for the cycle to end

    CCoreAsio* asio = CurrentAsioCore();
    if (engineEvent_ != nullptr) {
        // A driver's thread never waits: the cycle is skipped while the devices do not run.
        if (asio != nullptr) {
            if (engineEvent_->Wait(0) != WAIT_OBJECT_0) {
                return S_OK;
            }
        } else {
            engineEvent_->Wait(INFINITE);
        }
    }
    if (IsStopping()) {
        ownEvent_.Set();
        Sleep(kStoppingSleepMs);
        return S_OK;
    }
    cycles_.fetch_add(1, std::memory_order_relaxed);
    if (registerWithSchedule_.exchange(false, std::memory_order_acq_rel)) {
        if (IMixSchedule* schedule = engine_.GetMixSchedule()) {
            schedule->RegisterThread(GetCurrentThreadId(), 1);
        }
    }
    if (CWaveCore* core = GetCurrentWaveCore();
        core != nullptr && core->m_sync.wakeFlag.exchange(0, std::memory_order_acq_rel) != 0) {
        engine_.StartTransport();
    }
    const std::int32_t rate = std::max(table_.SampleRate(), 1);
    const auto period =
        static_cast<std::uint32_t>(static_cast<double>(table_.BufferFrames()) / rate * 1000.0 + 0.5);
    if (engine_.GetTopology() == nullptr) {
        return S_OK;
    }
    platform::Event* completion = CompletionEvent();
    const bool instant = completion != nullptr && WaitForCompletion(*completion, period + 1);
    if (!BufferDue()) {
        // Only a driver that keeps signalling without finishing a buffer is
        // stopped; a cycle catching up finds buffers due.
        if (!instant) {
            zeroWaits_ = 0;
        } else if (++zeroWaits_ > kZeroWaitLimit) {
            StopOnError(true);
        }
        return S_OK;
    }
    zeroWaits_ = 0;

    IAudioSource* source = engine_.GetRootSource();
    CWaveOutDev* out = table_.TimingOutput();
    const CConfig* config = table_.Config();
    if (out != nullptr && out->IsOpen()) {
        DeviceBlock* b = out->block;
        if (b->transportRunning && b->outstanding.load(std::memory_order_acquire) == 0 && !b->late &&
            !table_.IsScrubbing() &&
            ((config != nullptr && config->StopOnEmptyPlayQueue() != 0) ||
             (source != nullptr && source->GetTransportFlag()))) {
            StopOnError(true);  // the play queue ran dry
            return S_OK;
        }
    }

    table_.ServiceDevices();
    table_.ServiceOutputs();
    if (IsStopping()) {
        return S_OK;
    }
    if (!engine_.IsSound()) {
        if (!IsStopping()) {
            StopOnError(false);
        }
        return S_OK;
    }

    const int savedPriority = engine_.SetWorkerPriority(kRenderWorkerPriority);
    bool exited = false;
    const HRESULT status = source != nullptr ? Render(*source, &exited) : S_OK;
    if (exited) {
        engine_.SetWorkerPriority(savedPriority);
        return S_OK;
    }
    table_.ReportPosition();
    const bool suspended = asio != nullptr && asio->Suspended();
    if (!suspended && FAILED(table_.ServiceInputs())) {
        engine_.SetWorkerPriority(savedPriority);
        StopOnError(true);
        return S_OK;
    }
    engine_.SetWorkerPriority(savedPriority);
    return status;
}

HRESULT CAudioThread::Render(IAudioSource& source, bool* exited) {
    CWaveCore* core = GetCurrentWaveCore();
    CWaveOutDev* out = table_.TimingOutput();
    if (core == nullptr || out == nullptr || !out->IsOpen()) {
        return S_OK;
    }
    DeviceBlock* b = out->block;
    const std::int32_t due = std::min(core->m_completionCount.load(std::memory_order_acquire),
                                      table_.OutputBufferCount());
    const std::int32_t extra = table_.Config() != nullptr ? table_.Config()->WaveOutExtraBuffers() : 0;
    HRESULT status = S_OK;
    std::int32_t counted = 0;
    while (counted < due) {
        if (source.IsEndOfPlay()) {
            if (b->outstanding.load(std::memory_order_acquire) == 0) {
                StopOnError(true);
                *exited = true;
                return S_OK;
            }
            break;
        }
        if (b->outstanding.load(std::memory_order_acquire) < extra + b->activeCount) {
            CLoadTimerScope scope(AudioThreadLoadTimer());
            status = source.RenderAudioRound(FALSE, 0);
        } else {
            status = S_OK;
        }
        if (SUCCEEDED(status)) {
            ++counted;
        }
        if (status != S_OK || !engine_.IsRunning()) {
            break;
        }
    }
    core->m_completionCount.fetch_sub(counted, std::memory_order_acq_rel);
    if (status == S_OK && engine_.IsRunning() && source.HasPendingDiskReads()) {
        ownEvent_.Set();
    }
    return status;
}
