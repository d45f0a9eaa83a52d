// What a plug-in module built on the plug-in runtime implements and calls.
//
// The module describes each class by a factory object (plain abstract
// classes, no reference counting: the module owns them for as long as it is
// loaded) and hands it to CActiveMovieManager::AddFactory, usually while the
// module loads. The runtime wraps each filter class's processing object in a
// media-kit filter (pins, types, buffers, states, saved state, CPU timing)
// and calls the object only through IPlugInProcessor and its kind's further
// operations. The module's DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer forward to CActiveMovieManager.
//
// Formats are WAVEFORMATEX blocks, frame counts signed 32-bit, yes-or-no
// answers BOOL (non-zero is yes).
#pragma once

#include <cstdint>

#include "interfaces/offline_multi_pass.h"
#include "platform/com/property_pages.h"
#include "platform/com/unknown.h"
#include "platform/media/transform_filter.h"
#include "platform/media/wave_format.h"

// ---- Factories

// Texts for the plug-in lists; null texts are left out.
struct IPlugInDescription {
    virtual const char* GetDescription() = 0;
    virtual const char* GetHelpFilePath() = 0;
    virtual std::uint32_t GetHelpTopic() = 0;

protected:
    ~IPlugInDescription() = default;
};

// The three operations every factory has.
struct IPlugInFactory {
    virtual const CLSID* GetClsid() = 0;
    virtual const WCHAR* GetName() = 0;
    // A new processing (or page) object without a reference for the caller;
    // null when it cannot be made.
    virtual IUnknown* CreateObject() = 0;

protected:
    ~IPlugInFactory() = default;
};

// One per kind of filter, so that AddFactory knows the kind.
struct IInPlaceFactory : IPlugInFactory, IPlugInDescription {
protected:
    ~IInPlaceFactory() = default;
};
struct IBufToBufFactory : IPlugInFactory, IPlugInDescription {
protected:
    ~IBufToBufFactory() = default;
};
struct IAsyncFactory : IPlugInFactory, IPlugInDescription {
protected:
    ~IAsyncFactory() = default;
};
// A soft synth: runs in the in-place wrapper, listed among the soft synths.
struct ISynthFactory : IPlugInFactory, IPlugInDescription {
protected:
    ~ISynthFactory() = default;
};
// A property page: the module handle under which the module registered its
// dialog templates with the window layer, and the template's number (low 16 bits).
struct IPropPageFactory : IPlugInFactory {
    virtual const void* GetInstance() = 0;
    virtual std::uint32_t GetTemplateId() = 0;

protected:
    ~IPropPageFactory() = default;
};

// ---- Processing objects

// Every processing object answers this identifier. Its first three operations
// are those the program's offline processing calls under the same identifier
// (IOfflineMultiPass): the pages (filled as ISpecifyPropertyPages does), the
// passes needed offline and the start of each; the runtime calls only
// GetPages.
struct IPlugInProcessor : IOfflineMultiPass {
    VEXIL_INTERFACE_ID(IPlugInProcessor, "F7FDEB83-B94C-11CF-BBF8-00AA00A8658E");
    using InterfaceBase = IUnknown;
    // Bytes of the saved state (0: nothing is saved; negative: no state can be had).
    virtual std::int32_t GetStateSize() = 0;
    virtual BOOL GetState(void* buffer, std::int32_t bytes) = 0;
    virtual BOOL SetState(const void* buffer, std::int32_t bytes) = 0;
    virtual BOOL IsInputFormatSupported(const WAVEFORMATEX* format) = 0;
    virtual BOOL SetInputFormat(const WAVEFORMATEX* format) = 0;
    // Streaming starts (also at the end of a flush).
    virtual BOOL OnStart() = 0;
    // At the end of the stream: up to `capacity` frames of tail into `buffer`,
    // their number in `written`; no when nothing more follows.
    virtual BOOL GetTail(void* buffer, std::int32_t capacity, std::int32_t* written) = 0;
    // Streaming stops (also at the start of a flush).
    virtual BOOL OnStop() = 0;

protected:
    ~IPlugInProcessor() = default;
};

// In-place and synth kinds: the buffer is changed where it lies.
struct IInPlaceProcessor : IPlugInProcessor {
    virtual BOOL Process(void* buffer, std::int32_t frames) = 0;

protected:
    ~IInPlaceProcessor() = default;
};

// Optional: processing that is told the frame position of the buffer's start.
struct IInPlaceProcessor2 : IInPlaceProcessor {
    VEXIL_INTERFACE_ID(IInPlaceProcessor2, "F22EA93E-1F81-4D97-8AB3-1DFD6FA7F9A6");
    using InterfaceBase = IUnknown;
    virtual BOOL ProcessAt(std::int64_t position, void* buffer, std::int32_t frames) = 0;

protected:
    ~IInPlaceProcessor2() = default;
};

