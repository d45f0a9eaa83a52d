// The product registry key: "Software\Quorvane Music Software\<name>\<version>", filled once
// when the application object is built, and CMeklaRegKey, a key opened below it. UI thread.
#pragma once

#include "foundation/settings/reg_key.h"

// Fills the product key path from the application's name and version.
void BuildProductRegKeys(LPCWSTR appName, LPCWSTR version);
// The product key path (the template with "APPNAME" and "APPVERSION" until it is built).
const CString& GetProductRegKeyPath();

class CMeklaRegKey : public CRegKeyBase {
public:
    // Opens (or with create 1 creates) productKey\subkey below the root of `root`.
    CMeklaRegKey(LPCWSTR subkey, int create, int root, BOOL force);
};
