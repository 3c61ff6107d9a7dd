#include "base/RegionalNumbers.h"

#include "TestSupport.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

TEST(RegionalNumbers, RealsAreWrittenInTheGeneralFormWithTheRegionalSeparator) {
    struct TCase {
        double value;
        const char* english;
        const char* german;
    };
    const TCase cases[] = {
        {50.11, "50.11", "50,11"},
        {8.67, "8.67", "8,67"},
        {-90, "-90", "-90"},
        {180, "180", "180"},
        {0, "0", "0"},
        {47.5, "47.5", "47,5"},
        {1234567.25, "1234567.25", "1234567,25"}, // no group separators
        {0.1 + 0.2, "0.3", "0,3"},                // 15 significant digits
        {1.0 / 3, "0.333333333333333", "0,333333333333333"},
        {0.00001, "0.00001", "0,00001"},
        {0.000001, "1E-6", "1E-6"},
        {-0.0000015, "-1.5E-6", "-1,5E-6"},
        {123456789012345, "123456789012345", "123456789012345"},
        {1e15, "1E15", "1E15"},
        {-85.0511287798066, "-85.0511287798066", "-85,0511287798066"},
    };
    for (const TCase& c : cases) {
        {
            TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
            EXPECT_EQ(FloatToStr(c.value), c.english);
        }
        TLocaleGuard de(QLocale::German, QLocale::Germany);
        EXPECT_EQ(FloatToStr(c.value), c.german);
    }
}

TEST(RegionalNumbers, WrittenRealsReadBackExactlyOnBothSystems) {
    const double values[] = {50.11, -0.000123456789, 89.99999999999, -179.123456789012, 1e-7, 42,
                             // next to the largest double, 15 digits would round beyond it
                             -1.7976931348623157e308, 1.79769313486231e308, 4.9e-324};
    for (auto [language, territory] : {std::pair{QLocale::English, QLocale::UnitedKingdom},
                                       std::pair{QLocale::German, QLocale::Germany}}) {
        TLocaleGuard guard(language, territory);
        for (double v : values)
            EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(v)), v) << FloatToStr(v);
    }
}

TEST(RegionalNumbers, RealsAreReadOnlyWithTheRegionalSeparator) {
    struct TCase {
        const char* text;
        bool english;
        bool german;
        double value;
    };
    const TCase cases[] = {
        {"50.11", true, false, 50.11},  {"50,11", false, true, 50.11}, {"-90", true, true, -90},
        {"+8", true, true, 8},          {" 7 ", true, true, 7},        {"1E-6", true, true, 1e-6},
        {"1,5e3", false, true, 1500},   {"", false, false, 0},         {"abc", false, false, 0},
        {"1.234,5", false, false, 0},   {"1e", false, false, 0},       {"nan", false, false, 0},
        {"inf", false, false, 0},       {"1e999", false, false, 0},    {"5x", false, false, 0},
        {".5", true, false, 0.5},       {"-", false, false, 0},
    };
    for (const TCase& c : cases) {
        for (bool german : {false, true}) {
            TLocaleGuard guard(german ? QLocale::German : QLocale::English,
                               german ? QLocale::Germany : QLocale::UnitedStates);
            double v = -1;
            const bool ok = TryStrToFloat(QString::fromUtf8(c.text), v);
            EXPECT_EQ(ok, german ? c.german : c.english) << c.text << (german ? " de" : " en");
            if (ok) {
                EXPECT_DOUBLE_EQ(v, c.value) << c.text;
            }
        }
    }
}

