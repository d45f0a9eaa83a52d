// IDrumMapManager: the one modeless drum map manager window that the main frame keeps. The MIDI
// editing views implement it and register its creator at start-up (SetDrumMapManagerCreator);
// the main frame, which ranks below them, makes it on its command and relays its private
// message to it. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system/win_scalars.h"

// The window layer's window handle, by name only: the interfaces rank below it.
struct HWND__;
class IProjectDocument;

class IDrumMapManager {
public:
    virtual ~IDrumMapManager() = default;
    // The dialog's window; null once it is gone.
    virtual HWND__* GetWindowHandle() const = 0;
    // The document the dialog edits the drum maps of.
    virtual IProjectDocument* GetDocument() const = 0;
    // Shows the window and brings it to the front.
    virtual void ShowManager() = 0;
    // Drum map contents changed elsewhere (hint 34): the lists are refilled.
    virtual void OnDocNotify(std::int32_t hint) = 0;
    // Makes the map at the index current; FALSE outside the project's maps.
    virtual BOOL ShowMap(std::int32_t index) = 0;
};

class IDrumMapManagerCreator {
public:
    // Makes the dialog and its window for the document on the map at `mapIndex`, owned by
    // `owner`, which hears its close request; null when the window cannot be made.
    virtual std::unique_ptr<IDrumMapManager> CreateDrumMapManager(IProjectDocument* document,
                                                                  std::int32_t mapIndex,
                                                                  HWND__* owner) = 0;

protected:
    ~IDrumMapManagerCreator() = default;
};

namespace drum_map_manager_detail {
inline IDrumMapManagerCreator*& Registered() {
    static IDrumMapManagerCreator* creator = nullptr;
    return creator;
}
}  // namespace drum_map_manager_detail

// Null unregisters.
inline void SetDrumMapManagerCreator(IDrumMapManagerCreator* creator) {
    drum_map_manager_detail::Registered() = creator;
}
inline IDrumMapManagerCreator* GetDrumMapManagerCreator() {
    return drum_map_manager_detail::Registered();
}

// The main window's message to and about the manager: lParam 34 passes a drum map change on to
// it, -1 closes it, 0 shows the map whose index is wParam.
inline constexpr UINT kDrumMapManagerMessage = 0x806D;
inline constexpr UINT kDrumMapManagerCommand = 33758;
