#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

// Numbers in the configuration file: integers decimal, reals in the general
// form with up to 15 significant digits and the decimal separator of the
// user's regional settings (a German system writes 50,11). A file travels
// between systems, so reals stored in a file are read with either separator
// and written back with the one the file already uses.

// The settings in use; QLocale::system() unless a test put in another.
QLocale NumberLocale();
void SetNumberLocale(const QLocale& locale);
void ResetNumberLocale();

// The regional decimal separator; "." when the settings name none.
QChar RegionalDecimalSeparator();

QString IntToStr(int v);
// A count as the editor's German texts write it, grouped: 14.267.
QString AnzahlText(std::uint64_t n);
QString FloatToStr(double v);
// With the given separator; a null separator means the regional one.
QString FloatToStr(double v, QChar separator);

// Raise EOrbanaError "'%s' ist kein gültiger Integerwert" / "…Gleitkommawert".
int StrToInt(const QString& s);
double StrToFloat(const QString& s);

bool TryStrToInt(const QString& s, int& v);
bool TryStrToFloat(const QString& s, double& v);

// A real stored in a file: "," and "." both count as the decimal separator
// (so does the regional one). Files hold no group separators, so "1,234" is
// 1.234. Raises the same message as StrToFloat.
bool TryStrToFloatStored(const QString& s, double& v);
double StrToFloatStored(const QString& s);
// The separator a stored real was written with: ',' or '.' (or the regional
// one); null for a text without one or that is no real at all.
QChar StoredDecimalSeparator(const QString& s);
