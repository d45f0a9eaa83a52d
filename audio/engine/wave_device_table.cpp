#include "audio/engine/wave_device_table.h"

CWaveDeviceTable& GetWaveDeviceTable() {
    static CWaveDeviceTable table;
    return table;
}
