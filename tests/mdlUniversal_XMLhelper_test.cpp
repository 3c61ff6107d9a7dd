#include "base/mdlUniversal_XMLhelper.h"

#include "base/mdlXmlHelper.h"
#include "TestSupport.h"

#include <sstream>

namespace {

pugi::xml_document Parse(const char* text) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(text, pugi::parse_full));
    return doc;
}

TEST(XmlHelper, TypedGettersFallBackToTheirDefault) {
    auto doc = Parse("<r><port/><bad>abc</bad><ok>2200</ok><neg>-1</neg><kids><a/></kids>"
                     "<mixed>1<b/></mixed><cd><![CDATA[7]]></cd><lat>50.11</lat><txt>wert</txt></r>");
    const pugi::xml_node r = doc.first_child();
    struct TIntCase {
        const char* name;
        int expected;
    };
    const TIntCase ints[] = {{"port", 99}, {"bad", 99},  {"missing", 99}, {"ok", 2200},
                             {"neg", -1},  {"kids", 99}, {"mixed", 99},   {"cd", 7}};
    for (const TIntCase& c : ints)
        EXPECT_EQ(GetNodeInt(r, {c.name}, 99), c.expected) << c.name;

    EXPECT_EQ(GetNodeText(r, {"txt"}, "d"), "wert");
    EXPECT_EQ(GetNodeText(r, {"port"}, "d"), "d"); // empty text gives the default
    EXPECT_EQ(GetNodeText(r, {"kids"}, "d"), "d"); // child elements: no text
    EXPECT_EQ(GetNodeText(r, {"mixed"}, "d"), "d");
    EXPECT_EQ(GetNodeText(r, {"kids", "a", "b"}, "d"), "d");

    {
        TLocaleGuard en(QLocale::English, QLocale::UnitedStates);
        EXPECT_DOUBLE_EQ(GetNodeFloat(r, {"lat"}, 1), 50.11);
        EXPECT_DOUBLE_EQ(GetNodeFloat(r, {"txt"}, 1), 1);
    }
    TLocaleGuard de(QLocale::German, QLocale::Germany);
    EXPECT_DOUBLE_EQ(GetNodeFloat(r, {"lat"}, 1), 1); // written with a point
}

TEST(XmlHelper, FindNodeByPathCreatesEachMissingElementOnce) {
    auto doc = Parse("<r><x/><a><keep/></a></r>");
    pugi::xml_node r = doc.first_child();
    EXPECT_FALSE(FindNodeByPath(r, {"a", "b", "c"}, false));
    EXPECT_EQ(PrintXml(r, false), "<r><x/><a><keep/></a></r>");

    const pugi::xml_node c = FindNodeByPath(r, {"a", "b", "c"}, true);
    ASSERT_TRUE(c);
    EXPECT_EQ(PrintXml(r, false), "<r><x/><a><keep/><b><c/></b></a></r>");
    EXPECT_EQ(FindNodeByPath(r, {"a", "b", "c"}, true), c);
    EXPECT_EQ(PrintXml(r, false), "<r><x/><a><keep/><b><c/></b></a></r>");
}

TEST(XmlHelper, TheFirstOfTwoSiblingsCountsAndNamesCompareWithCase) {
    auto doc = Parse("<r><?port 1?><Port>1</Port><port>2</port><port>3</port></r>");
    const pugi::xml_node r = doc.first_child();
    EXPECT_EQ(GetNodeInt(r, {"port"}, 0), 2);
    pugi::xml_node first = FindNodeByPath(r, {"port"}, true);
    SetNodeText(first, "9");
    EXPECT_EQ(PrintXml(r, false), "<r><?port 1?><Port>1</Port><port>9</port><port>3</port></r>");
}

TEST(XmlHelper, ElementTextRule) {
    auto doc = Parse("<r><leer/><t>a</t><kids><a/></kids><two>x<![CDATA[y]]></two><three>a<![CDATA[b]]>c</three>"
                     "<n>1<![CDATA[2]]></n><weg>x</weg></r>");
    const pugi::xml_node r = doc.first_child();
    EXPECT_EQ(NodeText(r.child("leer")), "");
    EXPECT_EQ(NodeText(r.child("t")), "a");
    EXPECT_EQ(ErrorOf([&] { NodeText(r.child("kids")); }), "Element \"kids\" enthält keinen einzelnen Textknoten");
    // text and CDATA pieces side by side are one value, as an XML reader sees them
    EXPECT_EQ(NodeText(r.child("two")), "xy");
    EXPECT_EQ(GetNodeText(r, {"three"}, "d"), "abc");
    EXPECT_EQ(GetNodeInt(r, {"n"}, 0), 12);

    SetNodeText(r.child("leer"), "neu");
    SetNodeText(r.child("t"), "b & c");
    EXPECT_EQ(ErrorOf([&] { SetNodeText(r.child("kids"), "x"); }),
              "Element \"kids\" enthält keinen einzelnen Textknoten (/r/kids)");
    // a write replaces every piece and keeps the CDATA form
    SetNodeText(r.child("two"), "z");
    SetNodeText(r.child("three"), "");
    SetNodeText(r.child("n"), "7");
    SetNodeText(r.child("weg"), "");
    EXPECT_EQ(PrintXml(r, false), "<r><leer>neu</leer><t>b &amp; c</t><kids><a/></kids><two><![CDATA[z]]></two>"
                                  "<three><![CDATA[]]></three><n><![CDATA[7]]></n><weg/></r>");
}

TEST(XmlHelper, AttributesAndSelection) {
    auto doc = Parse("<r a=\"1\" e=\"\"><layer n=\"1\"/><x><layer n=\"nested\"/></x><!--c--><layer n=\"2\"/></r>");
    const pugi::xml_node r = doc.first_child();
    EXPECT_EQ(GetAttributeText(r, "a", "d"), "1");
    EXPECT_EQ(GetAttributeText(r, "e", "d"), "");
    EXPECT_EQ(GetAttributeText(r, "missing", "d"), "d");
    const auto layers = SelectNodes(r, "layer");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_STREQ(layers[0].attribute("n").value(), "1");
    EXPECT_STREQ(layers[1].attribute("n").value(), "2");
}

} // namespace
