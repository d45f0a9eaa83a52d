// The real automation document for tests of the program's side: registers the
// automation library (whose path the test executable gets as
// VEXIL_PELMOXA_LIBRARY) in a registry of the test's own, creates documents
// by class identifier, and on the way out switches the process to a fresh,
// empty registry so that later tests do not create the library's objects by
// accident. Test thread only.
#pragma once

#include <stdlib.h>

#include <filesystem>

#include "interfaces/automation.h"
#include "platform/com/class_registry.h"
#include "platform/com/persist.h"
#include "platform/system/dynlib.h"
#include "platform/system/registry.h"
#include "tests/platform/com/temp_folder.h"

namespace vexil_test {

class PelmoxaDocuments {
public:
    PelmoxaDocuments() {
        Use(m_home);
        platform::DynamicLibrary lib;
        m_ok = lib.load(std::filesystem::absolute(VEXIL_PELMOXA_LIBRARY));
        auto reg = m_ok ? lib.function<HRESULT (*)()>("DllRegisterServer") : nullptr;
        m_ok = reg && reg() == S_OK;
        platform::registry::reloadFromConfigFolder();
    }
    ~PelmoxaDocuments() {
        static TempFolder empty;
        Use(empty);
    }
    PelmoxaDocuments(const PelmoxaDocuments&) = delete;
    PelmoxaDocuments& operator=(const PelmoxaDocuments&) = delete;

    bool Registered() const { return m_ok; }

    // A new, initialised document on the time converter; null on failure.
    platform::com::ComPtr<IAutomationDoc> NewDocument(ITimeConvert* time) {
        platform::com::ComPtr<IAutomationDoc> doc;
        if (FAILED(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER,
                                    platform::com::uuidof<IAutomationDoc>(),
                                    platform::com::ppvArg(doc.GetAddressOf()))) ||
            !doc)
            return nullptr;
        platform::com::ComPtr<IPersistStreamInit> init;
        if (FAILED(doc.As(&init)) || FAILED(init->InitNew()) || FAILED(doc->SetTimeServer(time)))
            return nullptr;
        return doc;
    }

    template <class I>
    platform::com::ComPtr<I> Create(const CLSID& clsid) {
        platform::com::ComPtr<I> out;
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, platform::com::uuidof<I>(),
                         platform::com::ppvArg(out.GetAddressOf()));
        return out;
    }

private:
    static void Use(const TempFolder& folder) {
        ::setenv("VEXIL_HOME", folder.path().c_str(), 1);
        platform::registry::reloadFromConfigFolder();
    }

    TempFolder m_home;
    bool m_ok = false;
};

}  // namespace vexil_test
