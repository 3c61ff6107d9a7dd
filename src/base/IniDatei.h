#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// A legacy Windows INI file, read by the rules of the Windows profile
// functions: sections and keys found without regard to case (the first of a
// name counts), blanks and one pair of enclosing quotes removed from values,
// at most 2047 characters, integers decimal or "0x" hexadecimal.
class TIniDatei {
public:
    // Raises EOrbanaError when the file cannot be read.
    explicit TIniDatei(const QString& fileName);
    // For tests and other sources: the decoded text of a file.
    static TIniDatei FromBytes(const QByteArray& bytes);

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    double ReadFloat(const QString& section, const QString& key, double defaultValue) const;

    // Legacy files come from German Windows: UTF-8 (with or without BOM),
    // UTF-16 with BOM, otherwise Windows-1252.
    static QString Decode(const QByteArray& bytes);

private:
    TIniDatei() = default;
    void Parse(const QString& text);
    const QString* Find(const QString& section, const QString& key) const;

    struct TSektion {
        QString Name;
        std::vector<std::pair<QString, QString>> Werte; // key, value in file order
    };
    std::vector<TSektion> lstSektionen;
};
