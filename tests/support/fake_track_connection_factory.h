// A track connection factory for the data model's tests, registered for the
// fake's lifetime: its track parameter connections are passive connections
// of the program's connection template that join the real (or a fake)
// automation document and write every set-up call made on them to a log; a
// chosen set-up call can be made to fail, and creation itself can be refused.
// Its MIDI connections are FakeTrackMidiConnections: real attributes and
// groups of the template, a MIDI side that records what the set asks of it,
// and a small stored form of their own. Test thread, except the sends.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "interfaces/midi_connection_track.h"
#include "interfaces/track_midi_connection_factory.h"
#include "model/automation/named_connection.h"
#include "model/seq/seq_services.h"

namespace vexil_test {

class LoggedTrackParamConnection final
    : public CPassiveParamConnection<LoggedTrackParamConnection> {
public:
    using Base = CPassiveParamConnection<LoggedTrackParamConnection>;
    ~LoggedTrackParamConnection() override {
        if (log)
            log->push_back("destroyed");
    }

    // Shared with the factory, so the log outlives the connection.
    std::shared_ptr<std::vector<std::string>> log;
    std::map<std::string, HRESULT> failures;

    HRESULT SetName(LPWSTR name) override { return Logged("SetName", [&] { return Base::SetName(name); }); }
    HRESULT SetNeutralValue(double v) override {
        return Logged("SetNeutralValue", [&] { return Base::SetNeutralValue(v); });
    }
    HRESULT Lock(std::int32_t on) override {
        return Logged(on ? "Lock(TRUE)" : "Lock(FALSE)", [&] { return Base::Lock(on); });
    }
    HRESULT SetConnectionType(GUID* p) override {
        return Logged("SetConnectionType", [&] { return Base::SetConnectionType(p); });
    }
    HRESULT SetContainerAttributes(GUID* id, INT n, GUID* g) override {
        return Logged("SetContainerAttributes", [&] { return Base::SetContainerAttributes(id, n, g); });
    }
    HRESULT SetCategoryAttributes(GUID* id, GUID* c) override {
        return Logged("SetCategoryAttributes", [&] { return Base::SetCategoryAttributes(id, c); });
    }
    HRESULT SetParameterAttributes(GUID* t, std::uint32_t n) override {
        return Logged("SetParameterAttributes", [&] { return Base::SetParameterAttributes(t, n); });
    }

private:
    template <class F>
    HRESULT Logged(const char* method, F call) {
        if (log)
            log->push_back(method);
        const auto f = failures.find(method);
        return f != failures.end() ? f->second : call();
    }
};

// A track MIDI connection for the data model's tests. Its stored form is the
// parameter type (16 bytes), the parameter number and the skip flag (u32
// each); a short read sets the file result to 4 and fails. Reading gives
// it the type, container and category of a MIDI connection of track 0.
class FakeTrackMidiConnection final : public CPassiveParamConnection<FakeTrackMidiConnection>,
                                      public ITrackMidiConnection {
public:
    using Base = CPassiveParamConnection<FakeTrackMidiConnection>;
    static constexpr std::uint32_t kStoredSize = 24;

    explicit FakeTrackMidiConnection(std::string k) : kind(std::move(k)) {}
    ~FakeTrackMidiConnection() override {
        if (log)
            log->push_back("destroyed " + kind);
    }

    const std::string kind;  // "out", "in" or "on/off"
    std::shared_ptr<std::vector<std::string>> log;
    // When set, BindToConnectionGroup joins this group instead of the document's.
    IParamConnectionGroup* bindTo = nullptr;
    // A failure BindToConnectionGroup answers instead of binding.
    HRESULT bindResult = S_OK;
    std::int32_t messageType = -1;
    std::int32_t controller = -1;
    std::int32_t nrpn = -1;
    std::int32_t rpn = -1;
    std::int32_t channel = -1;
    std::int32_t port = -1;
    IMidiConnectionTrack* owner = nullptr;
    BOOL isDefault = FALSE;
    BOOL skipped = FALSE;
    BOOL suspended = TRUE;
    int registered = 0;
    std::atomic<int> sends{0};
    std::atomic<int> targets{0};
    HRESULT targetResult = E_NOTIMPL;
    std::vector<double> notified;

    HRESULT BindToConnectionGroup() override {
        if (FAILED(bindResult))
            return bindResult;
        if (!bindTo)
            return Base::BindToConnectionGroup();
        return SetConnectionGroup(bindTo);
    }
    HRESULT OnNotify(double value) override {
        notified.push_back(value);
        return S_OK;
    }
    // Each time a group takes the connection in (a bind, or a group's move
    // to other attributes).
    int advised = 0;
    HRESULT OnAdvise(IParamConnection*) override {
        ++advised;
        return S_OK;
    }

    IParamConnection* GetParamConnection() override { return this; }
    HRESULT SetMessageType(std::int32_t k) override {
        messageType = k;
        return S_OK;
    }
    HRESULT SetControllerNumber(std::uint16_t n) override {
        controller = n;
        return S_OK;
    }
    HRESULT SetNrpnNumber(std::uint16_t n) override {
        nrpn = n;
        return S_OK;
    }
    HRESULT SetRpnNumber(std::uint16_t n) override {
        rpn = n;
        return S_OK;
    }
    HRESULT SetChannel(std::uint16_t c) override {
        channel = c;
        return S_OK;
    }
    HRESULT SetPort(std::uint16_t p) override {
        port = p;
        return S_OK;
    }
    void SetOwnerTrack(IMidiConnectionTrack* track) override { owner = track; }
    BOOL IsDefault() override { return isDefault; }
    void SetDefault(BOOL d) override { isDefault = d; }
    BOOL IsSkipped() override { return skipped; }
    void SetSkipped(BOOL s) override { skipped = s; }
    void SetSuspended(BOOL s) override { suspended = s; }
    HRESULT Save(CFile* file) override {
        GUID type{};
        std::uint32_t number = 0;
        GetParameterAttributes(&type, &number);
        std::uint8_t bytes[kStoredSize];
        std::memcpy(bytes, &type, 16);
        std::memcpy(bytes + 16, &number, 4);
        const std::uint32_t skip = skipped ? 1 : 0;
        std::memcpy(bytes + 20, &skip, 4);
        return file->Write(bytes, kStoredSize);
    }
    HRESULT Load(CFile* file, std::int32_t* fileResult) override {
        std::uint8_t bytes[kStoredSize];
        if (file->Read(bytes, kStoredSize) != kStoredSize) {
            *fileResult = 4;
            return E_FAIL;
        }
        GUID type{};
        std::uint32_t number = 0, skip = 0;
        std::memcpy(&type, bytes, 16);
        std::memcpy(&number, bytes + 16, 4);
        std::memcpy(&skip, bytes + 20, 4);
        skipped = skip ? TRUE : FALSE;
        // A read connection is a MIDI connection of track 0 until its owner
        // gives it another container.
        GUID midi = CONNTYPE_MIDI, track = CONTAINER_TRACK, mixer = CATEGORY_MIXER, none = GUID_NULL;
        HRESULT hr = Lock(TRUE);
        if (SUCCEEDED(hr)) {
            if (SUCCEEDED(hr = SetConnectionType(&midi)) &&
                SUCCEEDED(hr = SetContainerAttributes(&track, 0, &none)) &&
                SUCCEEDED(hr = SetCategoryAttributes(&mixer, &none)))
                hr = SetParameterAttributes(&type, number);
            Lock(FALSE);
        }
        return hr;
    }
    HRESULT Register() override {
        if (kind != "in")
            return E_NOTIMPL;
        ++registered;
        return S_OK;
    }
    HRESULT SendMessage(const MidiConnectionWords&) override {
        ++sends;
        return kind == "in" ? S_FALSE : S_OK;
    }
    HRESULT SetTargetValue(const MidiConnectionWords&) override {
        ++targets;
        return targetResult;
    }
};

class FakeTrackConnectionFactory final : public ITrackMidiConnectionFactory {
public:
    FakeTrackConnectionFactory() { SetTrackMidiConnectionFactory(this); }
    ~FakeTrackConnectionFactory() { SetTrackMidiConnectionFactory(nullptr); }
    FakeTrackConnectionFactory(const FakeTrackConnectionFactory&) = delete;
    FakeTrackConnectionFactory& operator=(const FakeTrackConnectionFactory&) = delete;

