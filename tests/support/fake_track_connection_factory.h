// A track connection factory for the data model's tests, registered for the
// fake's lifetime: its track parameter connections are passive connections
// of the program's connection template that join the real (or a fake)
// automation document and write every set-up call made on them to a log; a
// chosen set-up call can be made to fail, and creation itself can be refused.
// The MIDI connections are not made here (E_NOTIMPL). Test thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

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

    HRESULT CreateTrackMidiOutConnection(IUnknown*, IParamConnection**,
                                         ITrackMidiConnection**) override {
        return E_NOTIMPL;
    }
    HRESULT CreateMidiInConnection(IUnknown*, IParamConnection**, ITrackMidiConnection**) override {
        return E_NOTIMPL;
    }
    HRESULT CreateTwoStateConnection(IUnknown*, IParamConnection**,
                                     ITrackMidiConnection**) override {
        return E_NOTIMPL;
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
};

}  // namespace vexil_test
