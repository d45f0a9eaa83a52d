// A surround-linker wrapper on a 5.1 bus for the test plug-in, whose class stays registered
// for the life of the process; shared by the linker-state target and its seed writer.
#pragma once

#include "audio/graph/surround_config.h"
#include "audio/plugins/linker/linker_filter.h"
#include "tests/audio/plugins/linker_test_plugin.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

struct LinkedWrapper {
    LinkedWrapper() {
        static vexil_test::LinkerTestClass registered;
        FUZZ_CHECK(CreateFilterInstance(made.GetAddressOf()) == S_OK);
        made->QueryInterface(platform::com::uuidof<IPluginLinker>(),
                             platform::com::ppvArg(linker.GetAddressOf()));
        made->QueryInterface(platform::com::uuidof<IPersistStream>(),
                             platform::com::ppvArg(persist.GetAddressOf()));
        FUZZ_CHECK(linker && persist);
        bus.SetFormat(15);
        linker->SetSurroundConfig(&bus);
    }

    CSurroundConfig bus;  // outlives the wrapper, which borrows it
    platform::com::ComPtr<IUnknown> made;
    platform::com::ComPtr<IPluginLinker> linker;
    platform::com::ComPtr<IPersistStream> persist;
};

}  // namespace fuzz
