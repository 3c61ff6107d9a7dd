#include "base/DateiStand.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

TDateiStand TDateiStand::Von(const QString& fileName) {
    TDateiStand stand;
    const QFileInfo info(fileName);
    if (!info.isFile())
        return stand;
    stand.Vorhanden = true;
    stand.Groesse = info.size();
    stand.Rechte = info.permissions();
    QFile f(fileName);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An unreadable file still counts as present; its size tells changes apart.
    if (f.open(QIODevice::ReadOnly) && hash.addData(&f))
        stand.Pruefsumme = hash.result();
    return stand;
}
