/*
 * Collects named records of text fields and appends each finished one to a log file as a single
 * line. BeginRecord takes the lock and marks the calling thread as owner, the Set methods fill the
 * open record, and the outermost Flush queues it, formats it and passes it to WriteText, which
 * opens the file when first needed. Because Flush and nested BeginRecord calls enter the lock
 * again on the same thread, the lock must be re-entrant. The session methods build their records
 * on this same path, so they start no record while engine.stats is off.
 */
#include "engine/app/ZStatsLog.h"

#include "engine/core/ZUtil.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <locale>
#include <sstream>
#include <unistd.h>

#include "engine/app/ZEngine.h"
#include "engine/app/ZEngineSettings.h"
#include "engine/core/ZAllocBase.h"
#include "engine/core/ZFrameTimer.h"
#include "engine/core/ZMath.h"
#include "engine/core/ZNameId.h"
#include "engine/core/ZRandom.h"
#include "engine/fs/ZFile.h"
#include "engine/platform/ZPlatformSystem.h"
#include "engine/resource/ZPropertyFile.h"

ZPropertyBool g_engineStatsDesktop("engine.stats.desktop", "Put stats file on desktop",
                                   "Put stats file on desktop", 0, ZProperty::kNoGroup, false);
ZPropertyBool g_engineStatsServer("engine.stats.server", "Report stats directly to server",
                                  "Report stats directly to server", 0, ZProperty::kNoGroup, false);
ZPropertyBool g_engineStatsHwReported("engine.stats.hwreported", "Hardware has been reported",
                                      "Hardware has been reported",
                                      ZProperty::kSaved | ZProperty::kAlwaysWrite, ZProperty::kNoGroup,
                                      false);
// True by default, so the hardware record is written at each session start even after
// engine.stats.hwreported has been set.
ZPropertyBool g_engineStatsHwForce("engine.stats.hwforce", "Hardware is reported every time",
                                   "Hardware is reported every time",
                                   ZProperty::kSaved | ZProperty::kAlwaysWrite, ZProperty::kNoGroup, true);
ZPropertyText g_testerEmail("tester.email", "Email of tester", "Email of tester", ZProperty::kSaved,
                            ZProperty::kNoGroup, std::string());
ZPropertyText g_testerName("tester.name", "Name of tester", "Name of tester", ZProperty::kSaved,
                           ZProperty::kNoGroup, std::string());

uint32_t g_statsSessionId = 0;