// Buffer-to-buffer and async kinds: the plug-in writes output of a format of its own.
struct IOutputFormatProcessor : IPlugInProcessor {
    virtual BOOL IsOutputFormatSupported(const WAVEFORMATEX* format) = 0;
    virtual BOOL IsTransformSupported(const WAVEFORMATEX* input, const WAVEFORMATEX* output) = 0;
    virtual BOOL SetOutputFormat(const WAVEFORMATEX* format) = 0;
    // The most output frames `inputFrames` frames of input can become.
    virtual BOOL GetOutputFrames(std::int32_t inputFrames, std::int32_t* outputFrames) = 0;

protected:
    ~IOutputFormatProcessor() = default;
};

// Each input buffer becomes one output buffer: at most `capacity` frames into `output`, their
// number in `outputFrames` (preset to the capacity).
struct IBufToBufProcessor : IOutputFormatProcessor {
    virtual BOOL Process(const void* input, std::int32_t inputFrames, void* output,
                         std::int32_t capacity, std::int32_t* outputFrames) = 0;

protected:
    ~IBufToBufProcessor() = default;
};

// The plug-in takes the input samples itself and delivers output through the filter's output
// pin (GetDeliveryBuffer, Deliver, DeliverEndOfStream) whenever it likes, from any thread.
struct IAsyncProcessor : IOutputFormatProcessor {
    // Before streaming starts; the pin lives as long as the filter.
    virtual HRESULT SetOutputPin(CTransformOutputPin* pin) = 0;
    virtual BOOL ReceiveSample(IMediaSample* sample) = 0;
    // The input ended; the plug-in passes the end downstream itself.
    virtual BOOL OnEndOfStream() = 0;

protected:
    ~IAsyncProcessor() = default;
};

// The CPU meter every wrapper filter answers: processing time per second of
// audio processed, measured while timing is on.
struct IPlugInCpuMeter : IUnknown {
    VEXIL_INTERFACE_ID(IPlugInCpuMeter, "71118260-89D4-11D1-B2DE-444553540000");
    using InterfaceBase = IUnknown;
    virtual BOOL EnableTiming(BOOL on) = 0;
    virtual void ResetTiming() = 0;
    virtual float GetLoad() = 0;

protected:
    ~IPlugInCpuMeter() = default;
};

// ---- Property pages

// What the runtime's page host offers the page object: the page has changed.
struct IPageChangeSink {
    virtual HRESULT SetDirty() = 0;

protected:
    ~IPageChangeSink() = default;
};

// The page object a page factory makes. Window messages come as handle, message number and
// the two parameters (the window layer's types, passed as pointer-sized integers).
struct IPlugInPage : IUnknown {
    VEXIL_INTERFACE_ID(IPlugInPage, "B801CE21-67D7-11D0-953F-00AA00A76449");
    using InterfaceBase = IUnknown;
    virtual BOOL SetObject(IUnknown* object) = 0;
    virtual BOOL ReleaseObject() = 0;
    virtual std::intptr_t DialogProc(void* window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t lParam) = 0;
    virtual void OnActivate() = 0;
    // No keeps the page active.
    virtual BOOL OnDeactivate() = 0;
    virtual BOOL OnShow(std::int32_t command) = 0;
    virtual BOOL Apply() = 0;
    virtual BOOL OnObjectAttached() = 0;
    virtual void SetChangeSink(IPageChangeSink* sink) = 0;

protected:
    ~IPlugInPage() = default;
};

// Optional: a page object that makes its window itself instead of from a dialog template.
struct IPlugInPageWindow : IPlugInPage {
    VEXIL_INTERFACE_ID(IPlugInPageWindow, "B27846C0-2F49-11D1-9A70-00A0C90DA1EF");
    using InterfaceBase = IUnknown;
    virtual void* CreatePageWindow(void* parent) = 0;
    virtual void DestroyPageWindow() = 0;

protected:
    ~IPlugInPageWindow() = default;
};

// ---- The runtime's exports

#define BRINDLOR_API __attribute__((visibility("default")))

class BRINDLOR_API CActiveMovieManager {
public:
    static HRESULT AddFactory(IInPlaceFactory* factory);
    static HRESULT AddFactory(IBufToBufFactory* factory);
    static HRESULT AddFactory(IAsyncFactory* factory);
    static HRESULT AddFactory(ISynthFactory* factory);
    static HRESULT AddFactory(IPropPageFactory* factory);
    // Registers the classes that the module holding `module` (any address
    // inside it) added.
    static HRESULT RegisterServer(const void* module);
    static HRESULT UnregisterServer();
    static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);
    static HRESULT CanUnloadNow();

    CActiveMovieManager& operator=(const CActiveMovieManager&) { return *this; }
};

// Loads the module at `path`, runs its DllRegisterServer and unloads it: 1 when
// the entry point exists and succeeds, else 0.
extern "C" BRINDLOR_API int RegisterAX(const char* path);

// Exported for plug-in modules' entry points.
#define BRINDLOR_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
