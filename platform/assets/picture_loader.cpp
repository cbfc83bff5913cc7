#include "platform/assets/picture_loader.h"

#include "platform/assets/image_decode.h"

#include <string_view>

namespace sp {

RequestId load_picture(HttpClient* http, std::string const& url, PictureDone done)
{
    // Messages name the picture by its place only: an address may carry a query.
    std::string where = "picture " + url.substr(0, url.find('?'));
    if (!http) {
        done(Error { where + ": no network service" });
        return 0;
    }
    return http->get_bytes(url, {}, [where, done = std::move(done)](Result<std::vector<std::uint8_t>> bytes) {
        if (!bytes) {
            done(Error { where + ": " + bytes.error().message });
            return;
        }
        std::string_view view(reinterpret_cast<char const*>(bytes->data()), bytes->size());
        done(decode_image(view, where));
    });
}

} // namespace sp
