#include "SimNamespace.h"

// No private network namespaces on this platform: programs run where they are.
namespace SimNamespace {

void EnterOrStay(int, char**) {}

bool Inside()
{
    return false;
}

QString WhyNot()
{
    return QStringLiteral("no network namespaces on this platform");
}

} // namespace SimNamespace
