/*
 * Turns a request header into either an immediate response or the route and handler that must
 * answer. Construction compiles each route once, with its pattern and Allow value; route then runs
 * the origin guard, and find_route tries the routes in table order. A match points into the
 * router's own table, so the router must outlive it.
 */
#include "loopback/router.hpp"

#include <utility>

#include "loopback/capture_parsing.hpp"
#include "loopback/cross_origin.hpp"
#include "loopback/origin_guard.hpp"
#include "loopback/replies.hpp"

namespace ventrel_lib::loopback {

namespace {

// A route with GET and POST gives « GET, HEAD, POST », in line with handler_for, which serves HEAD
// through GET.
std::string allow_header(const Route& route) {
    std::string allow;
    const auto add = [&](Method method) {
        if (!allow.empty()) allow += ", ";
        allow += std::string(bhttp::to_string(method));
    };
    for (const auto& entry : route.methods) {
        add(entry.method);
        if (entry.method == Method::get) add(Method::head);
    }
    return allow;
}

const Handler* handler_for(const Route& route, Method method) {
    const Method served = method == Method::head ? Method::get : method;
    for (const auto& entry : route.methods) {
        if (entry.method == served) return &entry.handler;
    }
    return nullptr;
}

Response method_not_allowed(const std::string& allow) {
    Response response = empty_reply(HttpStatus::method_not_allowed);
    response.set(bhttp::field::allow, allow);
    return response;
}

}  // namespace

// Only the first « ? » separates: « /a?b?c » gives the path « /a » and the query « b?c ».
RequestTarget split_target(std::string_view target) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return {target, {}};
    return {target.substr(0, question), target.substr(question + 1)};
}

Router::Router(std::vector<Route> routes) {
    routes_.reserve(routes.size());
    for (auto& route : routes) {
        // Pattern and Allow value are both taken from the route before it is moved into the table.
        PathPattern pattern(route.pattern);
        std::string allow = allow_header(route);
        routes_.push_back({std::move(route), std::move(pattern), std::move(allow)});
    }
}

Routing Router::route(const RequestHeader& header) const {
    // A refusal leaves as the guard built it, without passing through open_to_other_origins.
    if (auto refusal = origin_guard(header)) return std::move(*refusal);
    Routing routing = find_route(header);
    if (auto* immediate = std::get_if<Response>(&routing)) open_to_other_origins(*immediate);
    return routing;
}

Routing Router::find_route(const RequestHeader& header) const {

    const RequestTarget target = split_target(header.target());
    for (const auto& compiled : routes_) {
        auto raw_captures = compiled.pattern.match(target.path);
        if (!raw_captures) continue;

        const Handler* handler = handler_for(compiled.route, header.method());
        // The first route whose path matches decides: a later one with the same path is not tried
        // for another method.
        if (handler == nullptr) return method_not_allowed(compiled.allow);

        MatchedRoute matched{&compiled.route, handler, {}, {}};
        for (std::string_view raw : *raw_captures) {
            // Decoding comes after matching, so an encoded slash stays inside its segment instead
            // of splitting it.
            auto text = decode_capture(raw);
            if (!text) return plain_text_reply(HttpStatus::bad_request, text.error());
            if (compiled.route.captures == Captures::Unsigned32) {
                auto number = parse_u32_capture(*text);
                if (!number) return plain_text_reply(HttpStatus::bad_request, number.error());
                matched.numbers.push_back(*number);
            }
            matched.captures.push_back(std::move(text).value());
        }
        return matched;
    }
    return empty_reply(HttpStatus::not_found);
}

}  // namespace ventrel_lib::loopback
