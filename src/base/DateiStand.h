#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// What a file held at one moment, to notice that another program (the viewer
// when it ends, a script) wrote it since. Equal content counts as unchanged,
// whatever its time stamp.
struct TDateiStand {
    bool Vorhanden = false;
    qint64 Groesse = 0;
    QByteArray Pruefsumme; // SHA-256 of the content
    QFileDevice::Permissions Rechte;

    static TDateiStand Von(const QString& fileName);
    bool operator==(const TDateiStand& other) const {
        return Vorhanden == other.Vorhanden && Groesse == other.Groesse && Pruefsumme == other.Pruefsumme;
    }
    bool operator!=(const TDateiStand& other) const { return !(*this == other); }
};
