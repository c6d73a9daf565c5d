#include "engine/resource/ZXMLGuard.h"

namespace
{
// The guard of the parse running on this thread. The handler's own argument is the reader's, so the
// guard is found here; a parse started from inside another's handler keeps the outer one aside.
thread_local ZXMLGuard* t_current = nullptr;
} // namespace

ZXMLGuard::ZXMLGuard(XML_Parser parser) : m_parser(parser)
{
    if (m_parser)
        XML_SetStartDoctypeDeclHandler(m_parser, &ZXMLGuard::OnDoctype);
}

XML_Status ZXMLGuard::Parse(const char* data, int length, bool last)
{
    if (!m_parser)
        return XML_STATUS_ERROR;
    m_outer = t_current;
    t_current = this;
    const XML_Status status = XML_Parse(m_parser, data, length, last ? XML_TRUE : XML_FALSE);
    t_current = m_outer;
    return m_refused ? XML_STATUS_ERROR : status;
}

const char* ZXMLGuard::Error() const
{
    if (m_refused)
        return kRefusal;
    return m_parser ? XML_ErrorString(XML_GetErrorCode(m_parser)) : "out of memory";
}

void XMLCALL ZXMLGuard::OnDoctype(void*, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    ZXMLGuard* guard = t_current;
    if (!guard)
        return;
    guard->m_refused = true;
    XML_StopParser(guard->m_parser, XML_FALSE);
}
