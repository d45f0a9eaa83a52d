// ITrackLayout and ITrackLayoutFactory: the tablature and percussion notation
// layouts a track keeps. The data model owns one object of each kind per
// track but knows them only through this interface: it makes, copies,
// destroys and saves them; the tablature layout also answers ITabLayout.
// The notation views register the factory at start-up. User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system/win_scalars.h"

struct IPersistStream;

class ITrackLayout {
public:
    // A new layout with the same fields; null when it cannot be made.
    virtual ITrackLayout* Clone() const = 0;
    virtual void Destroy() = 0;
    // The layout's persisted form (its own chunk), owned by the layout.
    virtual IPersistStream* GetPersist() = 0;
    // Takes the fields of an image in the form older work files keep for
    // this kind of layout; FALSE when the image is refused (the layout may
    // then hold part of it). Layouts without such a form refuse every image.
    virtual BOOL LoadLegacyImage(const std::uint8_t* image, std::size_t size) {
        (void)image, (void)size;
        return FALSE;
    }

protected:
    ~ITrackLayout() = default;
};

// What the note dialogs read of a tablature layout: its switch (a layout that is off counts as
// none), its strings with their open pitches, its highest fret and the fret a key sounds at.
class ITabLayout {
public:
    virtual BOOL IsTabOn() const = 0;
    virtual std::int32_t GetStringCount() const = 0;
    // 0 for a string outside 1..count.
    virtual std::int32_t GetOpenPitch(std::int32_t string) const = 0;
    virtual std::int32_t GetHighestFret() const = 0;
    // The fret at which the key sounds on the string; -1 when it cannot (no such string, a key
    // below the open string, a fret above the highest).
    virtual std::int32_t GetFret(std::int32_t key, std::int32_t string) const = 0;

protected:
    ~ITabLayout() = default;
};

class ITrackLayoutFactory {
public:
    virtual ITrackLayout* CreateTabLayout() = 0;
    virtual ITrackLayout* CreatePercLayout() = 0;

protected:
    ~ITrackLayoutFactory() = default;
};
