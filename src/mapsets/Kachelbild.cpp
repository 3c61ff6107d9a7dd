#include "mapsets/Kachelbild.h"

#include "base/Rohdatei.h"

#include <algorithm>
#include <vector>

namespace Kachelbild {
namespace {
const QByteArray kPng("\x89PNG\r\n\x1a\n", 8);
const QByteArray kPngEnde("IEND\xae\x42\x60\x82", 8);
const QByteArray kJpeg("\xff\xd8\xff", 3);
const QByteArray kJpegEnde("\xff\xd9", 2);

bool IstWebP(const QByteArray& a) { return a.size() >= 12 && a.startsWith("RIFF") && a.mid(8, 4) == "WEBP"; }
bool IstGif(const QByteArray& a) { return a.startsWith("GIF87a") || a.startsWith("GIF89a"); }

quint32 Le32(const QByteArray& a, int at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<quint8>(a.at(at + i));
    return v;
}
} // namespace

bool BeginntWieBild(const QByteArray& anfang) {
    return anfang.startsWith(kPng) || anfang.startsWith(kJpeg) || IstGif(anfang) || IstWebP(anfang);
}

QString Mangel(const QByteArray& anfang, const QByteArray& ende, qint64 laenge) {
    if (anfang.startsWith(kPng))
        return ende.endsWith(kPngEnde)
                   ? QString()
                   : QStringLiteral("das PNG-Bild ist unvollständig oder hat fremde Daten hinter seinem Ende");
    // Some encoders put a few bytes of padding after the end marker.
    if (anfang.startsWith(kJpeg))
        return laenge > 4 && ende.contains(kJpegEnde) ? QString() : QStringLiteral("das JPEG-Bild ist unvollständig");
    if (IstGif(anfang))
        return ende.endsWith(';') ? QString() : QStringLiteral("das GIF-Bild ist unvollständig");
    if (IstWebP(anfang))
        return static_cast<qint64>(Le32(anfang, 4)) + 8 == laenge ? QString()
                                                                    : QStringLiteral("das WebP-Bild ist unvollständig");
    return QStringLiteral("die Antwort ist kein Bild");
}

bool IstGanzesBild(const QByteArray& daten) {
    return !daten.isEmpty() && Mangel(daten.left(kRand), daten.right(kRand), daten.size()).isEmpty();
}

qint64 GanzesBildLaenge(const QString& datei, QString* endung) {
    // Plain system calls, one read for a small tile: a package or a cache
    // check looks at many thousand of them.
    TRohdatei f;
    if (!f.OeffneLesen(datei))
        return -1;
    static thread_local std::vector<char> puffer(64 * 1024);
    QByteArray anfang, ende;
    qint64 laenge = 0;
    for (;;) {
        const qint64 n = f.Lies(puffer.data(), qint64(puffer.size()));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        if (laenge == 0)
            anfang = QByteArray(puffer.data(), qsizetype(std::min<qint64>(n, kRand)));
        ende = n >= kRand ? QByteArray(puffer.data() + n - kRand, kRand)
                          : (ende + QByteArray(puffer.data(), qsizetype(n))).right(kRand);
        laenge += n;
        if (laenge > kHoechstens)
            return -1;
    }
    if (laenge <= 0 || !Mangel(anfang, ende, laenge).isEmpty())
        return -1;
    if (endung)
        *endung = anfang.startsWith(kPng) ? QStringLiteral("png")
                  : IstGif(anfang)        ? QStringLiteral("gif")
                  : IstWebP(anfang)       ? QStringLiteral("webp")
                                          : QStringLiteral("jpg");
    return laenge;
}

bool IstGanzesBild(const QString& datei) {
    return GanzesBildLaenge(datei) >= 0;
}

} // namespace Kachelbild
