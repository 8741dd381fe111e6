/*
 * Stores, reads and removes one secret per entry name through libsecret's synchronous calls, which
 * block until the service answers. The three operations find an entry by the same schema and
 * attribute, so these must stay identical across them. Each call's GError goes to an owning
 * pointer straight away, then becomes a failure text through refusal.
 */
#include "account/secret_service_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace ventrel_lib::account {

namespace {

// The value initialisation matters: libsecret reads attributes until it meets a null name, which
// the zeroed slot after the first one provides. The schema name takes part in matching, so
// renaming it would hide entries already stored.
const SecretSchema& token_schema() {
    static const SecretSchema schema = [] {
        SecretSchema built{};
        built.name = SECRET_SCHEMA_NAME;
        built.flags = SECRET_SCHEMA_NONE;
        built.attributes[0] = {SECRET_ENTRY_ATTRIBUTE, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return built;
    }();
    return schema;
}

struct ErrorFree {
    // unique_ptr skips its deleter for a null pointer, so the no-error case never reaches
    // g_error_free.
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// secret_password_free efface la mémoire du secret avant de la rendre.
struct PasswordFree {
    void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

// Le message de libsecret ne contient jamais le secret : il peut être rendu tel quel.
Failure<std::string> refusal(const char* step, const std::string& entry, const GError* error) {
    return fail(std::string("trousseau du système, ") + step + " de « " + entry +
                " »: " + (error != nullptr ? error->message : "refusé sans message"));
}

}  // namespace

Status SecretServiceStore::store(std::string_view entry, std::string_view secret) {
    // libsecret expects null-terminated strings, which a string_view does not guarantee, hence the
    // copies.
    const std::string name(entry);
    const std::string label = "Ventrel : " + name;
    const std::string text(secret);
    GError* raw_error = nullptr;
    // The attribute list is variadic and must end with a null pointer. An item with the same
    // attributes is replaced.
    const gboolean stored = secret_password_store_sync(&token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       text.c_str(), nullptr, &raw_error, SECRET_ENTRY_ATTRIBUTE,
                                                       name.c_str(), nullptr);
    ErrorPtr error(raw_error);
    if (!stored) return refusal("enregistrement", name, error.get());
    return success();
}

Result<std::optional<std::string>> SecretServiceStore::read(std::string_view entry) {
    const std::string name(entry);
    GError* raw_error = nullptr;
    PasswordPtr password(secret_password_lookup_sync(&token_schema(), nullptr, &raw_error, SECRET_ENTRY_ATTRIBUTE,
                                                     name.c_str(), nullptr));
    ErrorPtr error(raw_error);
    // Null is returned both on failure and for a missing entry, so the error has to be tested
    // before the password.
    if (error) return refusal("lecture", name, error.get());
    if (!password) return std::optional<std::string>();
    return std::optional<std::string>(password.get());
}

Status SecretServiceStore::remove(std::string_view entry) {
    const std::string name(entry);
    GError* raw_error = nullptr;
    // Faux sans erreur : rien à retirer, ce qui est l'état voulu.
    (void)secret_password_clear_sync(&token_schema(), nullptr, &raw_error, SECRET_ENTRY_ATTRIBUTE, name.c_str(),
                                     nullptr);
    ErrorPtr error(raw_error);
    if (error) return refusal("suppression", name, error.get());
    return success();
}

}  // namespace ventrel_lib::account
