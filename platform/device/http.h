#pragma once

#include "base/result.h"
#include "platform/device/files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sp {

using RequestId = std::uint64_t;

// A body streamed into a file: its length, its SHA-256 (64 lower-case hex
// digits) and the file, written and flushed but not yet committed.
struct Download {
    std::int64_t size { 0 };
    std::string sha256 {};
    std::unique_ptr<FileSink> file {};
};

// HTTP GET. Replies and progress reports are delivered on the loop thread.
// Transport failures and replies with status 400 and above are failures.
// A text reply served as `text/html` is a web page (a captive portal, a
// proxy's error page), never a reply of the app's server: its text is
// delivered empty, which no reading of a reply takes for one.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    using TextDone = std::function<void(Result<std::string>)>;
    using BytesDone = std::function<void(Result<std::vector<std::uint8_t>>)>;
    // Bytes received so far and the total length, or -1 when the server gave none.
    using Progress = std::function<void(std::int64_t received, std::int64_t total)>;
    using FileDone = std::function<void(Result<Download>)>;

    // Requests `url` and delivers the body as text.
    virtual RequestId get_text(std::string const& url, TextDone done) = 0;
    // Requests `url`, reporting progress while the body streams in, then delivers it.
    virtual RequestId get_bytes(std::string const& url, Progress progress, BytesDone done) = 0;
    // Requests `url` and streams the body into `file` as it arrives, reporting
    // progress, so that no more than a piece of it is ever held in memory. On a
    // failure the file is dropped, which leaves nothing behind.
    virtual RequestId get_file(std::string const& url, std::unique_ptr<FileSink> file, Progress progress, FileDone done)
        = 0;
    // Drops a request: none of its handlers runs afterwards.
    virtual void cancel(RequestId id) = 0;
};

} // namespace sp
