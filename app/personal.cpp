/*
 * Names the five sendPrize query parameters that are treated as personal.
 */
#include "app/personal.h"

namespace starpick {

std::vector<std::string> personal_parameters()
{
    return { "sendPrize.receiver", "sendPrize.receiverEmail", "sendPrize.address", "sendPrize.contact",
        "sendPrize.postcode" };
}

} // namespace starpick
