#include "usage.h"

std::string_view versionLine()
{
    // The one version of the build, which names every package.
    return "kvmenu " DORERE_VERSION "\n";
}