TEST(RegionalNumbers, IntegersAreDecimal) {
    struct TCase {
        const char* text;
        bool ok;
        int value;
    };
    const TCase cases[] = {
        {"2200", true, 2200},       {"-1", true, -1},          {"+5", true, 5},
        {"  12", true, 12},         {"12 ", false, 0},         {"", false, 0},
        {"abc", false, 0},          {"0x10", false, 0},        {"1.5", false, 0},
        {"2147483647", true, 2147483647}, {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
        {"-", false, 0},            {"١٢", false, 0},
    };
    for (const TCase& c : cases) {
        int v = -7;
        EXPECT_EQ(TryStrToInt(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(RegionalNumbers, ConversionMessagesNameTheText) {
    TLocaleGuard de(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ErrorOf([] { StrToInt("abc"); }), "'abc' ist kein gültiger Integerwert");
    EXPECT_EQ(ErrorOf([] { StrToInt(""); }), "'' ist kein gültiger Integerwert");
    EXPECT_EQ(ErrorOf([] { StrToFloat("47.5"); }), "'47.5' ist kein gültiger Gleitkommawert");
    EXPECT_EQ(StrToFloat("47,5"), 47.5);
}

// A file keeps its meaning on a system with the other regional setting.
TEST(RegionalNumbers, StoredRealsAreReadWithEitherSeparator) {
    struct TCase {
        const char* text;
        bool ok;
        double value;
        char separator; // the one the text was written with, 0 for none
    };
    const TCase cases[] = {
        {"50,11", true, 50.11, ','},     {"50.11", true, 50.11, '.'},   {"-90", true, -90, 0},
        {"1,234", true, 1.234, ','},     {"1.234", true, 1.234, '.'},   {" 8,67 ", true, 8.67, ','},
        {"-1,5E-6", true, -1.5e-6, ','}, {"1.5e3", true, 1500, '.'},    {",5", true, 0.5, ','},
        {"1.234,5", false, 0, 0},        {"1,234.5", false, 0, 0},      {"1,,5", false, 0, 0},
        {"fünfzig", false, 0, 0},        {"", false, 0, 0},             {"5,", true, 5, ','},
        {"nan", false, 0, 0},            {"1e999", false, 0, 0},        {"50;11", false, 0, 0},
    };
    const std::pair<const char*, QLocale> systems[] = {
        {"C", QLocale::c()},
        {"en", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"de", QLocale(QLocale::German, QLocale::Germany)}};
    for (const auto& [system, locale] : systems) {
        SetNumberLocale(locale);
        for (const TCase& c : cases) {
            double v = -7;
            EXPECT_EQ(TryStrToFloatStored(QString::fromUtf8(c.text), v), c.ok) << c.text << " " << system;
            if (c.ok) {
                EXPECT_DOUBLE_EQ(v, c.value) << c.text << " " << system;
            } else {
                EXPECT_EQ(v, -7) << c.text;
                EXPECT_EQ(ErrorOf([&] { StrToFloatStored(QString::fromUtf8(c.text)); }),
                          QString("'%1' ist kein gültiger Gleitkommawert").arg(QString::fromUtf8(c.text)));
            }
            EXPECT_EQ(StoredDecimalSeparator(QString::fromUtf8(c.text)),
                      c.separator ? QChar(c.separator) : QChar())
                << c.text << " " << system;
        }
    }
    ResetNumberLocale();
}

TEST(RegionalNumbers, RealsAreWrittenWithTheSeparatorTheFileUses) {
    struct TCase {
        double value;
        QChar separator;
        const char* english; // on an English system
        const char* german;
    };
    const TCase cases[] = {
        {50.11, ',', "50,11", "50,11"},     {50.11, '.', "50.11", "50.11"},
        {50.11, QChar(), "50.11", "50,11"}, {-1.5e-6, ',', "-1,5E-6", "-1,5E-6"},
        {-90, ',', "-90", "-90"},           {0.1 + 0.2, '.', "0.3", "0.3"},
    };
    for (const TCase& c : cases) {
        {
            TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
            EXPECT_EQ(FloatToStr(c.value, c.separator), c.english);
        }
        TLocaleGuard de(QLocale::German, QLocale::Germany);
        EXPECT_EQ(FloatToStr(c.value, c.separator), c.german);
        EXPECT_EQ(RegionalDecimalSeparator(), QChar(','));
    }
}

} // namespace
