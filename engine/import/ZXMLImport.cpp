/*
 * Reads an XML file whole into memory and runs expat over it with the handlers an importer
 * installs. ImportPath opens the path and calls Import, which keeps the file for Parse; Parse
 * reads it and hands the bytes to ParseBuffer. Handlers belong in SetupParser, which runs on each
 * new parser before any text is fed.
 */
#include "engine/import/ZXMLImport.h"

#include <expat.h>

#include <cstdio>
#include <vector>

#include "engine/fs/ZFile.h"
#include "engine/resource/ZResourcePath.h"
#include "engine/resource/ZXMLGuard.h"

namespace
{
void XMLCALL IgnoreComment(void*, const XML_Char*) {}
} // namespace

void ZXMLImport::ResetImport()
{
    m_file = nullptr;
}

int ZXMLImport::Import(IFile* file)
{
    m_file = file;
    return Parse();
}

int ZXMLImport::ImportPath(ZResourcePath* path)
{
    if (!path)
        return 1;
    if (path->Open() != 0 || !path->GetFile())
    {
        path->Close();
        m_lastError = path->GetName() + ": cannot be opened";
        return 1;
    }
    SetSourceName(path->GetName());
    const int result = Import(path->GetFile());
    // Closes and deletes a file still open; forgets it in any case.
    path->Close();
    m_file = nullptr;
    return result;
}

int ZXMLImport::Parse()
{
    IFile* file = m_file;
    if (!file)
        return 1;
    if (!file->IsOpen() && file->Open() != 0)
    {
        m_lastError = m_sourceName + ": cannot be opened";
        return 1;
    }
    const int64_t size = file->GetSize();
    if (size < 0)
    {
        file->Close();
        m_lastError = m_sourceName + ": size unknown";
        return 1;
    }
    // The extra byte keeps the buffer from being empty for a file of size 0; it is not passed to
    // the parser.
    std::vector<char> buffer(size_t(size) + 1);
    size_t got = 0;
    // A read may deliver less than asked, so it repeats until the size is reached. A read of 0
    // ends the loop, and the length check below reports the shortfall.
    while (got < size_t(size))
    {
        const size_t n = file->Read(buffer.data() + got, size_t(size) - got);
        if (n == 0)
            break;
        got += n;
    }
    file->Close();
    if (got != size_t(size))
    {
        m_lastError = m_sourceName + ": read failed";
        return 1;
    }
    return ParseBuffer(buffer.data(), got);
}

void ZXMLImport::SetupParser(XML_ParserStruct* parser)
{
    XML_SetUserData(parser, this);
    XML_SetCommentHandler(parser, &IgnoreComment);
}

int ZXMLImport::ParseBuffer(const char* data, size_t size)
{
    m_lastError.clear();
    m_abortReason.clear();
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
    {
        m_lastError = m_sourceName + ": out of memory";
        return 1;
    }
    // Put back at the end, so that a parse started from inside a handler leaves m_parser on the
    // outer one.
    XML_ParserStruct* previous = m_parser;
    m_parser = parser;
    SetupParser(parser);
    ZXMLGuard guard(parser);
    int result = 0;
    // One call that is also the last: a document that ends with elements still open is an error.
    // Sizes beyond int are fed in pieces, the last marked final.
    const char* p = data ? data : "";
    size_t left = data ? size : 0;
    constexpr size_t kPiece = size_t(1) << 30;
    for (;;)
    {
        const size_t n = left > kPiece ? kPiece : left;
        // An empty document still makes one call, marked final. One of 2.5 GiB goes in as 1, 1 and
        // 0.5 GiB, with only the third final.
        const bool last = n == left;
        if (guard.Parse(p, int(n), last) != XML_STATUS_OK)
        {
            // A handler's own reason comes first, as expat would say only that parsing was
            // aborted. The line number must be fetched before the parser is freed.
            const char* message = !m_abortReason.empty() ? m_abortReason.c_str() : guard.Error();
            char line[32];
            std::snprintf(line, sizeof(line), "%lu",
                          static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
            m_lastError = m_sourceName + ": " + (message ? message : "error") + " at line " + line;
            result = 1;
            break;
        }
        if (last)
            break;
        p += n;
        left -= n;
    }
    XML_ParserFree(parser);
    m_parser = previous;
    return result;
}

void ZXMLImport::AbortParse(const char* reason)
{
    if (!m_parser)
        return;
    // The first reason is kept: expat may still deliver some callbacks after the stop, and those
    // could abort again.
    if (m_abortReason.empty())
        m_abortReason = reason ? reason : "aborted";
    XML_StopParser(m_parser, XML_FALSE);
}
