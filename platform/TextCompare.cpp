/*
 * Orders texts by the locale's collation without regard to letter case, either two at a time or as
 * ranks for a whole list. Both ways share one collator and one tie rule: bytes decide only where
 * the collation ties and at least one text is invalid UTF-8.
 */
#include "platform/TextCompare.h"

#include <QCollator>
#include <algorithm>
#include <numeric>
#include <QString>
#include <QStringDecoder>

namespace rennox::platform {
namespace {

const QCollator& CaseBlindCollator()
{
    // Built on the first call and kept, so a default locale set later has no effect on it.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

bool IsValidUtf8(std::string_view text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(QByteArrayView(text.data(), qsizetype(text.size())));
    return !decoder.hasError();
}

int Sign(int value) { return (value > 0) - (value < 0); }

QString Decoded(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

int CompareIgnoringCase(const std::string& left, const std::string& right)
{
    const int byText = Sign(CaseBlindCollator().compare(Decoded(left), Decoded(right)));
    // Differing invalid bytes all decode to the replacement character, so "\xFE" and "\xFF" tie as
    // text and only their bytes tell them apart. Two valid texts such as "A" and "a" stay equal.
    if (byText != 0 || (IsValidUtf8(left) && IsValidUtf8(right)))
        return byText;
    return Sign(left.compare(right));
}

std::vector<std::size_t> RanksIgnoringCase(const std::vector<std::string_view>& texts)
{
    const QCollator& collator = CaseBlindCollator();
    // Qt's sort keys under the C locale are the bare UTF-8 bytes, letter case
    // and all; there the decoded texts are compared pair by pair instead.
    const bool keysIgnoreCase = collator.locale().language() != QLocale::C;
    struct Entry {
        QString text;
        QCollatorSortKey key;
        bool valid;
    };
    std::vector<Entry> decoded;
    decoded.reserve(texts.size());
    for (std::string_view text : texts) {
        QString unicode = Decoded(text);
        // A sort key has no default constructor, so an entry whose key goes unused gets that of an
        // empty string.
        QCollatorSortKey key = collator.sortKey(keysIgnoreCase ? unicode : QString());
        decoded.push_back({std::move(unicode), std::move(key), IsValidUtf8(text)});
    }

    const auto compare = [&](std::size_t a, std::size_t b) {
        const int byText = keysIgnoreCase ? Sign(decoded[a].key.compare(decoded[b].key))
                                          : Sign(collator.compare(decoded[a].text, decoded[b].text));
        // The same tie rule as in CompareIgnoringCase; a change to one must be made to the other,
        // or ranks and comparisons disagree.
        if (byText != 0 || (decoded[a].valid && decoded[b].valid))
            return byText;
        return Sign(texts[a].compare(texts[b]));
    };

    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });

    std::vector<std::size_t> ranks(texts.size());
    std::size_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Equal texts are neighbours after the sort, so comparing with the previous one is enough.
        // Equal texts share a rank and no rank is skipped: "b", "A", "a" sort as "A", "a", "b" and
        // give 1, 0, 0.
        if (i > 0 && compare(order[i - 1], order[i]) != 0)
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

}  // namespace rennox::platform
