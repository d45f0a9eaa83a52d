// A plug-in module as a plug-in author writes it on the plug-in runtime:
// factories and processing objects, entry points that forward to the
// runtime. Only the four entry points leave the module.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "pluginruntime/plugin_interfaces.h"
#include "tests/support/plugins/brindlor_test_plugins.h"
#include "platform/com/task_mem.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/module_dialogs.h"
#include "tests/support/plugins/plain_processor_slots.h"

namespace {

using platform::com::ComPtr;

// Rejects null and anything but 32-bit samples in one or two channels. The block align must match
// the channel count, 4 bytes for mono and 8 for stereo, because the processors step through the
// buffers as packed floats.
bool FloatAudio(const WAVEFORMATEX* format) {
    return format && format->wBitsPerSample == 32 && format->nChannels >= 1 &&
           format->nChannels <= 2 &&
           (format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
            format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) &&
           format->nBlockAlign == format->nChannels * 4;
}

// The processing object of both classes; it also takes buffers with their frame position.
class CTestProcessor final
    : public test_plugin_kit::PlainProcessor<CTestProcessor, IInPlaceProcessor2> {
public:
    explicit CTestProcessor(bool synth) : m_synth(synth) {}

    // The gain has its page; the synth none.
    HRESULT GetPages(CAUUID* pages) override {
        if (!pages)
            return E_POINTER;
        // Cleared first, so that the synth's answer and a failed allocation both leave an empty,
        // consistent list. The count becomes 1 only once the array holds its entry.
        pages->cElems = 0;
        pages->pElems = nullptr;
        if (m_synth)
            return S_OK;
        // Taken from the COM task allocator because the caller owns the array and frees it with
        // CoTaskMemFree.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        if (!pages->pElems)
            return E_OUTOFMEMORY;
        pages->pElems[0] = CLSID_BrindlorTestGainPage;
        pages->cElems = 1;
        return S_OK;
    }

    std::int32_t GetStateSize() override { return m_synth ? 0 : sizeof(float); }
    BOOL GetState(void* buffer, std::int32_t bytes) override {
        // State is exactly one float, 4 bytes; any other size is refused, and the synth, whose
        // state size is 0, refuses every call.
        if (m_synth || bytes != sizeof(float))
            return FALSE;
        const float gain = m_gain.load();
        std::memcpy(buffer, &gain, sizeof gain);
        return TRUE;
    }
    BOOL SetState(const void* buffer, std::int32_t bytes) override {
        if (m_synth || bytes != sizeof(float))
            return FALSE;
        float gain = 0.0f;
        std::memcpy(&gain, buffer, sizeof gain);
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused together with values outside 0 to 4. The old gain then stays.
        if (!(gain >= 0.0f && gain <= 4.0f))
            return FALSE;
        m_gain = gain;
        return TRUE;
    }
    BOOL IsInputFormatSupported(const WAVEFORMATEX* format) override { return FloatAudio(format); }
    BOOL SetInputFormat(const WAVEFORMATEX* format) override {
        if (!FloatAudio(format))
            return FALSE;
        // Process turns frames into samples with this count, so a format has to be accepted before
        // blocks of another channel count are processed. Until then it is 2.
        m_channels = format->nChannels;
        return TRUE;
    }
    BOOL Process(void* buffer, std::int32_t frames) override {
        if (frames < 0)
            return FALSE;
        // Every sample of the buffer (frames of up to two channels are whole
        // floats): the buffer's bytes are frames × block align.
        auto* samples = static_cast<float*>(buffer);
        const std::size_t count = static_cast<std::size_t>(frames) * m_channels;
        // The synth overwrites whatever the buffer held, so its input does not matter; the gain
        // scales in place.
        if (m_synth) {
            std::fill(samples, samples + count, kBrindlorTestSynthLevel);
            return TRUE;
        }
        // Loaded once per block, so a SetState from another thread takes effect at the next block
        // and never splits one.
        const float gain = m_gain.load();
        for (std::size_t i = 0; i < count; ++i)
            samples[i] *= gain;
        return TRUE;
    }

    BOOL ProcessAt(std::int64_t, void* buffer, std::int32_t frames) override {
        return Process(buffer, frames);
    }

private:
    bool m_synth;
    // Atomic because a page's Apply can set it through SetState while Process reads it.
    std::atomic<float> m_gain{kBrindlorTestGain};
    std::atomic<std::size_t> m_channels{2};
};

// A new object without a reference for the caller, as the runtime expects.
IUnknown* MakeProcessor(bool synth) {
    // With nothrow a failed allocation comes back as null, which is passed on to the runtime
    // instead of an exception crossing the module's border.
    auto* object = new (std::nothrow) CTestProcessor(synth);
    return object ? static_cast<IInPlaceProcessor2*>(object) : nullptr;
}

class CGainFactory final : public IInPlaceFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestGain; }
    const WCHAR* GetName() override { return kBrindlorTestGainName; }
    IUnknown* CreateObject() override { return MakeProcessor(false); }
    const char* GetDescription() override { return kBrindlorTestGainDescription; }
    const char* GetHelpFilePath() override { return kBrindlorTestGainHelp; }
    std::uint32_t GetHelpTopic() override { return kBrindlorTestGainTopic; }
};

