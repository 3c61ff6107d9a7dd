#include "transfer/TransferProgress.h"

#include <QLocale>
#include <cmath>

QString PhasenName(TBauPhase phase) {
    switch (phase) {
    case TBauPhase::Zaehlen:
        return QStringLiteral("Schritt 1: Erstelle Dateilisten ...");
    case TBauPhase::ServerLeeren:
        return QStringLiteral("Server-Cache leeren");
    case TBauPhase::LokalLeeren:
        return QStringLiteral("Lokalen Cache leeren");
    case TBauPhase::ServerLaden:
        return QStringLiteral("Server-Cache aus dem Internet herunterladen");
    case TBauPhase::LokalKopieren:
        return QStringLiteral("Lokalen Cache vom Server kopieren");
    case TBauPhase::LokalLaden:
        return QStringLiteral("Lokalen Cache aus dem Internet herunterladen");
    }
    return QString();
}

bool IstDownload(TBauPhase phase) {
    return phase == TBauPhase::ServerLaden || phase == TBauPhase::LokalLaden;
}

QString TilesText(std::uint64_t n) {
    return n == 1 ? QStringLiteral("1 Tile") : QStringLiteral("%1 Tiles").arg(n);
}

QString DauerText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("?");
    if (seconds < 90)
        return QStringLiteral("%1 s").arg(std::lround(seconds));
    if (seconds < 90 * 60)
        return QStringLiteral("%1 min").arg(std::lround(seconds / 60));
    if (seconds < 48 * 3600) {
        // Rounded as a whole, so 1 h 59.8 min reads "2 h 0 min", not "1 h 60 min".
        const long minutes = std::lround(seconds / 60);
        return QStringLiteral("%1 h %2 min").arg(minutes / 60).arg(minutes % 60);
    }
    // Hours beyond two days say little; a whole-world estimate runs to centuries.
    const QLocale german(QLocale::German, QLocale::Germany);
    const double days = seconds / 86400;
    if (days < 730)
        return QStringLiteral("%1 Tage").arg(german.toString(static_cast<qlonglong>(std::llround(days))));
    return QStringLiteral("%1 Jahre")
        .arg(german.toString(static_cast<qlonglong>(std::llround(days / 365.25))));
}

QString BytesText(qint64 bytes) {
    const QLocale german(QLocale::German, QLocale::Germany);
    if (bytes < 1000)
        return QStringLiteral("%1 Bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes) / 1000;
    int unit = 0;
    while (v >= 1000 && unit < 3) {
        v /= 1000;
        ++unit;
    }
    return german.toString(v, 'f', v < 10 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
