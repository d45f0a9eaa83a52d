// The navigator's zoom levels as the track view frame sets them: horizontal levels 0 to 5 and
// vertical levels 0 to 2. The navigator pane implements it; the track view frame finds the pane
// by its run-time class and reaches it only through this interface. User-interface thread only.
#pragma once

class INavigatorZoom {
public:
    virtual void SetHorizontalZoom(int level) = 0;
    virtual int GetHorizontalZoom() const = 0;
    virtual void SetVerticalZoom(int level) = 0;
    virtual int GetVerticalZoom() const = 0;

protected:
    ~INavigatorZoom() = default;
};
