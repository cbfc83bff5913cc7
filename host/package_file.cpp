// The downloaded package: written to the shared documents storage, then handed
// to the system's installer.

#include "host/host.h"

#include "platform/runtime.h"

namespace starpick {

void Host::writePackageFile(std::vector<std::uint8_t> fileData, std::function<void(sp::Result<void>)> written)
{
    auto& files = *runtime().services().files;
    files.write_bytes_async(sp::FileStorage::Root::Documents, "star/starupdata.apk", std::move(fileData),
        sp::guarded(this, [this, written](sp::Result<void> result) {
            auto& device = *runtime().services().device;
            if (result)
                device.install_package(device.shared_folder("star") + "/starupdata.apk");
            else
                runtime().debug("package: " + result.error().message);
            if (written)
                written(std::move(result));
        }));
}

} // namespace starpick
