#pragma once

// Registre des valeurs gérées du processus, une par type, remises aux commandes par type.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace ventrel_lib::app_context {

class ManagedState {
public:
    // Enregistre la valeur ; si une valeur de ce type existe déjà, elle reste et la nouvelle est
    // abandonnée (réponse false).
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard guard(mutex_);
        return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }

    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard guard(mutex_);
        auto found = values_.find(std::type_index(typeid(T)));
        if (found == values_.end()) return nullptr;
        return std::static_pointer_cast<T>(found->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace ventrel_lib::app_context
