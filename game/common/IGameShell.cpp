// The installed game shell and the do-nothing default behind it.
#include "game/common/IGameShell.h"

#include "game/common/ZInstalled.h"

IGameShell* GetGameShell()
{
    return ZInstalled<IGameShell>::Get();
}

void SetGameShell(IGameShell* shell)
{
    ZInstalled<IGameShell>::Set(shell);
}
