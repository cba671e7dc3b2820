/*
 * Describes the payment page's data as record shapes and reads the relay answer through them. Each
 * shape entry pairs a service key in snake_case with the front-end key in camelCase, its kind and
 * its presence, and `decode_relay_record` rewrites the data under the front-end keys or throws a
 * JSON `AppError`. The shapes are function-local statics, built once on first use and alive until
 * the program ends, which lets the checkout shape hold plain pointers to the method and plan
 * shapes. `fetch_payment_checkout_info` only adds the GET; its data goes through the same reading
 * as data already in hand.
 */
#include "zelk_api/payment_checkout.h"

#include "zelk_api/relay_records.h"
#include "zelk_api/relay_request.h"

namespace orvane {

using json_record::Kind;
using json_record::Presence;
using json_record::Shape;

namespace {

// One accepted payment method: its fee rate and limits are numbers the service must send; only
// `display_name` may be absent, reading as "".
const Shape& method_shape() {
  static const Shape shape{"PaymentMethodLimit",
                           {
                               {{"payment_type"}, "paymentType", Kind::Text},
                               {{"display_name"}, "displayName", Kind::Text, Presence::Defaulted, ""},
                               {{"currency"}, "currency", Kind::Text},
                               {{"fee_rate"}, "feeRate", Kind::F64},
                               {{"daily_limit"}, "dailyLimit", Kind::F64},
                               {{"single_min"}, "singleMin", Kind::F64},
                               {{"single_max"}, "singleMax", Kind::F64},
                           }};
  return shape;
}

// One plan on sale. `original_price` and the three spending limits are optional, `features`
// defaults to an empty list, and `rate_multiplier` to 1.0, so a plan sent without it reads as
// `rateMultiplier` 1.0.
const Shape& plan_shape() {
  static const Shape shape{"SubscriptionPlan",
                           {
                               {{"id"}, "id", Kind::I64},
                               {{"group_id"}, "groupId", Kind::I64},
                               {{"group_platform"}, "groupPlatform", Kind::Text, Presence::Defaulted, ""},
                               {{"group_name"}, "groupName", Kind::Text, Presence::Defaulted, ""},
                               {{"name"}, "name", Kind::Text},
                               {{"description"}, "description", Kind::Text, Presence::Defaulted, ""},
                               {{"price"}, "price", Kind::F64},
                               {{"original_price"}, "originalPrice", Kind::F64, Presence::Optional},
                               {{"currency"}, "currency", Kind::Text, Presence::Defaulted, ""},
                               {{"validity_days"}, "validityDays", Kind::I64},
                               {{"validity_unit"}, "validityUnit", Kind::Text},
                               {{"features"}, "features", Kind::TextList, Presence::Defaulted, Json::array()},
                               {{"daily_limit_usd"}, "dailyLimitUsd", Kind::F64, Presence::Optional},
                               {{"weekly_limit_usd"}, "weeklyLimitUsd", Kind::F64, Presence::Optional},
                               {{"monthly_limit_usd"}, "monthlyLimitUsd", Kind::F64, Presence::Optional},
                               {{"rate_multiplier"}, "rateMultiplier", Kind::F64, Presence::Defaulted, 1.0},
                           }};
  return shape;
}

}  // namespace

const Shape& payment_checkout_info_shape() {
  static const Shape shape{"PaymentCheckoutInfo",
                           {
                               {{"methods"}, "methods", Kind::RecordList, Presence::Required, nullptr, &method_shape()},
                               {{"global_min"}, "globalMin", Kind::F64},
                               {{"global_max"}, "globalMax", Kind::F64},
                               {{"plans"}, "plans", Kind::RecordList, Presence::Required, nullptr, &plan_shape()},
                               {{"balance_disabled"}, "balanceDisabled", Kind::Bool},
                               {{"balance_recharge_multiplier"}, "balanceRechargeMultiplier", Kind::F64},
                               {{"subscription_usd_to_cny_rate"}, "subscriptionUsdToCnyRate", Kind::F64},
                               {{"recharge_fee_rate"}, "rechargeFeeRate", Kind::F64},
                               {{"help_text"}, "helpText", Kind::Text, Presence::Defaulted, ""},
                               {{"help_image_url"}, "helpImageUrl", Kind::Text, Presence::Defaulted, ""},
                           }};
  return shape;
}

Json read_payment_checkout_info(const Json& data) { return decode_relay_record(data, payment_checkout_info_shape()); }

Json fetch_payment_checkout_info(const RelayContext& relay) {
  return read_payment_checkout_info(request_relay_data(relay, RelayRequest::get("/payment/checkout-info")));
}

}  // namespace orvane
