// Fuzzes readJson with whole documents: every input must be read or refused without touching
// memory outside a buffer, in time linear in its length; a document read must hold only valid
// UTF-8 in its strings and names, no object a name twice, and read again the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "lab/json_reader.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool validUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        if (i + length > text.size() || (length > 1 && lead < 0xc2) || lead > 0xf4) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

void checkValue(const JsonValue& value, int depth) {
    check(depth <= MAX_JSON_DEPTH + 1);
    check(validUtf8(value.text));
    std::unordered_set<std::string> names;
    for (const JsonMember& member : value.members) {
        check(validUtf8(member.name));
        check(names.insert(member.name).second);
        check(value.member(member.name) == &member.value);
        checkValue(member.value, depth + 1);
    }
    for (const JsonValue& item : value.items) {
        checkValue(item, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonValue document;
    std::string fault;
    const bool read = readJson(text, document, fault);
    check(read == fault.empty());
    if (read) {
        checkValue(document, 0);
    } else {
        check(fault.find(" at byte ") != std::string::npos);
    }
    JsonValue again;
    std::string secondFault;
    check(readJson(text, again, secondFault) == read && secondFault == fault);
    return 0;
}
