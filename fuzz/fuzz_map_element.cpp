// Reading one `map` element; what reads must write and read back the same.
#include "FuzzSupport.h"
#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"
#include "mapsets/mdlKartensatz.h"

#include <sstream>

static std::string Print(const pugi::xml_node& n) {
    std::ostringstream os;
    n.print(os, "", pugi::format_raw);
    return os.str();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDir();
    if (size < 1)
        return 0;
    // The first byte chooses the regional settings.
    SetNumberLocale(data[0] & 1 ? QLocale(QLocale::German, QLocale::Germany) : QLocale(QLocale::English));
    pugi::xml_document doc;
    if (!doc.load_buffer(data + 1, size - 1, pugi::parse_full))
        return 0;
    TMorlanMapKartensatz k;
    try {
        k.ParseXML(doc.document_element());
    } catch (const EOrbanaError&) {
        return 0;
    }
    pugi::xml_document out;
    try {
        k.GenerateXML(out.append_child("map"));
    } catch (const EOrbanaError&) {
        return 0; // a value XML cannot hold is refused, not written
    }
    TMorlanMapKartensatz back;
    back.ParseXML(out.document_element());
    pugi::xml_document again;
    back.GenerateXML(again.append_child("map"));
    FUZZ_ASSERT(Print(out) == Print(again));
    return 0;
}