class CSynthFactory final : public ISynthFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestSynth; }
    const WCHAR* GetName() override { return kBrindlorTestSynthName; }
    IUnknown* CreateObject() override { return MakeProcessor(true); }
    const char* GetDescription() override { return nullptr; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return kBrindlorTestSynthTopic; }
};

// The module's classes join the runtime's tables as it loads.
bool FloatOf(const WAVEFORMATEX* format, int channels) {
    // Stricter than FloatAudio: the channel count must match exactly and only the plain float tag
    // passes, so an extensible format is refused here though FloatAudio takes it.
    return FloatAudio(format) && format->nChannels == channels &&
           format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
}

// Mono float in, stereo float out at the same rate.
class CMonoToStereo final
    : public test_plugin_kit::PlainProcessor<CMonoToStereo, IBufToBufProcessor> {
public:
    BOOL IsInputFormatSupported(const WAVEFORMATEX* format) override { return FloatOf(format, 1); }
    BOOL SetInputFormat(const WAVEFORMATEX* format) override { return FloatOf(format, 1); }
    BOOL IsOutputFormatSupported(const WAVEFORMATEX* format) override { return FloatOf(format, 2); }
    BOOL IsTransformSupported(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override {
        return FloatOf(in, 1) && FloatOf(out, 2) && in->nSamplesPerSec == out->nSamplesPerSec;
    }
    BOOL SetOutputFormat(const WAVEFORMATEX* format) override { return FloatOf(format, 2); }
    BOOL GetOutputFrames(std::int32_t in, std::int32_t* out) override {
        *out = in;
        return TRUE;
    }
    BOOL Process(const void* input, std::int32_t frames, void* output, std::int32_t capacity,
                 std::int32_t* produced) override {
        // Both numbers count frames, and the check comes before the first write: one input frame
        // of 4 bytes becomes 8 bytes of output.
        if (frames > capacity)
            return FALSE;
        const auto* in = static_cast<const float*>(input);
        auto* out = static_cast<float*>(output);
        for (std::int32_t f = 0; f < frames; ++f) {
            // An input sample of 0.8 at frame 3 goes to out[6] as 0.8 and to out[7] as 0.4.
            out[2 * f] = in[f];
            out[2 * f + 1] = in[f] * 0.5f;
        }
        *produced = frames;
        return TRUE;
    }
};

class CMonoToStereoFactory final : public IBufToBufFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestMonoToStereo; }
    const WCHAR* GetName() override { return u"Brindlor Test Mono To Stereo"; }
    IUnknown* CreateObject() override {
        auto* object = new (std::nothrow) CMonoToStereo();
        return object ? static_cast<IBufToBufProcessor*>(object) : nullptr;
    }
    const char* GetDescription() override { return "Mono to stereo on the plug-in runtime"; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return 0; }
};

// A gain that takes the input samples itself and delivers their scaled copies from a thread
// of its own, started and stopped with streaming.
class CAsyncGain final : public test_plugin_kit::PlainProcessor<CAsyncGain, IAsyncProcessor> {
public:
    // Destroying a std::thread that is still joinable ends the process, so the worker is stopped
    // and joined here even if streaming was never stopped.
    ~CAsyncGain() override { OnStop(); }

