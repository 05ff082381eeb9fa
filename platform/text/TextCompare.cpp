#include "platform/text/TextCompare.h"

#include <QLocale>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace rennox::platform {
namespace {

// Qt's collator wraps the same ICU collator but hides the sort keys' bytes,
// which the bulk ranking below needs to stay fast at 100,000 paths.
struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

const UCollator* CaseBlindCollator()
{
    static const std::unique_ptr<UCollator, CollatorCloser> collator = [] {
        const QLocale locale;
        const std::string name = locale.language() == QLocale::C ? std::string() : locale.name().toStdString();
        UErrorCode status = U_ZERO_ERROR;
        UCollator* opened = ucol_open(name.c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            opened = ucol_open("", &status);
        }
        // The texts arrive case-folded; every difference that is left counts,
        // down to width, kana and compatibility forms and to characters the
        // lower strengths ignore. Only canonically equivalent texts tie.
        ucol_setStrength(opened, UCOL_IDENTICAL);
        return std::unique_ptr<UCollator, CollatorCloser>(opened);
    }();
    return collator.get();
}

struct Utf16 {
    std::u16string text;
    bool valid = true;
};

// Each character folded on its own: letter case goes, but a ligature or ß
// stays itself rather than becoming the letters it is upper-cased to.
std::u16string FoldCase(const std::u16string& text)
{
    std::u16string folded;
    folded.reserve(text.size());
    for (int32_t at = 0; at < int32_t(text.size());) {
        UChar32 point = 0;
        U16_NEXT(text.data(), at, int32_t(text.size()), point);
        point = u_foldCase(point, U_FOLD_CASE_DEFAULT);
        if (U_IS_BMP(point)) {
            folded += char16_t(point);
        } else {
            folded += char16_t(U16_LEAD(point));
            folded += char16_t(U16_TRAIL(point));
        }
    }
    return folded;
}

// The text as UTF-16 with letter case folded away.
Utf16 Decode(std::string_view text)
{
    // Each byte gives at most one UTF-16 unit, a bad one U+FFFD.
    Utf16 decoded;
    decoded.text.resize(text.size());
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(decoded.text.data(), int32_t(decoded.text.size()), &length, text.data(), int32_t(text.size()),
                         0xFFFD, &substitutions, &status);
    decoded.text.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    decoded.valid = U_SUCCESS(status) && substitutions == 0;
    decoded.text = FoldCase(decoded.text);
    return decoded;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// Where the decoded texts tie but one was not valid UTF-8, the bytes decide.
int ByBytesWhereTied(int byText, bool bothValid, std::string_view left, std::string_view right)
{
    if (byText != 0 || bothValid)
        return byText;
    return Sign(left.compare(right));
}

}  // namespace

int CompareIgnoringCase(const std::string& left, const std::string& right)
{
    const Utf16 a = Decode(left);
    const Utf16 b = Decode(right);
    const int byText = int(ucol_strcoll(CaseBlindCollator(), a.text.data(), int32_t(a.text.size()), b.text.data(),
                                        int32_t(b.text.size())));
    return ByBytesWhereTied(byText, a.valid && b.valid, left, right);
}

std::vector<std::size_t> RanksIgnoringCase(const std::vector<std::string_view>& texts)
{
    const UCollator* collator = CaseBlindCollator();
    const std::size_t count = texts.size();

    // All sort keys, back to back; byte order of the keys is collation order.
    std::string keys;
    std::vector<std::pair<std::size_t, std::size_t>> spans(count);  // offset, length
    std::vector<bool> valid(count);
    std::vector<uint8_t> buffer(256);
    for (std::size_t i = 0; i < count; ++i) {
        const Utf16 decoded = Decode(texts[i]);
        valid[i] = decoded.valid;
        int32_t length = 0;
        while ((length = ucol_getSortKey(collator, decoded.text.data(), int32_t(decoded.text.size()), buffer.data(),
                                         int32_t(buffer.size())))
               > int32_t(buffer.size()))
            buffer.resize(std::size_t(length));
        spans[i] = {keys.size(), std::size_t(length)};
        keys.append(reinterpret_cast<const char*>(buffer.data()), std::size_t(length));
    }
    const auto key = [&](std::size_t i) { return std::string_view(keys).substr(spans[i].first, spans[i].second); };

    // Paths tend to share long beginnings. Past the part all keys share, the
    // next 16 bytes sit in the entry itself and settle most comparisons
    // without touching the keys, which at this size live far apart in memory.
    std::size_t shared = count > 0 ? spans[0].second : 0;
    for (std::size_t i = 1; i < count; ++i) {
        const std::string_view first = key(0).substr(0, shared), other = key(i);
        shared =
            std::size_t(std::mismatch(first.begin(), first.end(), other.begin(), other.end()).first - first.begin());
    }
    struct Entry {
        uint64_t head[2];
        std::size_t index;
    };
    std::vector<Entry> entries(count);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char head[16] = {};
        const std::string_view rest = key(i).substr(std::min(shared, spans[i].second));
        std::memcpy(head, rest.data(), std::min<std::size_t>(16, rest.size()));
        entries[i].index = i;
        for (int word = 0; word < 2; ++word) {
            entries[i].head[word] = 0;
            for (int b = 0; b < 8; ++b)
                entries[i].head[word] = entries[i].head[word] << 8 | head[word * 8 + b];
        }
    }

    const auto compare = [&](const Entry& a, const Entry& b) {
        int byText = 0;
        if (a.head[0] != b.head[0] || a.head[1] != b.head[1]) {
            const bool less = a.head[0] != b.head[0] ? a.head[0] < b.head[0] : a.head[1] < b.head[1];
            byText = less ? -1 : 1;
        } else {
            byText = Sign(key(a.index).compare(key(b.index)));
        }
        return ByBytesWhereTied(byText, valid[a.index] && valid[b.index], texts[a.index], texts[b.index]);
    };
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return compare(a, b) < 0; });

    std::vector<std::size_t> ranks(count);
    std::size_t rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && compare(entries[i - 1], entries[i]) != 0)
            ++rank;
        ranks[entries[i].index] = rank;
    }
    return ranks;
}

}  // namespace rennox::platform
