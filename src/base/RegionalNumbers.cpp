#include "base/RegionalNumbers.h"

#include "base/OrbanaError.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {
std::optional<QLocale>& InjectedLocale() {
    static std::optional<QLocale> locale;
    return locale;
}

QString DecimalSeparator() {
    const QString sep = NumberLocale().decimalPoint();
    return sep.isEmpty() ? QStringLiteral(".") : sep;
}
} // namespace

QLocale NumberLocale() { return InjectedLocale() ? *InjectedLocale() : QLocale::system(); }
void SetNumberLocale(const QLocale& locale) { InjectedLocale() = locale; }
void ResetNumberLocale() { InjectedLocale().reset(); }

QString IntToStr(int v) { return QString::number(v); }

QString AnzahlText(std::uint64_t n) {
    return QLocale(QLocale::German, QLocale::Germany).toString(static_cast<qulonglong>(n));
}

QChar RegionalDecimalSeparator() { return DecimalSeparator()[0]; }

QString FloatToStr(double v) { return FloatToStr(v, QChar()); }

QString FloatToStr(double v, QChar separator) {
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (v == 0)
        return QStringLiteral("0");

    // 15 significant digits, then trailing zeros dropped. Next to the largest
    // double, 15 digits round beyond it and could not be read back: there
    // the form keeps 17 digits.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", v);
    if (!std::isfinite(std::strtod(buf, nullptr)))
        std::snprintf(buf, sizeof buf, "%.16e", v);
    const std::string s(buf);
    const bool negative = s[0] == '-';
    const size_t start = negative ? 1 : 0;
    const size_t ePos = s.find('e');
    std::string digits = s.substr(start, 1) + s.substr(start + 2, ePos - start - 2);
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const QString sep = separator.isNull() ? DecimalSeparator() : QString(separator);
    QString out = negative ? QStringLiteral("-") : QString();
    if (exponent >= 15 || exponent < -5) {
        // Exponent form only for very large or very small magnitudes, as "1,5E-6".
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            out += sep + QString::fromLatin1(digits.c_str() + 1);
        out += QLatin1Char('E') + QString::number(exponent);
        return out;
    }
    if (exponent < 0) {
        out += QLatin1Char('0') + sep + QString(-exponent - 1, QLatin1Char('0')) + QString::fromLatin1(digits.c_str());
        return out;
    }
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits)
        return out + QString::fromLatin1(digits.c_str()) + QString(int(intDigits - digits.size()), QLatin1Char('0'));
    return out + QString::fromLatin1(digits.substr(0, intDigits).c_str()) + sep +
           QString::fromLatin1(digits.substr(intDigits).c_str());
}

bool TryStrToInt(const QString& s, int& v) {
    // Decimal only; leading blanks are allowed, nothing may follow the digits.
    int i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    const std::string d = s.mid(i).toStdString();
    const size_t signLen = (!d.empty() && (d[0] == '+' || d[0] == '-')) ? 1 : 0;
    if (d.size() == signLen)
        return false;
    for (size_t k = signLen; k < d.size(); ++k) {
        if (d[k] < '0' || d[k] > '9')
            return false;
    }
    int r = 0;
    const char* first = d.data() + (d[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, d.data() + d.size(), r);
    if (ec != std::errc() || ptr != d.data() + d.size())
        return false;
    v = r;
    return true;
}

namespace {
// Reads a real whose decimal separator is one of `separators`; `used`
// receives the separator found, if any.
bool ParseReal(const QString& s, const QStringList& separators, double& v, QString* used) {
    const QString t = s.trimmed();
    // Anything but an accepted separator is no number.
    std::string plain;
    plain.reserve(size_t(t.size()));
    int digits = 0;
    int i = 0;
    QString found;
    auto at = [&](int k) { return k < t.size() ? t[k] : QChar(); };
    // Copies a sign, if any, or a run of ASCII digits; returns what it took.
    const auto sign = [&] {
        if (at(i) == '+' || at(i) == '-')
            plain += char(t[i++].unicode());
    };
    const auto copyDigits = [&] {
        int n = 0;
        for (; at(i).isDigit() && at(i).unicode() < 128; ++i, ++n)
            plain += char(t[i].unicode());
        return n;
    };
    sign();
    digits += copyDigits();
    for (const QString& sep : separators) {
        if (!sep.isEmpty() && t.mid(i, sep.size()) == sep) {
            i += int(sep.size());
            found = sep;
            plain += '.';
            digits += copyDigits();
            break;
        }
    }
    if (digits == 0)
        return false;
    if (at(i) == 'e' || at(i) == 'E') {
        plain += 'e';
        ++i;
        sign();
        if (copyDigits() == 0)
            return false;
    }
    if (i != t.size())
        return false;
    double r = 0;
    const char* first = plain.data() + (plain[0] == '+' ? 1 : 0);
    const auto [ptr, ec] = std::from_chars(first, plain.data() + plain.size(), r);
    if (ec != std::errc() || ptr != plain.data() + plain.size())
        return false;
    v = r;
    if (used)
        *used = found;
    return true;
}

QStringList StoredSeparators() {
    return {QStringLiteral(","), QStringLiteral("."), DecimalSeparator()};
}
} // namespace

bool TryStrToFloat(const QString& s, double& v) { return ParseReal(s, {DecimalSeparator()}, v, nullptr); }

bool TryStrToFloatStored(const QString& s, double& v) { return ParseReal(s, StoredSeparators(), v, nullptr); }

QChar StoredDecimalSeparator(const QString& s) {
    double v = 0;
    QString used;
    if (!ParseReal(s, StoredSeparators(), v, &used) || used.isEmpty())
        return QChar();
    return used[0];
}

int StrToInt(const QString& s) {
    int v = 0;
    if (!TryStrToInt(s, v))
        throw EOrbanaError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(s));
    return v;
}

static EOrbanaError NoReal(const QString& s) {
    return EOrbanaError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(s));
}

double StrToFloat(const QString& s) {
    double v = 0;
    if (!TryStrToFloat(s, v))
        throw NoReal(s);
    return v;
}

double StrToFloatStored(const QString& s) {
    double v = 0;
    if (!TryStrToFloatStored(s, v))
        throw NoReal(s);
    return v;
}
