#pragma once

#include <QByteArray>
#include <QString>

// Whether a server's answer is a whole tile image, judged by its first and
// last bytes and its length only (PNG, JPEG, GIF, WebP), without decoding:
// an HTML page, compressed bytes or a cut-off picture never become a tile.
namespace Kachelbild {

// How many bytes of the beginning and of the end the checks look at.
constexpr int kRand = 16;
// A tile is a few dozen kilobytes; an answer beyond this is no tile.
constexpr qint64 kHoechstens = 8 * 1024 * 1024;

// Empty when the bytes are a whole image, otherwise why not, in German.
QString Mangel(const QByteArray& anfang, const QByteArray& ende, qint64 laenge);
// The answer begins like an image: cut off, it may come whole next time.
bool BeginntWieBild(const QByteArray& anfang);
// The same for a body held in memory.
bool IstGanzesBild(const QByteArray& daten);
// A stored tile counts only as a whole image; an empty, cut-off or foreign
// file (a login page stored by an older run) is a tile still missing.
bool IstGanzesBild(const QString& datei);
// The length of a stored tile that is a whole image, else -1; `endung` gets
// the image type's usual file extension ("png", "jpg", "gif", "webp").
qint64 GanzesBildLaenge(const QString& datei, QString* endung = nullptr);

} // namespace Kachelbild
