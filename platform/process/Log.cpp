#include "platform/process/Log.h"

#include <cstring>

#include <QLoggingCategory>
#include <QString>

namespace rennox::platform {
namespace {

Q_LOGGING_CATEGORY(joinLog, "rennox.join")

QString Text(std::string_view bytes) { return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size())); }

}  // namespace

void LogFailure(std::string_view step, std::string_view path, int error)
{
    qCWarning(joinLog).noquote() << Text(step) << Text(path) << QString::fromLocal8Bit(std::strerror(error));
}

void LogFailure(std::string_view step, std::string_view path)
{
    qCWarning(joinLog).noquote() << Text(step) << Text(path);
}

void LogRefusal(std::string_view why) { qCInfo(joinLog).noquote() << Text(why); }

}  // namespace rennox::platform
