// A track pane's view-state record read from a window-state stream, the kept body applied,
// and the state written and read back, on a pane without a project.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "ui/views/track/tv_state_manager.h"
#include "ui/views/track/tv_track_view.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CTVStateManager manager;
    CTrackView* view = new CTrackView;
    view->SetStateManager(&manager);
    for (int mode : {0, 1, 3}) {
        platform::com::ComPtr<IStream> stream;
        if (FAILED(platform::com::CreateMemoryStream({data, size}, stream.GetAddressOf())))
            break;
        CFile file(stream.Get());
        view->LoadViewState(&file, mode);
        view->LoadViewState(&file, mode);
        view->ApplyViewState(view->GetViewStateBlock());
    }
    // Whatever was applied writes a record that reads back.
    platform::com::ComPtr<IStream> out;
    if (SUCCEEDED(platform::com::CreateMemoryStream(out.GetAddressOf()))) {
        CFile file(out.Get());
        view->SaveViewState(&file, 0);
        std::vector<std::uint8_t> bytes;
        platform::com::GetMemoryStreamBytes(out.Get(), &bytes);
        platform::com::ComPtr<IStream> again;
        if (SUCCEEDED(platform::com::CreateMemoryStream(bytes, again.GetAddressOf()))) {
            CFile in(again.Get());
            view->LoadViewState(&in, 0);
            view->ApplyViewState(view->GetViewStateBlock());
        }
    }
    delete view;
    return 0;
}
