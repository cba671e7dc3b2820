#pragma once
// What the payment page shows: accepted payment methods with fees and limits, the top-up range and
// the plans on sale, passed on from the relay service in the front end's key style.
#include "base/json.h"
#include "base/json_record.h"

namespace orvane {

struct RelayContext;

const json_record::Shape& payment_checkout_info_shape();

// The service's data read as PaymentCheckoutInfo and rewritten with the front-end keys.
Json read_payment_checkout_info(const Json& data);

// GET /payment/checkout-info for the signed-in user.
Json fetch_payment_checkout_info(const RelayContext& relay);

}  // namespace orvane
