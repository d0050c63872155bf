// A strict reader of one JSON document, for `readback-lab compare`: objects keep their members'
// order, numbers are doubles, strings are UTF-8 (\u escapes included, surrogate pairs joined).
// Never throws; a fault is answered with its byte offset. Refused besides the grammar's
// faults: invalid UTF-8, an object's member name given twice, nesting deeper than
// MAX_JSON_DEPTH (a hostile file cannot exhaust the stack) and more than MAX_JSON_VALUES values
// (nor the memory: a value takes about a hundred bytes). Linear in the text's length.
//     JsonValue document;
//     std::string fault;
//     if (!readJson(text, document, fault)) { ... "not valid JSON: " + fault ... }
//     const JsonValue* size = document.member("results")->items[0].member("size");
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int MAX_JSON_DEPTH = 64;
inline constexpr std::size_t MAX_JSON_VALUES = std::size_t{1} << 20;

struct JsonMember;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;  // array
    // A struct of ours rather than std::pair: a pair of a type still incomplete here is refused
    // by some standard libraries (Clang's view of libstdc++).
    std::vector<JsonMember> members;  // object, in order

    // The member of that name, or null (also when this is not an object).
    const JsonValue* member(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

bool readJson(std::string_view text, JsonValue& document, std::string& fault);

// Whether text is valid UTF-8, as the reader takes it in strings.
bool isUtf8(std::string_view text);
