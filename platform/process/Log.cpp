/*
 * Writes each failure as one warning line through Qt's logging, the concern choosing the category
 * and so whether the line appears at all.
 */
#include "platform/process/Log.h"

#include <cstring>

#include <QLoggingCategory>
#include <QString>

namespace rennox::platform {
namespace {

Q_LOGGING_CATEGORY(checksumsLog, "rennox.checksums")
Q_LOGGING_CATEGORY(copyLog, "rennox.copy")
Q_LOGGING_CATEGORY(joinLog, "rennox.join")
Q_LOGGING_CATEGORY(outputLog, "rennox.output")
Q_LOGGING_CATEGORY(sourcesLog, "rennox.sources")

const QLoggingCategory& CategoryOf(LogConcern concern)
{
    switch (concern) {
    case LogConcern::Checksums:
        return checksumsLog();
    case LogConcern::Copy:
        return copyLog();
    case LogConcern::Join:
        return joinLog();
    case LogConcern::Output:
        return outputLog();
    case LogConcern::Sources:
        return sourcesLog();
    }
    // Reached only by a value that is none of the enumerators; without a default label, compilers
    // can warn of a concern left out above.
    return joinLog();
}

// The length is passed along because a string_view need not end in a NUL.
QString Text(std::string_view bytes) { return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size())); }

}  // namespace

void LogFailure(LogConcern concern, std::string_view step, std::string_view path, int error)
{
    // noquote keeps Qt from putting quotes around each string and escaping characters in it.
    qCWarning(CategoryOf(concern)).noquote()
        << Text(step) << Text(path) << QString::fromLocal8Bit(std::strerror(error));
}

void LogFailure(LogConcern concern, std::string_view step, std::string_view path)
{
    qCWarning(CategoryOf(concern)).noquote() << Text(step) << Text(path);
}

}  // namespace rennox::platform
