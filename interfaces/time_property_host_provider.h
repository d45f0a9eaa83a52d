// ITimePropertyHostProvider: what a document hands to the time properties so
// that they can reach the project's time conversions. The host may be null
// (no project yet) and is fetched anew for every conversion, so a property
// built before its project exists works once it does.
// User-interface thread.
#pragma once

class ITimePropertyHost;

class ITimePropertyHostProvider {
public:
    virtual ITimePropertyHost* GetTimePropertyHost() = 0;

protected:
    ~ITimePropertyHostProvider() = default;
};
