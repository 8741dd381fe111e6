/*
 * Turns an account error into JSON, with the code first because ordered_json keeps insertion
 * order.
 */
#include "account/account_error.hpp"

namespace ventrel_lib::account {

nlohmann::ordered_json account_error_json(const AccountError& error) {
    nlohmann::ordered_json value;
    value["code"] = error.code;
    value["message"] = error.message;
    return value;
}

}  // namespace ventrel_lib::account
