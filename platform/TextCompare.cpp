#include "platform/TextCompare.h"

#include <QCollator>
#include <QString>
#include <QStringDecoder>

namespace rennox::platform {
namespace {

const QCollator& CaseBlindCollator()
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        c.setIgnorePunctuation(false);
        return c;
    }();
    return collator;
}

bool IsValidUtf8(const std::string& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(QByteArrayView(text.data(), qsizetype(text.size())));
    return !decoder.hasError();
}

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

int CompareIgnoringCase(const std::string& left, const std::string& right)
{
    const int byText = Sign(CaseBlindCollator().compare(
        QString::fromUtf8(left.data(), qsizetype(left.size())),
        QString::fromUtf8(right.data(), qsizetype(right.size()))));
    if (byText != 0 || (IsValidUtf8(left) && IsValidUtf8(right)))
        return byText;
    return Sign(left.compare(right));
}

}  // namespace rennox::platform
