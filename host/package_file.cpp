// The downloaded package: written to the shared documents storage, then handed
// to the system's installer.

#include "host/host.h"

#include "platform/runtime.h"

namespace starpick {

namespace {

constexpr char const* package_path = "star/starupdata.apk";

} // namespace

sp::Result<std::unique_ptr<sp::FileSink>> Host::openPackageFile()
{
    return runtime().services().files->open_sink(sp::FileStorage::Root::Documents, package_path);
}

void Host::writePackageFile(sp::Download download, std::function<void(sp::Result<void>)> written)
{
    sp::Result<void> result = download.file ? download.file->commit() : sp::Error { "package: no file" };
    auto& device = *runtime().services().device;
    if (result)
        device.install_package(device.shared_folder("star") + "/starupdata.apk");
    else
        runtime().debug("package: " + result.error().message);
    // Told on a later step, as a write off the loop thread would be.
    runtime().loop().post(sp::guarded(this, [written, result] {
        if (written)
            written(result);
    }));
}

void Host::writePackageFile(std::vector<std::uint8_t> fileData, std::function<void(sp::Result<void>)> written)
{
    auto& files = *runtime().services().files;
    files.write_bytes_async(sp::FileStorage::Root::Documents, package_path, std::move(fileData),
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