namespace
{
// Text that waits for the file is bounded: a log that can never be opened must not grow forever.
constexpr size_t kMaxPendingBytes = 1024 * 1024;
constexpr double kBytesPerMB = 1048576.0;

// The backslash is escaped too, which keeps the text reversible: a line feed becomes a backslash
// and n, while a literal backslash followed by n becomes two backslashes and n.
void AppendEscaped(std::string& out, const std::string& text)
{
    for (char c : text)
    {
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ZTcpClient and ZStatsReporter

ZTcpClient::ZTcpClient() : m_buffer(new char[kBufferSize]())
{
    // POSIX sockets need no start-up step.
}

ZTcpClient::~ZTcpClient()
{
    Close();
}

bool ZTcpClient::SetNonBlocking()
{
    if (m_socket < 0)
        return false;
    // The existing flags are read first and kept; setting O_NONBLOCK alone would clear the others.
    const int flags = fcntl(m_socket, F_GETFL, 0);
    if (flags < 0 || fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        m_error = "Cannot switch the socket to non-blocking mode";
        return false;
    }
    return true;
}

void ZTcpClient::Close()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // Forgetting the descriptor keeps a second Close from closing a number that may since belong
    // to something else.
    m_socket = -1;
    m_connected = false;
}

ZStatsReporter::ZStatsReporter()
{
    if (m_client.HasSocket())
        m_client.SetNonBlocking();
    m_client.SetHost(kHost);
    m_client.SetPort(80);
    m_host = kHost;
    m_path = kPath;
}

// ---------------------------------------------------------------------------------------------
// ZStatsLog

std::string ZStatsLog::ChooseLogPath()
{
    // A folder lookup that fails falls through to the next choice, ending with a bare file name
    // relative to the working directory. With the key name "abc" the desktop file is
    // "abc_stats.txt".
    if (!g_engine)
        return "stats.txt";
    std::string path;
    if (g_engineStatsDesktop.GetValue())
    {
        const std::string file = std::string(g_engine->GetKeyName()) + "_stats.txt";
        if (g_engine->GetDesktopFolder(path, nullptr, file.c_str()) == 0)
            return path;
    }
    if (g_engine->GetUserDataFolder(path, nullptr, "stats.txt") == 0)
        return path;
    return "stats.txt";
}

ZStatsLog::ZStatsLog()
{
    std::string tester;
    if (g_engine)
        g_engine->GetUserDataFolder(tester, nullptr, "betatester.cfg");
    Init(ChooseLogPath(), tester);
}

ZStatsLog::ZStatsLog(const char* logPath, const char* betaTesterPath)
{
    Init(logPath ? logPath : "", betaTesterPath ? betaTesterPath : "");
}

void ZStatsLog::Init(const std::string& logPath, const std::string& betaTesterPath)
{
    m_reporter = std::make_unique<ZStatsReporter>();
    m_filePath = logPath;
    m_sessionStart = FrameClockNow();
    m_lastSnapshot = m_sessionStart;
    const uint32_t emailId = ZNameId(g_testerEmail.GetValue().c_str()).Value();
    m_sessionId = RandomNext() + uint32_t(std::time(nullptr)) + (emailId & 0xffff);
    g_statsSessionId = m_sessionId;
    // A tester's file may turn statistics on and name the tester.
    if (!betaTesterPath.empty() && FileExists(betaTesterPath.c_str()))
    {
        ZPropertyFile file;
        file.Load(betaTesterPath.c_str(), true);
    }
}

ZStatsLog::~ZStatsLog()
{
    // A file that never opened leaves m_file null; the run then has no END banner and its pending
    // text goes with the object.
    if (m_file)
    {
        const std::string banner =
            "------------------------ END: " + GetDateTimeString() + " -----------------------------\n";
        m_file->Write(banner.data(), banner.size());
        m_file->Close();
        m_file.reset();
    }
    if (g_statsSessionId == m_sessionId)
        g_statsSessionId = 0;
}

bool ZStatsLog::BeginRecord(const char* name)
{
    if (!g_engineStats.GetValue())
        return false;
    // The lock stays held after the return, so a caller that gets true must call Flush, or other
    // threads block in BeginRecord and WriteText.
    m_lock.Enter();
    m_owner.store(std::this_thread::get_id());
    // Only the outermost call starts a record. For BeginRecord("a"), BeginRecord("b") and two
    // Flush calls the depth goes 1, 2, 1, 0, and one record named "a" holds the fields of both.
    if (m_depth++ == 0)
        m_current = SStatsRecord{name ? name : "", {}};
    return true;
}

void ZStatsLog::SetField(const char* key, std::string value)
{
    if (!key || !OwnsRecord())
        return;
    m_current.fields[key] = std::move(value);
}

void ZStatsLog::SetText(const char* key, const char* text)
{
    SetField(key, text ? text : "");
}

void ZStatsLog::SetInt(const char* key, int64_t value)
{
    SetField(key, std::to_string(value));
}

void ZStatsLog::SetFloat(const char* key, float value)
{
    // The classic locale keeps the decimal point a dot whatever the global locale is: 0.5 gives
    // "0.5" and 1234567 gives "1.23457e+06".
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    SetField(key, out.str());
}

void ZStatsLog::Flush()
{
    if (!OwnsRecord())
        return;
    // An inner Flush gives back just its own lock level; ownership and the open record stay with
    // the outer caller.
    if (--m_depth > 0)
    {
        m_lock.Leave();
        return;
    }
    // Set last, so it replaces a "timestamp" field that the caller may have added.
    m_current.fields["timestamp"] = GetDateTimeString();
    m_queue.push_back(m_current);
    if (m_queue.size() > kMaxQueuedRecords)
        m_queue.pop_front();
    const std::string line = FormatRecordLine(m_current) + "\n";
    WriteText(line.data(), line.size());
    m_current = SStatsRecord{};
    // The owner is cleared while the lock is still held; done afterwards, it could wipe the id
    // that the next thread has just stored.
    m_owner.store(std::thread::id());
    m_lock.Leave();
}

std::string ZStatsLog::FormatRecordLine(const SStatsRecord& record)
{
    std::string line;
    AppendEscaped(line, record.name);
    for (const auto& [key, value] : record.fields)
    {
        line += '\t';
        AppendEscaped(line, key);
        line += '=';
        AppendEscaped(line, value);
    }
    return line;
}

std::deque<SStatsRecord> ZStatsLog::GetQueuedRecords()
{
    ZCriticalSectionGuard guard(&m_lock);
    return m_queue;
}

void ZStatsLog::WriteText(const char* bytes, size_t length)
{
    if (!g_engineStats.GetValue() || (!bytes && length))
        return;
    ZCriticalSectionGuard guard(&m_lock);
    if (!m_file && !m_filePath.empty())
    {
        // A failed open leaves m_file null, so the next WriteText tries again.
        auto file = std::make_unique<ZFile>(m_filePath, FILE_APPEND);
        if (file->Open() == 0)
        {
            m_file = std::move(file);
            const std::string banner = "------------------------ START: " + GetDateTimeString() +
                                       " (Build Date: " + ZEngine::GetBuildStamp() +
                                       ") -----------------------------\n";
            m_file->Write(banner.data(), banner.size());
        }
    }
    if (!m_file)
    {
        // A piece that would pass the limit is dropped whole, though a later, smaller one may
        // still fit: with 1048000 bytes waiting, 600 more are dropped and 500 are kept.
        if (m_pending.size() + length <= kMaxPendingBytes)
            m_pending.append(bytes, length);
        return;
    }
    if (!m_pending.empty())
    {
        m_file->Write(m_pending.data(), m_pending.size());
        m_pending.clear();
    }
    m_file->Write(bytes, length);
    m_file->Flush();
}

void ZStatsLog::WriteFormatted(const char* format, ...)
{
    if (!format)
        return;
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (written < 0)
        return;
    // vsnprintf returns the length the full text would have had, 3000 for example, while the
    // buffer holds at most 2047 characters and a terminator; the clamp keeps WriteText from
    // reading past it.
    WriteText(buffer, std::min(size_t(written), sizeof(buffer) - 1));
}

void ZStatsLog::AddDiskFields()
{
    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    if (!plat::GetDiskSpace(GetTempFolder(), freeBytes, totalBytes))
        return;
    // Shifting by 20 gives whole mebibytes, rounded down: 5000000000 bytes become 4768.
    SetText("tmp-disk-free-mb", FormatShort("%u", unsigned(freeBytes >> 20)).c_str());
    SetText("tmp-disk-total-mb", FormatShort("%u", unsigned(totalBytes >> 20)).c_str());
}

void ZStatsLog::WriteResourceUsage()
{
    if (!BeginRecord("resource-usage"))
        return;
    if (ZAllocBase* alloc = GetAllocHook())
    {
        SetText("mem-used-mb", FormatShort("%.2f", double(alloc->UsedBytes()) / kBytesPerMB).c_str());
        SetText("mem-high-mb", FormatShort("%.2f", double(alloc->PeakBytes()) / kBytesPerMB).c_str());
    }
    const float available = ZEngine::TrackLowestFreeMemory();
    SetText("mem-avail-mb", FormatShort("%.2f", double(available)).c_str());
    // The minimum starts at 1e38, so the first non-negative reading replaces it; readings of 900,
    // 700 and 800 leave 700.
    if (available >= 0.0f && available < m_lowestFreeMB)
        m_lowestFreeMB = available;
    SetText("mem-free-mb-lowest", FormatShort("%.2f", double(m_lowestFreeMB)).c_str());
    // The source runs on this thread with the record open, so its Set calls land in this record;
    // the disk fields that follow replace any of the same name.
    if (m_source)
        m_source->AddResourceFields(*this);
    AddDiskFields();
    Flush();
}

void ZStatsLog::WriteSessionStart()
{
    if (!g_engineStats.GetValue())
        return;
    m_writing = 1;
    if (BeginRecord("session"))
    {
        SetText("game", g_engine ? g_engine->GetKeyName() : m_gameName.c_str());
        SetText("build", g_engine ? ZEngine::GetBuildStamp().c_str() : "0000-00-00 00:00:00");
        SetFloat("engine-init", g_engine ? g_engine->GetStartupSeconds() : -1.0f);
        SetText("config", "gamerelease");
        SetText("platform", "linux");
        Flush();
    }
    if (!g_engineStatsHwReported.GetValue() || g_engineStatsHwForce.GetValue())
    {
        g_engineStatsHwReported.SetValue(true);
        if (BeginRecord("hardware"))
        {
            // The source goes first, so the log's own keys set below win when both use the same
            // name.
            if (m_source)
                m_source->AddHardwareFields(*this);
            SetText("machine", ZEngine::GetCpuName().c_str());
            plat::MemoryStatus memory;
            if (plat::GetMemoryStatus(memory))
            {
                SetText("ram-mb", FormatShort("%.2f", double(memory.totalPhysical) / kBytesPerMB).c_str());
                SetText("free-ram-mb",
                        FormatShort("%.2f", double(memory.availablePhysical) / kBytesPerMB).c_str());
            }
            AddDiskFields();
            char os[128];
            GetOSName(os);
            SetText("os", os);
            SetText("is-admin", plat::IsUserAdmin() ? "yes" : "no");
            Flush();
        }
        // This has to follow the hardware record's Flush; inside that record the nesting would
        // merge the resource fields into it.
        WriteResourceUsage();
    }
    WriteSessionUpdate();
    m_writing = 0;
}

void ZStatsLog::WriteSessionUpdate()
{
    if (!BeginRecord("session-update"))
        return;
    SetFloat("length", float(FrameClockNow() - m_sessionStart));
    SetFloat("engine-init", g_engine ? g_engine->GetStartupSeconds() : -1.0f);
    Flush();
}

void ZStatsLog::WriteSessionEnd()
{
    if (!g_engineStats.GetValue())
        return;
    const double now = FrameClockNow();
    // m_lastSnapshot begins at the session start, so a first call after 90 seconds skips the
    // snapshot and one after 150 seconds writes it. That record is finished before "session-end"
    // begins, which keeps the two apart.
    if (now - m_lastSnapshot > kResourceSnapshotAge)
    {
        m_lastSnapshot = now;
        WriteResourceUsage();
    }
    if (BeginRecord("session-end"))
    {
        SetFloat("length", float(now - m_sessionStart));
        SetFloat("engine-init", g_engine ? g_engine->GetStartupSeconds() : -1.0f);
        Flush();
    }
    WriteSessionUpdate();
}