    // Answered by CreateTrackParamConnection instead of making one when set.
    HRESULT refuseWith = S_OK;
    // Set-up calls made to fail on the connections made from now on.
    std::map<std::string, HRESULT> failures;
    // Every set-up call of every connection made, in order.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    int made = 0;

    // Answered by the MIDI connection makers instead of making one when set.
    HRESULT refuseMidiWith = S_OK;
    // Given to the MIDI connections made from now on.
    IParamConnectionGroup* bindTo = nullptr;
    HRESULT bindResult = S_OK;
    // The MIDI connections made, by kind, in order.
    std::vector<std::string> midiMade;

    HRESULT CreateTrackMidiOutConnection(IUnknown* document, IParamConnection** out,
                                         ITrackMidiConnection** midi) override {
        return MakeMidi("out", document, out, midi);
    }
    HRESULT CreateMidiInConnection(IUnknown* document, IParamConnection** out,
                                   ITrackMidiConnection** midi) override {
        return MakeMidi("in", document, out, midi);
    }
    HRESULT CreateTwoStateConnection(IUnknown* document, IParamConnection** out,
                                     ITrackMidiConnection** midi) override {
        return MakeMidi("on/off", document, out, midi);
    }
    HRESULT CreateTrackParamConnection(IParamConnection** out, IUnknown* target,
                                       IUnknown*) override {
        if (!out || !target)
            return E_POINTER;
        *out = nullptr;
        if (FAILED(refuseWith))
            return refuseWith;
        platform::com::ComPtr<LoggedTrackParamConnection> c;
        auto* conn = new LoggedTrackParamConnection();
        conn->AddRef();
        c.Attach(conn);
        const HRESULT hr = c->AttachToDocument(GUID_NULL, target);
        if (FAILED(hr))
            return hr;
        c->log = log;
        c->failures = failures;
        ++made;
        *out = c.Detach();
        return S_OK;
    }

private:
    HRESULT MakeMidi(const std::string& kind, IUnknown* document, IParamConnection** out,
                     ITrackMidiConnection** midi) {
        if (!out || !midi || !document)
            return E_POINTER;
        *out = nullptr;
        *midi = nullptr;
        if (FAILED(refuseMidiWith))
            return refuseMidiWith;
        auto* conn = new FakeTrackMidiConnection(kind);
        conn->AddRef();
        platform::com::ComPtr<FakeTrackMidiConnection> c;
        c.Attach(conn);
        const HRESULT hr = c->AttachToDocument(GUID_NULL, document);
        if (FAILED(hr))
            return hr;
        c->log = log;
        c->bindTo = bindTo;
        c->bindResult = bindResult;
        midiMade.push_back(kind);
        *midi = c.Get();
        *out = c.Detach();
        return S_OK;
    }
};

}  // namespace vexil_test
