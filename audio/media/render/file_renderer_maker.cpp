/*
 * Turns a numeric type into a new renderer by calling the matching create function and passing on
 * its result. The out pointer is nulled before the type is looked at, so an unknown type leaves
 * null along with E_NOTIMPL.
 */
#include "audio/media/render/file_renderer_maker.h"

#include "audio/media/render/mp3_file_renderer.h"
#include "audio/media/render/wav_file_renderer.h"
#include "audio/media/render/wmp_file_renderer.h"

HRESULT MakeMixdownFileRenderer(std::uint32_t type, IFileRendererNode** renderer) {
    if (renderer == nullptr)
        return E_POINTER;
    *renderer = nullptr;
    HRESULT hr = E_NOTIMPL;
    if (type == 2) {
        CWavFileRenderer* made = nullptr;
        hr = CreateWavFileRenderer(&made);
        *renderer = made;
    } else if (type == 3) {
        CMP3FileRenderer* made = nullptr;
        hr = CreateMP3FileRenderer(&made);
        *renderer = made;
    } else if (type == 4) {
        CWMPFileRenderer* made = nullptr;
        hr = CreateWMPFileRenderer(&made);
        *renderer = made;
    }
    return hr;
}
