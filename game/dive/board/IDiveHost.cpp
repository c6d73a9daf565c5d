// The installed dive host and its neutral default.
#include "game/dive/board/IDiveHost.h"

#include "game/common/ZInstalled.h"

IDiveHost* GetDiveHost()
{
    return ZInstalled<IDiveHost>::Get();
}

void SetDiveHost(IDiveHost* host)
{
    ZInstalled<IDiveHost>::Set(host);
}

void RemoveDiveHost(IDiveHost* host)
{
    ZInstalled<IDiveHost>::Remove(host);
}
