#pragma once

// Cache le moins récemment utilisé borné en octets, sans verrou (son propriétaire le garde) :
// rasters décodés et tuiles rendues du relief.

#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace ventrel_lib::oaci_data {

template <class Key, class Value>
class ByteBoundedLru {
public:
    explicit ByteBoundedLru(std::uint64_t limit) : limit_(limit) {}

    // Une réussite passe la clé en dernière position.
    std::shared_ptr<const Value> get(const Key& key) {
        const auto found = map_.find(key);
        if (found == map_.end()) return nullptr;
        order_.splice(order_.end(), order_, found->second.position);
        return found->second.value;
    }

    // Remplace l'entrée de la clé puis évince les plus anciennes tant que le total dépasse la
    // limite ; la nouvelle reste, même seule au-delà de la limite.
    void insert(const Key& key, std::shared_ptr<const Value> value, std::uint64_t cost) {
        if (const auto found = map_.find(key); found != map_.end()) {
            subtract(found->second.cost);
            order_.erase(found->second.position);
            map_.erase(found);
        }
        order_.push_back(key);
        bytes_ = cost > std::numeric_limits<std::uint64_t>::max() - bytes_ ? std::numeric_limits<std::uint64_t>::max()
                                                                            : bytes_ + cost;
        map_.emplace(key, Entry{std::move(value), cost, std::prev(order_.end())});
        while (bytes_ > limit_ && map_.size() > 1 && !order_.empty()) {
            const auto oldest = map_.find(order_.front());
            order_.pop_front();
            if (oldest == map_.end()) continue;
            subtract(oldest->second.cost);
            map_.erase(oldest);
        }
    }

    void clear() {
        map_.clear();
        order_.clear();
        bytes_ = 0;
    }

    std::uint64_t bytes() const { return bytes_; }
    std::size_t size() const { return map_.size(); }

private:
    struct Entry {
        std::shared_ptr<const Value> value;
        std::uint64_t cost;
        typename std::list<Key>::iterator position;
    };

    void subtract(std::uint64_t cost) { bytes_ = cost > bytes_ ? 0 : bytes_ - cost; }

    std::uint64_t limit_;
    std::uint64_t bytes_ = 0;
    std::list<Key> order_;
    std::map<Key, Entry> map_;
};

}  // namespace ventrel_lib::oaci_data
