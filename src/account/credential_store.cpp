/*
 * Builds keyring entry names from a fixed prefix for each token kind and the user id.
 */
#include "account/credential_store.hpp"

namespace ventrel_lib::account {

std::string access_token_entry(std::string_view user_id) { return "ventrel-access-" + std::string(user_id); }

std::string refresh_token_entry(std::string_view user_id) { return "ventrel-refresh-" + std::string(user_id); }

}  // namespace ventrel_lib::account