    BOOL IsInputFormatSupported(const WAVEFORMATEX* format) override { return FloatAudio(format); }
    BOOL SetInputFormat(const WAVEFORMATEX* format) override { return FloatAudio(format); }
    BOOL IsOutputFormatSupported(const WAVEFORMATEX* format) override { return FloatAudio(format); }
    BOOL IsTransformSupported(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override {
        return FloatAudio(in) && FloatAudio(out) && in->nChannels == out->nChannels &&
               in->nSamplesPerSec == out->nSamplesPerSec;
    }
    BOOL SetOutputFormat(const WAVEFORMATEX* format) override { return FloatAudio(format); }
    BOOL GetOutputFrames(std::int32_t in, std::int32_t* out) override {
        *out = in;
        return TRUE;
    }
    HRESULT SetOutputPin(CTransformOutputPin* pin) override {
        // Kept as a plain pointer without a reference. Deliver uses it unchecked, so it has to be
        // set before the first sample or end of stream is queued, and stay valid until OnStop has
        // joined the worker.
        m_pin = pin;
        return S_OK;
    }
    BOOL OnStart() override {
        std::lock_guard hold(m_lock);
        // A second start while the worker lives changes nothing. The quit flag is cleared before
        // the thread begins, since Deliver would otherwise return at its first wait after an
        // earlier OnStop.
        if (!m_worker.joinable()) {
            m_quit = false;
            m_worker = std::thread([this] { Deliver(); });
        }
        return TRUE;
    }
    BOOL OnStop() override {
        {
            std::lock_guard hold(m_lock);
            m_quit = true;
            // Blocks still waiting are dropped, not delivered; a block the worker has already
            // taken out is finished before the join returns.
            m_queue.clear();
        }
        m_wake.notify_all();
        // Joined only after the lock is released: the worker needs m_lock to wake and see m_quit,
        // so joining while holding it would deadlock. The test lets OnStop run twice, as it does
        // when the destructor follows a normal stop.
        if (m_worker.joinable())
            m_worker.join();
        return TRUE;
    }
    BOOL ReceiveSample(IMediaSample* sample) override {
        BYTE* data = nullptr;
        const LONG bytes = sample->GetActualDataLength();
        if (FAILED(sample->GetPointer(&data)) || bytes < 0)
            return FALSE;
        const auto* samples = reinterpret_cast<const float*>(data);
        // The floats are copied, so the worker never touches the sample after this call returns
        // and no reference to it is kept. Trailing bytes short of a whole float are left out: 10
        // bytes give 2 samples.
        Block block{false, std::vector<float>(samples, samples + bytes / sizeof(float))};
        {
            std::lock_guard hold(m_lock);
            m_queue.push_back(std::move(block));
        }
        m_wake.notify_all();
        return TRUE;
    }
    BOOL OnEndOfStream() override {
        {
            std::lock_guard hold(m_lock);
            // The end travels through the same queue as the audio, so the worker comes to it only
            // after the blocks received before it.
            m_queue.push_back(Block{true, {}});
        }
        m_wake.notify_all();
        return TRUE;
    }

private:
    struct Block {
        bool end;
        std::vector<float> samples;
    };

    // The worker's loop: takes one block at a time in arrival order, scales it into a buffer from
    // the output pin and delivers it, until OnStop sets m_quit.
    void Deliver() {
        for (;;) {
            Block block;
            {
                std::unique_lock hold(m_lock);
                // The predicate covers both spurious wake-ups and a notification sent before the
                // wait began. Quit is tested before the queue, so a stop wins over pending blocks.
                m_wake.wait(hold, [this] { return m_quit || !m_queue.empty(); });
                if (m_quit)
                    return;
                block = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (block.end) {
                m_pin->DeliverEndOfStream();
                continue;
            }
            IMediaSample* out = nullptr;
            if (FAILED(m_pin->GetDeliveryBuffer(&out, nullptr, nullptr, 0)))
                continue;
            BYTE* data = nullptr;
            const LONG bytes = static_cast<LONG>(block.samples.size() * sizeof(float));
            // A block that does not fit is dropped whole instead of being cut; the buffer is
            // released on either path.
            if (SUCCEEDED(out->GetPointer(&data)) && out->GetSize() >= bytes) {
                auto* samples = reinterpret_cast<float*>(data);
                for (std::size_t k = 0; k < block.samples.size(); ++k)
                    samples[k] = block.samples[k] * kBrindlorTestGain;
                out->SetActualDataLength(bytes);
                m_pin->Deliver(out);
            }
            out->Release();
        }
    }

    CTransformOutputPin* m_pin = nullptr;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Block> m_queue;
    bool m_quit = false;
    std::thread m_worker;
};

class CAsyncGainFactory final : public IAsyncFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestAsyncGain; }
    const WCHAR* GetName() override { return u"Brindlor Test Async Gain"; }
    IUnknown* CreateObject() override {
        auto* object = new (std::nothrow) CAsyncGain();
        return object ? static_cast<IAsyncProcessor*>(object) : nullptr;
    }
    const char* GetDescription() override { return "A gain delivering from its own thread"; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return 0; }
};

