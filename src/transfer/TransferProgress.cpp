#include "transfer/TransferProgress.h"

#include <cmath>

QString DauerText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("?");
    if (seconds < 90)
        return QStringLiteral("%1 s").arg(std::lround(seconds));
    if (seconds < 90 * 60)
        return QStringLiteral("%1 min").arg(std::lround(seconds / 60));
    return QStringLiteral("%1 h %2 min")
        .arg(std::lround(std::floor(seconds / 3600)))
        .arg(std::lround(std::fmod(seconds, 3600) / 60));
}
