#pragma once

#include "base/result.h"
#include "platform/device/http.h"
#include "platform/display/graphics.h"

#include <functional>
#include <memory>
#include <string>

namespace sp {

// Loading a picture from an address: the bytes come through the device's HTTP
// client and are decoded as JPEG or PNG. Finishes asynchronously, on the loop
// thread, like every reply.
using PictureDone = std::function<void(Result<std::shared_ptr<Image const>>)>;

// Requests the picture at `url` and hands it, or why it failed, to `done`.
// With no HTTP client `done` runs at once with a failure. The id cancels the
// request through the same client.
RequestId load_picture(HttpClient* http, std::string const& url, PictureDone done);

} // namespace sp
