// Every test program starts the picture decoders' server before main, as the game does first thing:
// a server forked later, from a thread of a busy test, would be a copy of a process whose other
// threads may hold locks it then never sees released.
#include "engine/platform/ZSandbox.h"

namespace
{
[[maybe_unused]] const bool g_serverStarted = []
{
    sandbox::StartServer();
    return true;
}();
} // namespace
