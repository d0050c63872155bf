#include "lab/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <unordered_set>

namespace {

// The length of the character at `at`, one to four bytes, as RFC 3629 has them (no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when it is none.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    const std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (lead < 0xc2 || lead > 0xf4) {
        return 0;
    }
    unsigned code = lead & (0x7f >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3f);
    }
    static constexpr unsigned LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < LEAST[length] || code > 0x10ffff || (code >= 0xd800 && code < 0xe000)) {
        return 0;
    }
    return length;
}

class Reader {
  public:
    explicit Reader(std::string_view source) : text(source) {}

    bool document(JsonValue& value, std::string& fault) {
        bool whole = parse(value, 0);
        if (whole) {
            space();
            // One value is the whole document, so "1 2" is refused here although its first value
            // parsed.
            whole = at == text.size() || refuse("text after the value");
        }
        if (!whole) {
            // The offset is where the cursor stopped, which can be just past the offending
            // character: string() and hex4() step over a character before they judge it.
            fault = reason + " at byte " + std::to_string(at);
        }
        return whole;
    }

  private:
    // Returns false so that callers can refuse and return in one statement. The first reason wins,
    // because the innermost method knows the fault best and a caller may refuse again on the way
    // out.
    bool refuse(const char* why) {
        if (reason.empty()) {
            reason = why;
        }
        return false;
    }
    void space() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
            ++at;
        }
    }
    // Moves the cursor only on a full match, so callers can try one word after another. At the end
    // of the text substr gives an empty view, which matches no word.
    bool literal(std::string_view word) {
        if (text.substr(at, word.size()) != word) {
            return false;
        }
        at += word.size();
        return true;
    }

    bool parse(JsonValue& value, int depth) {
        if (depth > MAX_JSON_DEPTH) {
            return refuse("nesting too deep");
        }
        if (++values > MAX_JSON_VALUES) {
            return refuse("too many values");
        }
        space();
        if (at >= text.size()) {
            return refuse("unexpected end");
        }
        const char c = text[at];
        if (c == '{') {
            return object(value, depth);
        }
        if (c == '[') {
            return array(value, depth);
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            return string(value.text);
        }
        if (literal("true")) {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = true;
            return true;
        }
        if (literal("false")) {
            value.kind = JsonValue::Kind::boolean;
            return true;
        }
        if (literal("null")) {
            value.kind = JsonValue::Kind::null;
            return true;
        }
        return numberValue(value);
    }

    bool object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::object;
        std::unordered_set<std::string> names;
        ++at;
        space();
        if (literal("}")) {
            return true;
        }
        while (true) {
            space();
            std::string name;
            if (at >= text.size() || text[at] != '"') {
                return refuse("a member name expected");
            }
            const std::size_t nameAt = at;
            if (!string(name)) {
                return false;
            }
            if (!names.insert(name).second) {
                at = nameAt;
                return refuse("a member name given twice");
            }
            space();
            if (!literal(":")) {
                return refuse("':' expected");
            }
            JsonValue member;
            if (!parse(member, depth + 1)) {
                return false;
            }
            value.members.push_back({std::move(name), std::move(member)});
            space();
            if (literal("}")) {
                return true;
            }
            if (!literal(",")) {
                return refuse("',' or '}' expected");
            }
        }
    }

    bool array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::array;
        ++at;
        space();
        if (literal("]")) {
            return true;
        }
        while (true) {
            JsonValue item;
            // After a comma a value must follow: in [1,] the parser meets the bracket where an
            // item should be and refuses it.
            if (!parse(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
            space();
            if (literal("]")) {
                return true;
            }
            if (!literal(",")) {
                return refuse("',' or ']' expected");
            }
        }
    }

    bool numberValue(JsonValue& value) {
        // JSON's grammar: -? (0 | [1-9][0-9]*) (.[0-9]+)? ([eE][+-]?[0-9]+)?
        const std::size_t start = at;
        auto digits = [&] {
            const std::size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                ++at;
            }
            return at > from;
        };
        literal("-");
        // A leading zero is taken alone, so in "012" the number ends after 0 and the caller
        // refuses the 1. On failure the cursor goes back to the start, so a lone "-" is reported
        // at the sign.
        if (!literal("0") && !digits()) {
            at = start;
            return refuse("a value expected");
        }
        if (literal(".") && !digits()) {
            return refuse("digits expected after '.'");
        }
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (!literal("+")) {
                literal("-");
            }
            if (!digits()) {
                return refuse("digits expected in the exponent");
            }
        }
        // strtod needs a terminated string, which a view into the middle of the text is not.
        const std::string copy(text.substr(start, at - start));
        value.kind = JsonValue::Kind::number;
        value.number = std::strtod(copy.c_str(), nullptr);
        // A number such as 1e999 fits the grammar but overflows to infinity. One too small for a
        // double is not refused.
        if (!std::isfinite(value.number)) {
            return refuse("a number out of range");
        }
        return true;
    }

    // Builds the code from the high digit down: 00e9 becomes 0xe9. The length is checked first, so
    // the loop can read four characters without testing for the end.
    bool hex4(unsigned& code) {
        if (at + 4 > text.size()) {
            return refuse("four hex digits expected");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text[at++];
            code <<= 4;
            if (h >= '0' && h <= '9') {
                code |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                code |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                code |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                return refuse("four hex digits expected");
            }
        }
        return true;
    }

    // Writes one to four bytes, the lead byte giving the length and each later byte carrying six
    // bits. 0xe9 becomes c3 a9, and 0x1f600 becomes f0 9f 98 80.
    static void appendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    bool string(std::string& out) {
        ++at;
        while (at < text.size() && text[at] != '"') {
            const char c = text[at++];
            if (static_cast<unsigned char>(c) < 0x20) {
                return refuse("a control character in a string");
            }
            if (static_cast<unsigned char>(c) >= 0x80) {
                --at;
                if (!utf8(out)) {
                    return refuse("invalid UTF-8 in a string");
                }
                continue;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= text.size()) {
                break;
            }
            const char e = text[at++];
            static constexpr std::string_view FROM = "\"\\/bfnrt";
            static constexpr std::string_view TO = "\"\\/\b\f\n\r\t";
            if (const std::size_t k = FROM.find(e); k != std::string_view::npos) {
                out += TO[k];
            } else if (e == 'u') {
                unsigned code = 0;
                if (!hex4(code)) {
                    return false;
                }
                if (code >= 0xd800 && code < 0xdc00) {
                    unsigned low = 0;
                    if (!literal("\\u") || !hex4(low) || low < 0xdc00 || low >= 0xe000) {
                        return refuse("an unpaired surrogate");
                    }
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                } else if (code >= 0xdc00 && code < 0xe000) {
                    return refuse("an unpaired surrogate");
                }
                appendUtf8(out, code);
            } else {
                return refuse("an unknown escape");
            }
        }
        if (!literal("\"")) {
            return refuse("an unterminated string");
        }
        return true;
    }

    bool utf8(std::string& out) {
        const std::size_t length = utf8Length(text, at);
        if (length < 2) {
            return false;
        }
        out.append(text.substr(at, length));
        at += length;
        return true;
    }

    std::string_view text;
    std::size_t at = 0;
    std::size_t values = 0;
    std::string reason;
};

}  // namespace

const JsonValue* JsonValue::member(std::string_view name) const {
    // The first match wins, so {"a":1,"a":2} answers 1. The pointer is into members and lasts only
    // while that vector is unchanged.
    for (const auto& [key, value] : members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8Length(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

bool readJson(std::string_view text, JsonValue& document, std::string& fault) {
    // Clears what an earlier use left behind, since parsing sets only the fields of the kind it
    // finds and appends to the vectors. After a failure the document may hold the part read before
    // the fault.
    document = JsonValue{};
    return Reader(text).document(document, fault);
}
