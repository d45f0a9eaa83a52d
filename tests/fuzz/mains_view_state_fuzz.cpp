// The bus pane's view-state record read from a window-state stream, the kept block applied,
// and the state written and read back, on a pane without a project.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/track/tv_mains_view.h"
#include "ui/views/track/tv_state_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTVStateManager manager;
    CMainsView* view = new CMainsView;
    view->SetStateManager(&manager);
    platform::com::ComPtr<IStream> stream;
    if (SUCCEEDED(platform::com::CreateMemoryStream({data, size}, stream.GetAddressOf()))) {
        CFile file(stream.Get());
        // A stream may hold several records one after another, as the window state does.
        for (int i = 0; i < 4; ++i)
            if (!view->LoadViewState(&file, i))
                break;
        view->ApplyViewState(view->GetViewStateBlock());
    }
    // Whatever was applied writes a record that reads back.
    platform::com::ComPtr<IStream> out;
    if (SUCCEEDED(platform::com::CreateMemoryStream(out.GetAddressOf()))) {
        CFile file(out.Get());
        view->SaveViewState(&file, FALSE);
        std::vector<std::uint8_t> bytes;
        platform::com::GetMemoryStreamBytes(out.Get(), &bytes);
        platform::com::ComPtr<IStream> again;
        if (SUCCEEDED(platform::com::CreateMemoryStream(bytes, again.GetAddressOf()))) {
            CFile in(again.Get());
            FUZZ_CHECK(view->LoadViewState(&in, 0));
            view->ApplyViewState(view->GetViewStateBlock());
            // What was read back saves to the same bytes.
            platform::com::ComPtr<IStream> second;
            if (SUCCEEDED(platform::com::CreateMemoryStream(second.GetAddressOf()))) {
                CFile file2(second.Get());
                view->SaveViewState(&file2, FALSE);
                std::vector<std::uint8_t> bytes2;
                platform::com::GetMemoryStreamBytes(second.Get(), &bytes2);
                FUZZ_CHECK(bytes2 == bytes);
            }
        }
    }
    delete view;
    return 0;
}