// A feedback delay that listens in the first of two offline passes and writes in the second.
class CTwoPassDelay final : public test_plugin_kit::PlainProcessor<CTwoPassDelay, IBufToBufProcessor> {
public:
    HRESULT GetPassCount(std::int32_t* passes) override {
        if (!passes)
            return E_POINTER;
        *passes = 2;
        return S_OK;
    }
    HRESULT BeginPass(std::int32_t pass, std::int32_t, std::int32_t) override {
        std::lock_guard hold(m_lock);
        // Every pass starts from silence, so the listening pass leaves no echo behind for the
        // writing one. Pass 0 listens; any other number writes.
        Reset();
        m_listening = pass == 0;
        return S_OK;
    }
    BOOL IsInputFormatSupported(const WAVEFORMATEX* format) override {
        return FloatAudio(format) && format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    }
    BOOL SetInputFormat(const WAVEFORMATEX* format) override {
        if (!IsInputFormatSupported(format))
            return FALSE;
        std::lock_guard hold(m_lock);
        m_channels = format->nChannels;
        return TRUE;
    }
    BOOL IsOutputFormatSupported(const WAVEFORMATEX* format) override {
        return IsInputFormatSupported(format);
    }
    BOOL IsTransformSupported(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override {
        return IsInputFormatSupported(in) && IsInputFormatSupported(out) &&
               in->nChannels == out->nChannels && in->nSamplesPerSec == out->nSamplesPerSec;
    }
    BOOL SetOutputFormat(const WAVEFORMATEX* format) override {
        return IsOutputFormatSupported(format);
    }
    // Never fewer than the tail's 400 frames, so that a buffer sized from this answer can take the
    // whole tail at once: 256 frames in ask for 400, 1024 for 1024.
    BOOL GetOutputFrames(std::int32_t in, std::int32_t* out) override {
        *out = std::max(in, kBrindlorDelayTailFrames);
        return TRUE;
    }
    BOOL OnStart() override {
        std::lock_guard hold(m_lock);
        // Only the echo line and the tail are renewed; m_listening keeps what BeginPass chose, and
        // is false where no pass was begun.
        Reset();
        return TRUE;
    }
    BOOL Process(const void* input, std::int32_t frames, void* output, std::int32_t capacity,
                 std::int32_t* produced) override {
        if (frames > capacity)
            return FALSE;
        std::lock_guard hold(m_lock);
        // Runs in the listening pass too: the echo line advances and `output` is written, but zero
        // frames are reported. That is why the capacity check applies to both passes.
        Run(static_cast<const float*>(input), static_cast<float*>(output), frames);
        *produced = m_listening ? 0 : frames;
        return TRUE;
    }
    BOOL GetTail(void* buffer, std::int32_t capacity, std::int32_t* written) override {
        std::lock_guard hold(m_lock);
        // A short buffer spreads the tail over several calls: with room for 150 frames the 400
        // come as 150, 150 and 100, and the next call returns FALSE. Reset makes the tail whole
        // again.
        const std::int32_t frames = std::min(capacity, m_tailLeft);
        if (m_listening || frames <= 0)
            return FALSE;
        Run(nullptr, static_cast<float*>(buffer), frames);
        m_tailLeft -= frames;
        *written = frames;
        return TRUE;
    }

private:
    // Line length in frames. It must not fall below kBrindlorDelayFrames, or the index in Run
    // would no longer point 100 frames back.
    static constexpr std::size_t kLine = 1024;

    void Reset() {
        std::fill(std::begin(m_echo), std::end(m_echo), 0.0f);
        m_position = 0;
        m_tailLeft = kBrindlorDelayTailFrames;
    }
    // `frames` frames of input (none: silence) through the echo line into `out`.
    void Run(const float* in, float* out, std::int32_t frames) {
        for (std::int32_t f = 0; f < frames; ++f) {
            // Adding kLine first keeps the unsigned subtraction from going below zero: at position
            // 0 the read index is 924, at position 100 it is 0.
            const std::size_t from = (m_position + kLine - kBrindlorDelayFrames) % kLine;
            for (std::size_t c = 0; c < m_channels; ++c) {
                const float x = in ? in[f * m_channels + c] : 0.0f;
                // The stored value is the output, not the input, so echoes feed back: an impulse
                // of 1 returns as 0.5 after 100 frames and 0.25 after 200. The line holds two
                // slots per frame even for mono, which leaves the second unused.
                const float y = x + 0.5f * m_echo[from * 2 + c];
                m_echo[m_position * 2 + c] = y;
                out[f * m_channels + c] = y;
            }
            m_position = (m_position + 1) % kLine;
        }
    }

    std::mutex m_lock;
    float m_echo[kLine * 2] = {};
    std::size_t m_position = 0;
    std::size_t m_channels = 1;
    std::int32_t m_tailLeft = kBrindlorDelayTailFrames;
    bool m_listening = false;
};

class CTwoPassDelayFactory final : public IBufToBufFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestTwoPassDelay; }
    const WCHAR* GetName() override { return u"Brindlor Test Two-Pass Delay"; }
    IUnknown* CreateObject() override {
        auto* object = new (std::nothrow) CTwoPassDelay();
        return object ? static_cast<IBufToBufProcessor*>(object) : nullptr;
    }
    const char* GetDescription() override { return "A delay that listens first"; }
    const char* GetHelpFilePath() override { return nullptr; }
    std::uint32_t GetHelpTopic() override { return 0; }
};

