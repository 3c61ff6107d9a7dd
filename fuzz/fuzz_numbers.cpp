// The regional number form: parsing anything, and writing then reading back.
#include "FuzzSupport.h"
#include "base/RegionalNumbers.h"

#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDir();
    if (size < 1)
        return 0;
    SetNumberLocale(data[0] & 1 ? QLocale(QLocale::German, QLocale::Germany) : QLocale(QLocale::English));
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    double d = 0;
    if (TryStrToFloat(text, d) && std::isfinite(d)) {
        const QString written = FloatToStr(d);
        double back = 0;
        FUZZ_ASSERT(TryStrToFloat(written, back));
        FUZZ_ASSERT(FloatToStr(back) == written);
    }
    int i = 0;
    if (TryStrToInt(text, i)) {
        int back = 0;
        FUZZ_ASSERT(TryStrToInt(IntToStr(i), back) && back == i);
    }
    // Any bit pattern as a real.
    if (size >= 9) {
        double v;
        std::memcpy(&v, data + 1, sizeof v);
        if (std::isfinite(v)) {
            double back = 0;
            FUZZ_ASSERT(TryStrToFloat(FloatToStr(v), back));
            FUZZ_ASSERT(FloatToStr(back) == FloatToStr(v));
        }
    }
    return 0;
}
