// Arbitrary UTF-16 units, as console reads split at an arbitrary point,
// through the console's input decoder: the bytes are the same however the
// reads are split, are valid UTF-8 with LF line ends and no CR, at most
// three bytes per unit; and a cut UTF-8 sequence held back for the next
// write is never more than three bytes.
#include "platform/ConsoleText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::console::InputDecoder;

struct Decoded {
    std::string bytes;
    bool ended = false;
};

Decoded decode(const std::vector<char16_t>& units, std::size_t split) {
    InputDecoder decoder;
    Decoded decoded;
    decoded.ended = !decoder.decode(units.data(), split, decoded.bytes) ||
                    !decoder.decode(units.data() + split, units.size() - split,
                                    decoded.bytes);
    return decoded;
}

// The length of the valid UTF-8 sequence at `at`, or 0: shortest form,
// no surrogate, nothing past U+10FFFF.
std::size_t sequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[at + i]);
    };
    const unsigned char lead = byte(0);
    const std::size_t length = lead < 0x80   ? 1
                               : lead < 0xC2 ? 0
                               : lead < 0xE0 ? 2
                               : lead < 0xF0 ? 3
                               : lead < 0xF5 ? 4
                                             : 0;
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= smallest[length] && code <= 0x10FFFF &&
                       (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

bool isUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<char16_t> units((size - 1) / 2);
    if (!units.empty()) {
        std::memcpy(units.data(), data + 1, units.size() * 2);
    }
    const std::size_t split = units.empty() ? 0 : data[0] % (units.size() + 1);
    const Decoded whole = decode(units, units.size());
    const Decoded parts = decode(units, split);
    if (whole.bytes != parts.bytes || whole.ended != parts.ended ||
        !isUtf8(whole.bytes) || whole.bytes.find('\r') != std::string::npos ||
        whole.bytes.size() > 3 * units.size()) {
        std::abort();
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::size_t complete =
        platform::console::completeUtf8Length(bytes, size);
    if (complete > size || size - complete > 3) {
        std::abort();
    }
    return 0;
}
