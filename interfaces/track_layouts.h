// ITrackLayout and ITrackLayoutFactory: the tablature and percussion notation
// layouts a track keeps. The data model owns one object of each kind per
// track but knows them only through this interface: it makes, copies,
// destroys and saves them. The notation views register the factory at
// start-up. User-interface thread.
#pragma once

struct IPersistStream;

class ITrackLayout {
public:
    // A new layout with the same fields; null when it cannot be made.
    virtual ITrackLayout* Clone() const = 0;
    virtual void Destroy() = 0;
    // The layout's persisted form (its own chunk), owned by the layout.
    virtual IPersistStream* GetPersist() = 0;

protected:
    ~ITrackLayout() = default;
};

class ITrackLayoutFactory {
public:
    virtual ITrackLayout* CreateTabLayout() = 0;
    virtual ITrackLayout* CreatePercLayout() = 0;

protected:
    ~ITrackLayoutFactory() = default;
};
