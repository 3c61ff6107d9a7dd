#include "base/XmlUnbekanntes.h"

#include "base/mdlXmlHelper.h"

#include <cstring>

namespace {

bool IstText(pugi::xml_node n) { return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata; }

// Indentation between elements is no content: the formatter writes its own.
bool IstLeererText(pugi::xml_node n) {
    if (n.type() != pugi::node_pcdata)
        return false;
    for (const char* c = n.value(); *c; ++c) {
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    }
    return true;
}

bool IstElement(pugi::xml_node n, const char* name) {
    return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0;
}

const TXmlBekanntes* BekanntesKind(const TXmlBekanntes& bekannt, pugi::xml_node n) {
    if (n.type() != pugi::node_element)
        return nullptr;
    for (const auto& [name, kind] : bekannt.Kinder) {
        if (std::strcmp(name, n.name()) == 0)
            return kind;
    }
    return nullptr;
}

bool BekanntesAttribut(const TXmlBekanntes& bekannt, const char* name) {
    for (const char* a : bekannt.Attribute) {
        if (std::strcmp(a, name) == 0)
            return true;
    }
    return false;
}

pugi::xml_node ErsterText(pugi::xml_node element) {
    for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
        if (IstText(n))
            return n;
    }
    return pugi::xml_node();
}

// Copies into `huelle` what `element` holds beyond `bekannt`. Known children
// and the text stay as empty anchors that mark where the rest stood. True
// when anything unknown was found.
bool Sammle(pugi::xml_node element, const TXmlBekanntes& bekannt, pugi::xml_node huelle) {
    bool gefunden = false;
    for (const pugi::xml_attribute a : element.attributes()) {
        if (!BekanntesAttribut(bekannt, a.name())) {
            huelle.append_copy(a);
            gefunden = true;
        }
    }
    for (const pugi::xml_node n : element.children()) {
        if (const TXmlBekanntes* kind = BekanntesKind(bekannt, n)) {
            // Only the first of a name is read; a repeated one is rewritten away as before.
            if (n == FirstElementChild(element, n.name()))
                gefunden = Sammle(n, *kind, huelle.append_child(n.name())) || gefunden;
            continue;
        }
        if (bekannt.Text && IstText(n)) {
            if (!ErsterText(huelle))
                huelle.append_child(pugi::node_pcdata);
            continue;
        }
        if (IstLeererText(n))
            continue;
        huelle.append_copy(n);
        gefunden = true;
    }
    return gefunden;
}

// Adds a second element's pieces to the first: an attribute of both takes the
// later value.
void Vereinige(pugi::xml_node von, pugi::xml_node nach, const TXmlBekanntes& bekannt) {
    for (const pugi::xml_attribute a : von.attributes()) {
        if (pugi::xml_attribute alt = nach.attribute(a.name()))
            alt.set_value(a.value());
        else
            nach.append_copy(a);
    }
    for (const pugi::xml_node n : von.children()) {
        if (const TXmlBekanntes* kind = BekanntesKind(bekannt, n)) {
            if (const pugi::xml_node alt = FirstElementChild(nach, n.name()))
                Vereinige(n, alt, *kind);
            else
                nach.append_copy(n);
        } else if (!(bekannt.Text && IstText(n) && ErsterText(nach))) {
            nach.append_copy(n);
        }
    }
}

// Puts the pieces of `huelle` into the freshly written `element`: each after
// the anchor that preceded it; pieces of a known child that was not written
// are left out with it.
void Setze(pugi::xml_node huelle, pugi::xml_node element, const TXmlBekanntes& bekannt) {
    for (const pugi::xml_attribute a : huelle.attributes()) {
        if (!element.attribute(a.name()))
            element.append_copy(a);
    }
    pugi::xml_node hinter; // null: at the start
    for (const pugi::xml_node n : huelle.children()) {
        if (const TXmlBekanntes* kind = BekanntesKind(bekannt, n)) {
            if (const pugi::xml_node ziel = FirstElementChild(element, n.name())) {
                Setze(n, ziel, *kind);
                hinter = ziel;
            }
            continue;
        }
        if (bekannt.Text && IstText(n)) {
            if (const pugi::xml_node text = ErsterText(element))
                hinter = text;
            continue;
        }
        hinter = hinter ? element.insert_copy_after(n, hinter) : element.prepend_copy(n);
    }
}

} // namespace

TXmlUnbekanntes::TXmlUnbekanntes(const TXmlUnbekanntes& other) {
    if (other.oDoc) {
        oDoc = std::make_unique<pugi::xml_document>();
        oDoc->reset(*other.oDoc);
    }
}

TXmlUnbekanntes& TXmlUnbekanntes::operator=(const TXmlUnbekanntes& other) {
    if (this != &other) {
        TXmlUnbekanntes copy(other);
        oDoc = std::move(copy.oDoc);
    }
    return *this;
}

void TXmlUnbekanntes::Lies(pugi::xml_node element, const TXmlBekanntes& bekannt) {
    auto neu = std::make_unique<pugi::xml_document>();
    bool gefunden = false;
    // Comments before an element belong to it, back to the previous one of its kind.
    if (element.parent().type() == pugi::node_element) {
        pugi::xml_node start = element;
        for (pugi::xml_node p = element.previous_sibling(); p && !IstElement(p, element.name());
             p = p.previous_sibling())
            start = p;
        for (pugi::xml_node n = start; n != element; n = n.next_sibling()) {
            if (!IstLeererText(n)) {
                neu->append_copy(n);
                gefunden = true;
            }
        }
    }
    const pugi::xml_node huelle = neu->append_child(element.name());
    gefunden = Sammle(element, bekannt, huelle) || gefunden;
    if (!gefunden)
        return;
    if (!oDoc) {
        oDoc = std::move(neu);
        return;
    }
    const pugi::xml_node alt = oDoc->last_child();
    for (pugi::xml_node n = neu->first_child(); n != huelle; n = n.next_sibling())
        oDoc->insert_copy_before(n, alt);
    Vereinige(huelle, alt, bekannt);
}

void TXmlUnbekanntes::Einsetzen(pugi::xml_node element, const TXmlBekanntes& bekannt) const {
    if (!oDoc)
        return;
    const pugi::xml_node huelle = oDoc->last_child();
    pugi::xml_node parent = element.parent();
    for (pugi::xml_node n = oDoc->first_child(); n != huelle; n = n.next_sibling())
        parent.insert_copy_before(n, element);
    Setze(huelle, element, bekannt);
}

void TXmlUnbekanntes::LiesRest(pugi::xml_node container, const char* name) {
    oDoc.reset();
    pugi::xml_node start = container.first_child();
    for (pugi::xml_node n = container.last_child(); n; n = n.previous_sibling()) {
        if (IstElement(n, name)) {
            start = n.next_sibling();
            break;
        }
    }
    for (pugi::xml_node n = start; n; n = n.next_sibling()) {
        if (IstLeererText(n))
            continue;
        if (!oDoc)
            oDoc = std::make_unique<pugi::xml_document>();
        oDoc->append_copy(n);
    }
}

void TXmlUnbekanntes::AnhaengenRest(pugi::xml_node container) const {
    if (!oDoc)
        return;
    for (pugi::xml_node n = oDoc->first_child(); n; n = n.next_sibling())
        container.append_copy(n);
}
