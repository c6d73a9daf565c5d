#pragma once
// What every XML file the game reads is held to before expat builds anything from it. The game's
// files never declare a document type, and what a declaration brings is how a small file grows
// large: entities that expand to other entities, attribute defaults copied onto every element. A
// document that declares one is refused at the declaration, before anything in it is expanded.
#include <expat.h>

class ZXMLGuard
{
public:
    // Installs the guard on `parser`; parse through Parse so that a declaration stops it.
    explicit ZXMLGuard(XML_Parser parser);
    ZXMLGuard(const ZXMLGuard&) = delete;
    ZXMLGuard& operator=(const ZXMLGuard&) = delete;

    // XML_Parse under the guard.
    XML_Status Parse(const char* data, int length, bool last);
    // True when the guard stopped the parse.
    bool Refused() const { return m_refused; }
    // Why the parse failed: the guard's words when it refused, expat's otherwise.
    const char* Error() const;

    static constexpr const char* kRefusal = "it declares a document type, which the game's files never do";

private:
    static void XMLCALL OnDoctype(void* user, const XML_Char* name, const XML_Char* system,
                                  const XML_Char* publicId, int internalSubset);

    XML_Parser m_parser;
    bool m_refused = false;
    ZXMLGuard* m_outer = nullptr;
};
