#pragma once

// A certificate authority made at test time, and a certificate for 127.0.0.1
// signed by it, written with the openssl tool into a folder the test owns:
// FOLDER/ca.pem, FOLDER/server.pem and FOLDER/server.key.

#include <cstdlib>
#include <string>

namespace sp::test {

inline bool make_test_authority(std::string const& folder)
{
    std::string const quiet = " >/dev/null 2>&1";
    std::string const key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string const steps[] = {
        "printf 'subjectAltName=IP:127.0.0.1\\n' > " + folder + "/ext.txt",
        "openssl req -x509" + key + " -keyout " + folder + "/ca.key -out " + folder
            + "/ca.pem -days 1 -subj /CN=starpick-test-ca" + quiet,
        "openssl req" + key + " -keyout " + folder + "/server.key -out " + folder + "/server.csr -subj /CN=127.0.0.1"
            + quiet,
        "openssl x509 -req -in " + folder + "/server.csr -CA " + folder + "/ca.pem -CAkey " + folder
            + "/ca.key -CAcreateserial -days 1 -extfile " + folder + "/ext.txt -out " + folder + "/server.pem" + quiet,
    };
    for (auto const& step : steps) {
        if (std::system(step.c_str()) != 0)
            return false;
    }
    return true;
}

} // namespace sp::test
