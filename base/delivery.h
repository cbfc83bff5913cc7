#pragma once

namespace sp {

// How the winner of a prize claims it; the numbers are the ones the app's
// protocol and the database carry.
enum class DeliveryKind : int {
    Short = 1, // name, mobile number and e-mail address only
    Full = 2, // also postcode and postal address
};

} // namespace sp