// The gain's page: an edit with the gain, set into the plug-in's state on Apply.
class CGainPage final : public platform::com::ComObject<CGainPage, IPlugInPage> {
public:
    BOOL SetObject(IUnknown* object) override {
        ComPtr<IPlugInProcessor> processor;
        if (!object || FAILED(object->QueryInterface(platform::com::uuidof<IPlugInProcessor>(),
                                                     platform::com::ppvArg(processor.GetAddressOf()))))
            return FALSE;
        m_processor = processor;
        return TRUE;
    }
    BOOL ReleaseObject() override {
        m_processor.Reset();
        return TRUE;
    }
    std::intptr_t DialogProc(void* window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t) override {
        if (message == WM_INITDIALOG) {
            m_window = static_cast<HWND>(window);
            float gain = 0.0f;
            char text[32] = {};
            // The edit stays as the template made it if there is no processor or it refuses a
            // state of one float. A new gain shows as 0.25.
            if (m_processor && m_processor->GetState(&gain, sizeof gain)) {
                std::snprintf(text, sizeof text, "%.2f", static_cast<double>(gain));
                SetDlgItemTextW(m_window, kBrindlorGainPageEdit, platform::text::fromUtf8(text).c_str());
            }
            return TRUE;
        }
        // The low word of wParam is the control's id and the high word its notification, so only a
        // change of text in the gain edit marks the page dirty.
        if (message == WM_COMMAND && LOWORD(wParam) == kBrindlorGainPageEdit &&
            HIWORD(wParam) == EN_CHANGE && m_sink)
            m_sink->SetDirty();
        return FALSE;
    }
    void OnActivate() override {}
    BOOL OnDeactivate() override { return TRUE; }
    BOOL OnShow(std::int32_t) override { return TRUE; }
    BOOL Apply() override {
        if (!m_processor || !m_window)
            return FALSE;
        WCHAR text[32] = {};
        GetDlgItemTextW(m_window, kBrindlorGainPageEdit, text, 32);
        // Parsed as a float and handed to SetState, whose answer is Apply's: 0.5 is stored, while
        // 5 lies above the limit of 4, returns FALSE and leaves the gain alone.
        const float gain = std::strtof(platform::text::toUtf8(text).c_str(), nullptr);
        return m_processor->SetState(&gain, sizeof gain);
    }
    BOOL OnObjectAttached() override { return TRUE; }
    void SetChangeSink(IPageChangeSink* sink) override { m_sink = sink; }

private:
    ComPtr<IPlugInProcessor> m_processor;
    HWND m_window = nullptr;
    IPageChangeSink* m_sink = nullptr;
};

