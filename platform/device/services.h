#pragma once

#include "platform/device/files.h"
#include "platform/device/http.h"
#include "platform/device/native.h"
#include "platform/device/sensors.h"

namespace sp {

// The device services a runtime reaches. The desktop device and the test fakes
// fill them in; the runtime puts its null object (null_services.h) where one
// is left out, so every pointer a module reads from Runtime::services() is set
// and no module checks for null.
struct Services {
    HttpClient* http { nullptr };
    FileStorage* files { nullptr };
    AccelerometerSource* accelerometer { nullptr };
    DeviceServices* device { nullptr };
    DeviceIdentifier* identifier { nullptr };
    SoundPlayer* sound { nullptr };
    AppLifecycle* lifecycle { nullptr };
    EventLog* events { nullptr };
};

} // namespace sp
