// The installed board host and its do-nothing default.
#include "game/dive/model/IBoardHost.h"

#include "game/common/ZInstalled.h"

IBoardHost* GetBoardHost()
{
    return ZInstalled<IBoardHost>::Get();
}

void SetBoardHost(IBoardHost* host)
{
    ZInstalled<IBoardHost>::Set(host);
}
