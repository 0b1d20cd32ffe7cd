/*
 * Reads and writes single UTF-8 code points: decodeUtf8 checks a sequence's lead byte,
 * continuation bytes and range, isUtf8 walks a text by the lengths decodeUtf8 reports, and
 * appendUtf8 writes the one- to four-byte form.
 */
#include "myhua/frame/utf8.h"

#include <cstdint>

namespace garden {

std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    char32_t c = 0;
    char32_t smallest = 0;
    // Lead bytes 0xC0 and 0xC1 are left out because they could only start an overlong two-byte
    // form; 0xF5 and above would lie beyond U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the text's end never
    // reads past it.
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0u) != 0x80u) {
            return std::nullopt;
        }
        c = (c << 6) | (byte(at + k) & 0x3Fu);
    }
    // smallest catches overlong forms that the lead-byte ranges let through: E0 80 80 decodes to
    // 0, below 0x800, and is refused.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return c;
}

bool isUtf8(std::string_view text) {
    std::size_t length = 0;
    // An empty text counts as UTF-8.
    for (std::size_t at = 0; at < text.size(); at += length) {
        if (!decodeUtf8(text, at, length)) {
            return false;
        }
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace garden
