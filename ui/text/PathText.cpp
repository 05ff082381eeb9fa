/*
 * Converts path bytes to UTF-16 text and back without loss. PathText decodes valid UTF-8 and maps
 * each remaining byte to a lone low surrogate; PathBytes reverses both. This works because
 * Utf8Sequence refuses encoded surrogates, so a lone one in PathText's result can only stand for
 * an escaped byte.
 */
#include "ui/text/PathText.h"

namespace rennox::ui {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at `at` with its code point, or 0.
std::size_t Utf8Sequence(std::string_view bytes, std::size_t at, char32_t& point)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // 0xF5 upwards would pass U+10FFFF, so none of them is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // Subtracting keeps the check free of overflow; `at` is always inside the bytes here.
    if (bytes.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // The lead alone does not rule these out: E0 80 80 decodes to 0, below 0x800; F4 90 80 80
    // gives 0x110000; ED A0 80 gives the surrogate 0xD800.
    if (point < smallest || point > 0x10FFFF || surrogate)
        return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t point)
{
    if (point < 0x80) {
        out += char(point);
    } else if (point < 0x800) {
        out += char(0xC0 | (point >> 6));
        out += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += char(0xE0 | (point >> 12));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    } else {
        out += char(0xF0 | (point >> 18));
        out += char(0x80 | ((point >> 12) & 0x3F));
        out += char(0x80 | ((point >> 6) & 0x3F));
        out += char(0x80 | (point & 0x3F));
    }
}

}  // namespace

QString PathText(std::string_view bytes)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t point = 0;
        if (const std::size_t length = Utf8Sequence(bytes, at, point)) {
            // Unit by unit: QString::fromUcs4 drops a byte order mark, which
            // in a file's name is as much a part of it as any character.
            if (QChar::requiresSurrogates(point)) {
                text += QChar(QChar::highSurrogate(point));
                text += QChar(QChar::lowSurrogate(point));
            } else {
                text += QChar(char16_t(point));
            }
            at += length;
        } else {
            // Byte 0xE9 becomes U+DCE9. Only this one byte is consumed, so in E3 81 41 the first
            // two are escaped singly and the 0x41 still reads as "A".
            text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
        }
    }
    return text;
}

std::string PathBytes(const QString& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // Pairs are tested before escapes, since the low half of a real pair may also lie between
        // U+DC80 and U+DCFF.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            bytes += char(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            // A surrogate that is neither paired nor an escape has no UTF-8 form, so U+FFFD takes
            // its place.
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString ShownText(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

}  // namespace rennox::ui
