#include "ui/framework/props/prop_settings.h"

CPropDisplaySettings& GetPropDisplaySettings() {
    static CPropDisplaySettings settings;
    return settings;
}
