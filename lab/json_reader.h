// A strict reader of one JSON document, for `readback-lab compare`: objects keep their members'
// order, numbers are doubles, strings are UTF-8 (\u escapes included, surrogate pairs joined).
// Never throws; a fault is answered with its byte offset. Nesting deeper than MAX_JSON_DEPTH
// is refused, so a hostile file cannot exhaust the stack.
//     JsonValue document;
//     std::string fault;
//     if (!readJson(text, document, fault)) { ... "not valid JSON: " + fault ... }
//     const JsonValue* size = document.member("results")->items[0].member("size");
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int MAX_JSON_DEPTH = 64;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;                            // array
    std::vector<std::pair<std::string, JsonValue>> members;  // object, in order

    // Out of line: a pair holding this type may only be destroyed once the type is complete,
    // which an implicit, inline destructor does not wait for under every compiler.
    JsonValue();
    JsonValue(const JsonValue&);
    JsonValue(JsonValue&&) noexcept;
    JsonValue& operator=(const JsonValue&);
    JsonValue& operator=(JsonValue&&) noexcept;
    ~JsonValue();

    // The member of that name, or null (also when this is not an object).
    const JsonValue* member(std::string_view name) const;
};

bool readJson(std::string_view text, JsonValue& document, std::string& fault);
