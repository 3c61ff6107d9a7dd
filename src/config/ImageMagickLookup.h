#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QProcess;

// An installation of ImageMagick's programs. An empty Version means that none
// was found.
struct TImageMagickInfo {
    QString Path;    // folder holding the programs
    QString ExeFile; // program that lays one tile over another
    QString Version;
};

// Windows: the registry key of the current installation. Elsewhere: the first
// "convert" on PATH, its version taken from "convert -version" (up to 15 s,
// once per program file and change time; later calls answer from memory).
TImageMagickInfo LookupImageMagick();

// The same lookup for a window, which must never wait for a program: Bereit()
// says whether LookupImageMagick() answers at once, and otherwise asks the
// program without waiting; Fertig() comes from the loop when it has answered.
class TImageMagickSuche : public QObject {
    Q_OBJECT
public:
    explicit TImageMagickSuche(QObject* parent = nullptr);
    ~TImageMagickSuche() override;
    bool Bereit();

signals:
    void Fertig();

private:
    void Ende(const QString& version);

    std::unique_ptr<QProcess> oProzess;
    QString sProgramm;
};
