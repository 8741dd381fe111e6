/*
 * Runs the built-in operations that the page calls by name. The name is looked up in a constant
 * table of functions, and the one found receives the JSON arguments and the services it acts on:
 * window, page events, configuration and restart. No state is kept here between calls. Actions
 * answer JSON null, queries answer a boolean or a text, and a refused argument or a failed restart
 * comes back as a failed Result.
 */
#include "shell/builtin_operations.hpp"

#include <unordered_map>

namespace ventrel_lib::shell {

namespace {

using json = nlohmann::json;
using Operation = Result<json> (*)(const json& args, BuiltinServices& services);

json done() { return json(nullptr); }

// Gives the name as json rather than text so that the operations can return a failed result
// unchanged, their own return type being the same. Arguments that are not an object, an absent
// "event" and an "event" that is not a string all end in the same error.
Result<json> event_name(const json& args) {
    auto found = args.is_object() ? args.find("event") : args.end();
    if (!args.is_object() || found == args.end() || !found->is_string()) return fail("événement sans nom");
    return *found;
}

const std::unordered_map<std::string_view, Operation>& operations() {
    // Built at the first call and then shared. The keys are views on string literals, so they stay
    // valid as long as the table does.
    static const std::unordered_map<std::string_view, Operation> table = {
        {"plugin:window|show", [](const json&, BuiltinServices& s) -> Result<json> { s.window.reveal(); return done(); }},
        {"plugin:window|minimize",
         [](const json&, BuiltinServices& s) -> Result<json> { s.window.minimize(); return done(); }},
        {"plugin:window|toggle_maximize",
         [](const json&, BuiltinServices& s) -> Result<json> { s.window.toggle_maximize(); return done(); }},
        {"plugin:window|internal_toggle_maximize",
         [](const json&, BuiltinServices& s) -> Result<json> { s.window.toggle_maximize(); return done(); }},
        {"plugin:window|close", [](const json&, BuiltinServices& s) -> Result<json> { s.window.close(); return done(); }},
        {"plugin:window|start_dragging",
         [](const json&, BuiltinServices& s) -> Result<json> { s.window.start_move_drag(); return done(); }},
        {"plugin:window|is_maximized",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.window.is_maximized()); }},
        {"plugin:window|is_minimized",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.window.is_minimized()); }},
        {"plugin:window|is_visible",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.window.is_visible()); }},
        {"plugin:window|is_focused",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.window.is_focused()); }},
        {"plugin:window|is_fullscreen",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.window.is_fullscreen()); }},
        {"plugin:event|listen",
         [](const json& args, BuiltinServices& s) -> Result<json> {
             auto name = event_name(args);
             if (!name) return name;
             s.events.listen(name->get<std::string>());
             // The page gets back the handler it sent, or null if it sent none. value() throws on
             // anything but an object; event_name() has already ruled that out.
             return args.value("handler", json(nullptr));
         }},
        {"plugin:event|unlisten",
         [](const json& args, BuiltinServices& s) -> Result<json> {
             auto name = event_name(args);
             if (!name) return name;
             // Only the event name is passed on; nothing in the arguments tells one listener from
             // another here.
             s.events.unlisten(name->get<std::string>());
             return done();
         }},
        {"plugin:app|version",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.config.identity.version_text); }},
        {"plugin:app|name",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.config.identity.product_name); }},
        {"plugin:app|identifier",
         [](const json&, BuiltinServices& s) -> Result<json> { return json(s.config.identity.identifier); }},
        {"plugin:process|restart",
         [](const json&, BuiltinServices& s) -> Result<json> {
             // When the restart succeeds the window has already been told to close, and the page
             // is still answered with null.
             if (auto restarted = s.restart(); !restarted) return std::move(restarted).failure();
             return done();
         }},
    };
    return table;
}

}  // namespace

Result<nlohmann::json> run_builtin_operation(std::string_view operation, const nlohmann::json& args,
                                             BuiltinServices& services) {
    auto found = operations().find(operation);
    // An unknown name is an ordinary failure carrying that name, not an exception, so the caller
    // can report it.
    if (found == operations().end()) {
        return fail("opération non prise en charge par la coquille : " + std::string(operation));
    }
    return found->second(args, services);
}

}  // namespace ventrel_lib::shell
