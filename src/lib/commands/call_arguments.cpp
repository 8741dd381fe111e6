/*
 * Parses call arguments into a JSON tree and notes which objects repeat a member name, something
 * the finished tree no longer shows. The parser sends its events to RepeatedMemberSax, which
 * updates its stack of open containers and forwards each event to the library's own tree builder.
 * The builder writes straight into args.object, so that object must outlive the handler.
 */
#include <vector>

#include "lib/commands/command_call.hpp"

namespace ventrel_lib::commands {

namespace {

using json = nlohmann::json;

// Construit l'arbre comme le lecteur standard et relève les membres répétés d'un objet.
class RepeatedMemberSax {
public:
    // false turns off the builder's exceptions: a syntax error then makes sax_parse return false.
    explicit RepeatedMemberSax(json& result) : dom_(result, false) {}

    bool null() { return value_seen() && dom_.null(); }
    bool boolean(bool v) { return value_seen() && dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return value_seen() && dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value_seen() && dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return value_seen() && dom_.number_float(v, s);
    }
    bool string(json::string_t& v) { return value_seen() && dom_.string(v); }
    bool binary(json::binary_t& v) { return value_seen() && dom_.binary(v); }

    bool start_object(std::size_t n) {
        open(true);
        return dom_.start_object(n);
    }
    bool key(json::string_t& k) {
        Container& top = stack_.back();
        // The pointer recorded is that of the object, not of the member: {"a":{"b":1,"b":2}}
        // records "/a", and a repeat at the root records "".
        if (!top.keys.insert(k).second) repeated_.insert(top.pointer);
        // Copied before the builder gets k by non-const reference; child_pointer needs it if the
        // value is a container.
        top.last_key = k;
        return dom_.key(k);
    }
    bool end_object() {
        stack_.pop_back();
        return dom_.end_object();
    }
    bool start_array(std::size_t n) {
        open(false);
        return dom_.start_array(n);
    }
    bool end_array() {
        stack_.pop_back();
        return dom_.end_array();
    }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(position, token, e);
    }

    std::set<std::string> take_repeated() { return std::move(repeated_); }

private:
    // One open object or array. keys and last_key serve objects; index is the position of an
    // array's next element.
    struct Container {
        bool is_object;
        std::string pointer;
        std::set<std::string> keys;
        std::string last_key;
        std::size_t index = 0;
    };

    // Pointeur JSON de l'élément qui commence, au sens RFC 6901.
    std::string child_pointer() {
        if (stack_.empty()) return "";
        Container& parent = stack_.back();
        // Containers advance the index here, scalars in value_seen: in [1,{}] the 1 moves it to 1,
        // so the object gets "/1".
        if (!parent.is_object) return parent.pointer + "/" + std::to_string(parent.index++);
        std::string escaped;
        // Escaping character by character keeps an inserted ~ from being escaped again: "a/b~c"
        // becomes "a~1b~0c".
        for (char c : parent.last_key) {
            if (c == '~') escaped += "~0";
            else if (c == '/') escaped += "~1";
            else escaped += c;
        }
        return parent.pointer + "/" + escaped;
    }

    void open(bool is_object) {
        // Computed before the push, while the top of the stack is still the parent.
        std::string pointer = child_pointer();
        stack_.push_back(Container{is_object, std::move(pointer), {}, {}, 0});
    }

    // Returns true so that the && in the callers goes on to the builder, whose result decides.
    bool value_seen() {
        if (!stack_.empty() && !stack_.back().is_object) ++stack_.back().index;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::vector<Container> stack_;
    std::set<std::string> repeated_;
};

}  // namespace

Result<CallArguments> parse_call_arguments(std::string_view text) {
    CallArguments args;
    RepeatedMemberSax sax(args.object);
    try {
        if (!json::sax_parse(text.begin(), text.end(), &sax)) return fail("arguments JSON illisibles");
    } catch (const json::exception& e) {
        return fail(std::string("arguments JSON illisibles: ") + e.what());
    }
    // Reached only after a complete parse; on failure the partial tree and the recorded pointers
    // are dropped.
    args.objects_with_repeated_members = sax.take_repeated();
    return args;
}

}  // namespace ventrel_lib::commands
