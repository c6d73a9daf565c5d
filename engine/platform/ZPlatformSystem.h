#pragma once
// Machine queries for the statistics log and the low-memory decision: physical memory,
// disk space, operating-system version, administrator test and processor name; and the process
// heap's arrangement.
#include <cstdint>
#include <string>

namespace plat
{
struct MemoryStatus
{
    uint64_t totalPhysical = 0;     // bytes
    uint64_t availablePhysical = 0; // bytes a new allocation can still get without swapping
};
// False when the query fails.
bool GetMemoryStatus(MemoryStatus& out);

// Space on the file system holding the path, in bytes; free counts what an unprivileged
// user may still use.
bool GetDiskSpace(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes);

struct OSVersion
{
    std::string name;    // kernel name, "Linux"
    std::string release; // "6.1.0-13-amd64"
    std::string version; // build text of the kernel
    std::string machine; // "x86_64"
    int major = 0;
    int minor = 0;
};
bool GetOSVersion(OSVersion& out);

// The administrator test: the process runs with the privileges of root.
bool IsUserAdmin();

// The processor's brand text from the extended identification leaves, trimmed of leading
// and trailing blanks; empty when the processor does not give one.
std::string GetCpuBrand();

// Every thread allocates from the one heap. By default the C library gives each thread that
// meets a busy heap an arena of its own, and what a thread frees stays resident in its arena:
// the loader's decoding buffers and the OpenGL rasteriser's threads kept about 5 MB that way
// after the main menu's start-up. None of those threads allocates per pixel or per sprite, so
// sharing the heap costs no measurable time. Call before any thread starts.
void UseOneHeapArena();
} // namespace plat
