// Fakes of MIDI-effect plug-ins behind the real plug-in interfaces: an
// effect that transposes notes and passes everything else through, reaching
// the engine's queues and buffer factories only through their interfaces,
// and a soft synth that keeps what it was played. Each records the calls it
// received. One thread, as the engine calls them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "platform/com/unknown.h"
#include "tests/support/plugins/test_plugin_kit.h"

namespace vexil_test {

class FakeMfxEffect : public platform::com::ComObject<FakeMfxEffect, IMfxEventFilter> {
public:
    std::vector<std::string> calls;
    platform::com::ComPtr<IUnknown> context;
    int transpose = 0;
    int shift = 0;  // ticks added to every event's time on the way out

    HRESULT Connect(IUnknown* c) override {
        calls.push_back("connect");
        context.Attach(c);  // the caller handed over one reference
        return S_OK;
    }
    HRESULT Disconnect() override {
        calls.push_back("disconnect");
        context.Reset();
        return S_OK;
    }
    HRESULT OnStart(std::int32_t time, IMfxEventQueue*) override {
        calls.push_back("start " + std::to_string(time));
        return S_OK;
    }
    HRESULT OnLoop(std::int32_t restart, std::int32_t stop, IMfxEventQueue*) override {
        calls.push_back("loop " + std::to_string(restart) + " " + std::to_string(stop));
        return S_OK;
    }
    HRESULT OnStop(std::int32_t time, IMfxEventQueue*) override {
        calls.push_back("stop " + std::to_string(time));
        return S_OK;
    }

    // Events of [from, thru] go to output, notes transposed; a buffer is
    // copied into the output queue's own factory, as a plug-in must when the
    // two queues do not share one.
    HRESULT OnEvents(std::int32_t from, std::int32_t thru, IMfxEventQueue* input,
                     IMfxEventQueue* output) override {
        calls.push_back("events " + std::to_string(from) + " " + std::to_string(thru));
        std::int32_t count = 0;
        HRESULT hr = input->GetCount(&count);
        for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxEvent e{};
            if (FAILED(hr = input->GetAt(i, &e)))
                break;
            if (e.time < from || e.time > thru)
                continue;
            if (e.type == kMfxNote)
                e.note.key = static_cast<std::uint8_t>(e.note.key + transpose);
            e.time += shift;
            if ((e.type == kMfxSysx || e.type == kMfxText || e.type == kMfxLyric) &&
                FAILED(hr = CopyBuffer(input, output, &e)))
                break;
            hr = output->Add(&e);
        }
        return hr;
    }

    HRESULT OnInput(IMfxDataQueue* input, IMfxDataQueue* output) override {
        calls.push_back("input");
        std::int32_t count = 0;
        HRESULT hr = input->GetMessageCount(&count);
        for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxMessage m{};
            if (FAILED(hr = input->GetMessage(i, &m)))
                break;
            if ((m.status & 0xE0) == 0x80)  // note on and off
                m.data1 = static_cast<std::uint8_t>(m.data1 + transpose);
            hr = output->AddMessage(&m);
        }
        return hr;
    }

private:
    static platform::com::ComPtr<IMfxBufferFactory> FactoryOf(IMfxEventQueue* queue) {
        platform::com::ComPtr<IMfxEventQueue2> q2;
        platform::com::ComPtr<IMfxBufferFactory> factory;
        if (SUCCEEDED(queue->QueryInterface(IID_PPV_ARGS(q2.ReleaseAndGetAddressOf()))))
            q2->GetBufferFactory(factory.ReleaseAndGetAddressOf());
        return factory;
    }

    static HRESULT CopyBuffer(IMfxEventQueue* from, IMfxEventQueue* to, MfxEvent* e) {
        platform::com::ComPtr<IMfxBufferFactory> source = FactoryOf(from);
        platform::com::ComPtr<IMfxBufferFactory> target = FactoryOf(to);
        if (!source || !target)
            return E_NOINTERFACE;
        void* data = nullptr;
        std::uint32_t size = 0;
        HRESULT hr = source->GetPointer(e->buffer, &data, &size);
        MfxBuffer copy = 0;
        void* into = nullptr;
        if (SUCCEEDED(hr))
            hr = target->Alloc(size, &copy);
        if (SUCCEEDED(hr))
            hr = target->GetPointer(copy, &into, nullptr);
        if (FAILED(hr))
            return hr;
        std::memcpy(into, data, size);
        e->buffer = copy;
        return S_OK;
    }
};

class FakeMfxSoftSynth : public test_plugin_kit::QuietSoftSynth<
                             platform::com::ComObject<FakeMfxSoftSynth, IMfxSoftSynth>> {
public:
    std::vector<std::string> calls;
    std::vector<MfxEvent> played;      // from OnEvents
    std::vector<MfxMessage> received;  // from OnInput
    std::int32_t lastTrack = 0;
    platform::com::ComPtr<IUnknown> context;

    HRESULT Connect(IUnknown* c) override {
        calls.push_back("connect");
        context.Attach(c);
        return S_OK;
    }
    HRESULT Disconnect() override {
        calls.push_back("disconnect");
        context.Reset();
        return S_OK;
    }
    HRESULT OnStart(std::int32_t time) override {
        calls.push_back("start " + std::to_string(time));
        return S_OK;
    }
    HRESULT OnLoop(std::int32_t restart, std::int32_t stop) override {
        calls.push_back("loop " + std::to_string(restart) + " " + std::to_string(stop));
        return S_OK;
    }
    HRESULT OnStop(std::int32_t time) override {
        calls.push_back("stop " + std::to_string(time));
        return S_OK;
    }
    HRESULT OnEvents(std::int32_t, std::int32_t, std::int32_t track,
                     IMfxEventQueue* events) override {
        lastTrack = track;
        std::int32_t count = 0;
        HRESULT hr = events->GetCount(&count);
        for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxEvent e{};
            if (SUCCEEDED(hr = events->GetAt(i, &e)))
                played.push_back(e);
        }
        return hr;
    }
    HRESULT OnInput(IMfxDataQueue* input, std::int32_t track) override {
        lastTrack = track;
        std::int32_t count = 0;
        HRESULT hr = input->GetMessageCount(&count);
        for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxMessage m{};
            if (SUCCEEDED(hr = input->GetMessage(i, &m)))
                received.push_back(m);
        }
        return hr;
    }
    // A synth without names of its own; a patch query still clears its answer.
    HRESULT QueryPatchA(std::int32_t, std::int32_t* result) override { return Unnamed(result); }
    HRESULT QueryPatchB(std::int32_t, std::int32_t* result) override { return Unnamed(result); }

private:
    static HRESULT Unnamed(std::int32_t* result) {
        if (result)
            *result = 0;
        return E_NOTIMPL;
    }
};

}  // namespace vexil_test