class CGainPageFactory final : public IPropPageFactory {
public:
    const CLSID* GetClsid() override { return &CLSID_BrindlorTestGainPage; }
    const WCHAR* GetName() override { return kBrindlorGainPageName; }
    IUnknown* CreateObject() override {
        auto* page = new (std::nothrow) CGainPage();
        return page ? static_cast<IPlugInPage*>(page) : nullptr;
    }
    // The factory's own address serves as the instance handle. Registration and removal of the
    // dialog template both use it, so the two must keep agreeing.
    const void* GetInstance() override { return this; }
    std::uint32_t GetTemplateId() override { return kBrindlorGainPageTemplate; }
};

// Defined before g_addOnLoad in the same file, so the factories are constructed before it hands
// out their addresses and destroyed after it has removed the dialog template.
CGainFactory g_gainFactory;
CSynthFactory g_synthFactory;
CGainPageFactory g_gainPageFactory;
CTwoPassDelayFactory g_delayFactory;
CMonoToStereoFactory g_monoToStereoFactory;
CAsyncGainFactory g_asyncGainFactory;

struct AddFactoriesOnLoad {
    AddFactoriesOnLoad() {
        CActiveMovieManager::AddFactory(static_cast<IInPlaceFactory*>(&g_gainFactory));
        CActiveMovieManager::AddFactory(static_cast<ISynthFactory*>(&g_synthFactory));
        CActiveMovieManager::AddFactory(&g_monoToStereoFactory);
        CActiveMovieManager::AddFactory(&g_asyncGainFactory);
        CActiveMovieManager::AddFactory(&g_delayFactory);
        CActiveMovieManager::AddFactory(&g_gainPageFactory);
        // Control 1002 has to equal kBrindlorGainPageEdit, since the page finds its edit by that
        // id, and the template number is the one GetTemplateId reports.
        platform::ui::RegisterModuleDialog(
            static_cast<HINSTANCE>(const_cast<void*>(g_gainPageFactory.GetInstance())),
            kBrindlorGainPageTemplate,
            "DIALOG 0 0 120 40\n"
            "STYLE 0x40000000\n"
            "FONT 8 \"DejaVu Sans\"\n"
            "CONTROL 1001 \"STATIC\" \"Gain\" 0x50000000 4 6 30 10\n"
            "CONTROL 1002 \"EDIT\" \"\" 0x50810080 40 4 60 12\n");
    }
    ~AddFactoriesOnLoad() {
        platform::ui::UnregisterModuleDialogs(
            static_cast<HINSTANCE>(const_cast<void*>(g_gainPageFactory.GetInstance())));
    }
} g_addOnLoad;

}  // namespace

BRINDLOR_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    // g_addOnLoad has added the factories by the time a caller can reach this entry point, because
    // static objects are constructed while the module loads.
    return CActiveMovieManager::GetClassObject(clsid, riid, out);
}

BRINDLOR_MODULE_EXPORT HRESULT DllCanUnloadNow() { return CActiveMovieManager::CanUnloadNow(); }

BRINDLOR_MODULE_EXPORT HRESULT DllRegisterServer() {
    return CActiveMovieManager::RegisterServer(&g_gainFactory);
}

BRINDLOR_MODULE_EXPORT HRESULT DllUnregisterServer() {
    return CActiveMovieManager::UnregisterServer();
}
