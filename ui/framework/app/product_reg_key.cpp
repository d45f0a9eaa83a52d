/*
 * Holds one process-wide registry path in a function-local static, which BuildProductRegKeys
 * replaces and later CMeklaRegKey objects open their subkeys under.
 */
#include "ui/framework/app/product_reg_key.h"

namespace {

CString& productKey() {
    static CString key(u"Software\\Quorvane Music Software\\APPNAME\\APPVERSION");
    return key;
}

}  // namespace

void BuildProductRegKeys(LPCWSTR appName, LPCWSTR version) {
    // Each call starts from a fresh template; a null argument leaves an empty path component.
    CString key(u"Software\\Quorvane Music Software\\APPNAME\\APPVERSION");
    key.Replace(u"APPNAME", appName ? appName : u"");
    key.Replace(u"APPVERSION", version ? version : u"");
    productKey() = key;
}

const CString& GetProductRegKeyPath() { return productKey(); }

CMeklaRegKey::CMeklaRegKey(LPCWSTR subkey, int create, int root, BOOL force)
    : CRegKeyBase(GetProductRegKeyPath(), subkey, create, root, force) {}
