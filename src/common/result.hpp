/*
 * Carries either a value or an error out of a fallible step, with both sides built by implicit
 * conversion so that a function can simply return its value or fail(...). Failure is a thin
 * wrapper that marks an error, which keeps the two apart even when value and error are both
 * strings. Callers test ok() before reading either side.
 */
#pragma once

// Résultat d'une étape faillible : la valeur, ou un message (en français) qui nomme l'étape.
// Aucune exception ne franchit la frontière d'un module : les échecs voyagent comme valeurs.

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ventrel_lib {

template <class E>
struct Failure {
    E error;
};

inline Failure<std::string> fail(std::string message) { return {std::move(message)}; }

template <class E>
Failure<E> fail_with(E error) {
    return {std::move(error)};
}

template <class T>
struct is_failure : std::false_type {};
template <class E>
struct is_failure<Failure<E>> : std::true_type {};

template <class T, class E = std::string>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Failure and Result itself are excluded because some value types accept almost anything;
    // without this, a returned failure could be stored as a value.
    template <class U>
        requires(std::constructible_from<T, U &&> && !is_failure<std::remove_cvref_t<U>>::value &&
                 !std::same_as<std::remove_cvref_t<U>, Result>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    // Alternatives are chosen by index, not by type, so Result<std::string> with a string error
    // stays unambiguous.
    template <class G>
        requires std::constructible_from<E, G &&>
    Result(Failure<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool ok() const { return state_.index() == 0; }
    // Reports success, not the value: a Result<bool> holding false still tests true.
    explicit operator bool() const { return ok(); }

    // Reading the side that is not held throws std::bad_variant_access.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // Reprend l'échec tel quel, pour le transmettre à un appelant d'un autre type de résultat.
    Failure<E> failure() const& { return {error()}; }
    Failure<E> failure() && { return {std::move(*this).error()}; }

private:
    std::variant<T, E> state_;
};

// With no value to store, an empty optional means success, so a default-constructed result is a
// success. Here error() and failure() require a failed result: they dereference the optional
// unchecked.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;

    template <class G>
        requires std::constructible_from<E, G &&>
    Result(Failure<G> failure) : error_(std::move(failure.error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }

    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

    Failure<E> failure() const& { return {*error_}; }
    Failure<E> failure() && { return {std::move(*error_)}; }

private:
    std::optional<E> error_;
};

using Status = Result<void>;

inline Status success() { return {}; }

}  // namespace ventrel_lib
