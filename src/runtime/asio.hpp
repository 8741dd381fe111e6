#pragma once

// Asio de Boost 1.74 compilé en C++20 par GCC 12 a besoin de <utility> avant lui.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ventrel_lib::runtime {

namespace asio = boost::asio;

template <class T>
using Task = asio::awaitable<T>;

}  // namespace ventrel_lib::runtime
